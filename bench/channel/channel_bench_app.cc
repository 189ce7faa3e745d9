// File: channel_bench_app.cc
// The raw command channel for the channel benchmark: the window shell with
// a handler that answers at once ("bench_now") or takes a piece and drops it
// ("bench_drop"), one window "main" on the address given, nothing else.
#include <cstdio>
#include <string>

#include "orvex/build_settings.h"
#include "platform/authority/command_authority.h"
#include "platform/shell/shell.h"
#include "platform/url/url.h"

namespace {

std::shared_ptr<const ovp::CommandAuthority> bench_authority() {
  ovp::AuthorityData data;
  for (const char* key : {"bench_now", "bench_drop"}) {
    ovp::CommandGrant g;
    g.window_patterns.push_back(*ovp::GlobPattern::compile("main"));
    auto pattern = ovp::UrlPattern::compile(orvex::build::kPlatformBase);
    if (!pattern) std::abort();
    g.origin = ovp::RemoteOrigin{orvex::build::kPlatformBase,
                                 std::make_shared<const ovp::UrlPattern>(std::move(*pattern))};
    data.allowed_commands[key] = {g};
  }
  return std::make_shared<const ovp::CommandAuthority>(std::move(data));
}

bool handle(ovp::Invoke&& call) {
  if (call.command == "bench_now" || call.command == "bench_drop") {
    call.resolver.resolve(nullptr);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: channel_bench_app URL\n");
    return 2;
  }
  auto url = ovp::Url::parse(argv[1]);
  if (!url) return 2;
  ovp::GeneratedContext context;
  context.config.identifier = "io.example.channelbench";
  context.config.product_name = "Channel Bench";
  context.config.version = "1.0.0";
  if (orvex::build::kTestServerCertFile[0] != '\0') {
    context.config.accepted_certificates.push_back({orvex::build::kTestServerCertFile, {"127.0.0.1", "localhost"}});
  }
  context.authority = bench_authority();
  auto result = ovp::Builder()
                    .invoke_handler(&handle)
                    .plugins(ovp::default_core_plugins())
                    .setup([&](ovp::App& app) -> ovp::Status {
                      ovp::WindowSpec spec;
                      spec.label = "main";
                      spec.title = "Channel Bench";
                      spec.url = *url;
                      auto window = app.build_window(spec);
                      if (!window) return window.error();
                      return {};
                    })
                    .run(std::move(context));
  return result ? *result : 3;
}
