// File: shell_test_app.cc
// A small program on the window shell for its end-to-end tests: an authority
// with test grants, a dispatcher whose commands echo and emit, one window on
// the address given, and stdout lines the tests read ("NAV", "CALL", ...).
//
//   shell_test_app URL [--init FILE] [--error-page-off] [--maximized] [--label L]
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "orvex/build_settings.h"
#include "orvex/shell_test_assets.h"
#include "platform/authority/command_authority.h"
#include "platform/os/runtime.h"
#include "platform/shell/shell.h"
#include "platform/url/url.h"

namespace {

void say(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

ovp::CommandGrant grant(ovp::GrantOrigin origin) {
  ovp::CommandGrant g;
  g.window_patterns.push_back(*ovp::GlobPattern::compile("main"));
  g.origin = std::move(origin);
  return g;
}

ovp::GrantOrigin remote(const std::string& pattern) {
  auto compiled = ovp::UrlPattern::compile(pattern);
  if (!compiled) {
    std::fprintf(stderr, "bad pattern %s: %s\n", pattern.c_str(), compiled.error().message.c_str());
    std::abort();
  }
  return ovp::RemoteOrigin{pattern, std::make_shared<const ovp::UrlPattern>(std::move(*compiled))};
}

std::shared_ptr<const ovp::CommandAuthority> test_authority() {
  ovp::AuthorityData data;
  // Admitted from the platform origin and from local pages.
  for (const char* key : {"echo", "echo_async", "emit_back", "side_effect", "unknown_cmd", "drop", "exit_with", "close_me",
                          "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to",
                          "plugin:app|name", "plugin:app|identifier", "plugin:window|title",
                          "plugin:window|is_visible", "plugin:window|is_maximized", "plugin:window|inner_size", "plugin:window|get_all_windows", "plugin:webview|webview_size", "plugin:path|join",
                          "plugin:path|basename", "plugin:path|resolve_directory",
                          "plugin:tray|new", "plugin:menu|popup"}) {
    data.allowed_commands[key] = {grant(ovp::LocalOrigin{}), grant(remote(orvex::build::kPlatformBase))};
  }
  // Only a page on https://localhost (any port) may call this one.
  data.allowed_commands["frame_only"] = {grant(remote("https://localhost:*"))};
  data.allowed_commands["local_only"] = {grant(ovp::LocalOrigin{})};
  return std::make_shared<const ovp::CommandAuthority>(std::move(data));
}

nlohmann::json describe_call(const ovp::Invoke& call) {
  nlohmann::json body;
  if (auto* j = ovp::json_value(call.body)) {
    body = {{"json", *j}};
  } else {
    body = {{"bytes", std::get<std::vector<uint8_t>>(call.body)}};
  }
  body["command"] = call.command;
  body["webview"] = call.webview_label;
  body["window"] = call.window ? nlohmann::json(call.window->label()) : nlohmann::json(nullptr);
  return body;
}

bool handle(ovp::Invoke&& call) {
  say("CALL " + call.command);
  if (call.command == "echo" || call.command == "frame_only" || call.command == "local_only") {
    call.resolver.resolve(describe_call(call));
    return true;
  }
  if (call.command == "echo_async") {
    // Answered from a worker, as asynchronous commands are.
    ovp::Runtime::get().spawn([call = std::move(call)]() mutable {
      nlohmann::json out = describe_call(call);
      out["main_thread"] = ovp::is_main_thread();
      call.resolver.resolve(out);
    });
    return true;
  }
  if (call.command == "emit_back") {
    ovp::Runtime::get().spawn([call = std::move(call)]() mutable {
      const nlohmann::json& args = *ovp::json_value(call.body);
      ovp::Status s = call.app->emit(args.value("event", ""), args.value("payload", nlohmann::json()));
      if (s) {
        call.resolver.resolve(nullptr);
      } else {
        call.resolver.reject(s.error().message);
      }
    });
    return true;
  }
  if (call.command == "side_effect") {
    say("SIDE EFFECT");
    call.resolver.resolve(nullptr);
    return true;
  }
  if (call.command == "drop") return true;  // taken, never answered
  if (call.command == "exit_with") {
    int code = ovp::json_value(call.body)->value("code", 0);
    ovp::Status s = call.app->exit(code);
    call.resolver.resolve(bool(s));
    return true;
  }
  if (call.command == "close_me") {
    // From a worker: the request is posted to the main thread.
    ovp::Runtime::get().spawn([call = std::move(call)]() mutable {
      ovp::Status s = call.window->close();
      call.resolver.resolve(bool(s));
    });
    return true;
  }
  return false;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: shell_test_app URL [--init FILE] [--error-page-off] [--label L]\n");
    return 2;
  }
  std::string address = argv[1];
  std::string init_script;
  std::string label = "main";
  bool error_page_off = false;
  bool maximized = false;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--init" && i + 1 < argc) {
      init_script = read_file(argv[++i]);
    } else if (a == "--label" && i + 1 < argc) {
      label = argv[++i];
    } else if (a == "--maximized") {
      maximized = true;
    } else if (a == "--error-page-off") {
      error_page_off = true;
    }
  }

  ovp::GeneratedContext context;
  context.config.identifier = "io.example.shelltest";
  context.config.product_name = "Shell Test";
  context.config.version = "1.2.3";
  if (orvex::build::kTestServerCertFile[0] != '\0') {
    context.config.accepted_certificates.push_back({orvex::build::kTestServerCertFile, {"127.0.0.1", "localhost"}});
  }
  context.authority = test_authority();
  context.assets = std::make_shared<const ovp::AssetTable>(
      std::vector<ovp::AssetTable::Entry>{{"/local.html", orvex::shell_test::local_page()}});

  auto result = ovp::Builder()
                    .invoke_handler(&handle)
                    .plugins(ovp::default_core_plugins())
                    .setup([&](ovp::App& app) -> ovp::Status {
                      app.listen("page-said", [](const nlohmann::json& payload) {
                        say("APP EVENT " + payload.dump());
                      });
                      ovp::WindowSpec spec;
                      spec.label = label;
                      spec.title = "Shell Test Window";
                      spec.init_script = init_script;
                      spec.maximized = maximized;
                      if (address.rfind("https:", 0) == 0 || address.rfind("http:", 0) == 0) {
                        auto url = ovp::Url::parse(address);
                        if (!url) return url.error();
                        spec.url = *url;
                      } else {
                        spec.url = address;  // a path of the embedded assets
                      }
                      auto window = app.build_window(spec);
                      if (!window) return window.error();
                      // The same label again is refused.
                      auto again = app.build_window(spec);
                      say(std::string("DUPLICATE ") + (again ? "built" : again.error().message));
                      return window->with_webview([error_page_off](ovp::PlatformWebview& view) {
                        if (error_page_off) view.set_builtin_error_page_enabled(false);
                        view.add_navigation_completed([](const ovp::NavigationCompleted& nav) {
                          say("NAV " + std::to_string(nav.is_success ? 1 : 0) + " " +
                              std::to_string(nav.web_error_status));
                        });
                      });
                    })
                    .run(std::move(context));
  if (!result) {
    std::fprintf(stderr, "shell failed: %s\n", result.error().message.c_str());
    return 3;
  }
  say("EXIT " + std::to_string(*result));
  return *result;
}
