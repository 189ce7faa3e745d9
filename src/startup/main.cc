// File: main.cc
// The program's entry: the command-line modes, the WebKit environment
// defaults, the start address and title, the generated context, and the
// window shell's loop.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/shell/shell.h"
#include "src/commands/dispatcher.h"
#include "src/common/fatal.h"
#include "src/signin/cli.h"
#include "src/signin/log.h"
#include "src/startup/context.h"
#include "src/startup/setup.h"
#include "src/startup/start_address.h"

namespace {

using orvex::fatal;

void set_env_flag(const char* name) {
  if (setenv(name, "1", 1) != 0) fatal(std::string("unable to set ") + name);
}

// A variable that is set keeps its value, even an empty one.
void webkit_env_defaults() {
  for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"}) {
    if (std::getenv(name) == nullptr) set_env_flag(name);
  }
}

// Arguments are taken as bytes: one that is not UTF-8 matches no switch and
// is no panel address.
std::vector<std::string> command_line(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace

int main(int argc, char** argv) {
  // Writes to a closed or size-limited standard error must not end the program.
  orvex::signin::guard_log_writes();

  const std::vector<std::string> args = command_line(argc, argv);
  const auto mode = orvex::signin::scan_switches(args);
  if (mode != orvex::signin::CliMode::kNone) return orvex::signin::run_cli_mode(mode);
  orvex::signin::forward_library_log();

  webkit_env_defaults();
  std::string start_address = orvex::choose_start_address(args);
  std::string title = orvex::app_title();
  orvex::SetupEnv env{std::move(title), std::move(start_address)};

  ovp::GeneratedContext context = orvex::build_context_on_thread(orvex::embedded_asset_table());

  auto exit_code = ovp::Builder()
                       .invoke_handler(&orvex::invoke_handler)
                       .setup([env = std::move(env)](ovp::App& app) mutable {
                         return orvex::setup_app(app, std::move(env));
                       })
                       .plugins(ovp::default_core_plugins())
                       .run(std::move(context));
  if (!exit_code) fatal("error while running orvex desktop shell: " + exit_code.error().message);
  return *exit_code;
}
