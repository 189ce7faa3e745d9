// File: setup.cc
#include "src/startup/setup.h"

#include <memory>
#include <utility>

#include "platform/os/threads.h"
#include "src/commands/updater.h"
#include "src/common/fatal.h"
#include "src/common/page_scripts.h"
#include "src/signin/startup.h"
#include "src/startup/installer_language.h"
#include "src/startup/offline_page.h"
#include "src/startup/start_address.h"

namespace orvex {
namespace {

bool has_web_scheme(const ovp::Url& url) { return url.scheme() == "http" || url.scheme() == "https"; }

}  // namespace

bool is_web_address(const std::string& address) {
  auto url = ovp::Url::parse(address);
  return url && has_web_scheme(*url);
}

std::variant<ovp::Url, std::string> main_window_address(const std::string& opening_address) {
  // Decided by the parsed scheme, so an accepted address typed as "HTTPS://"
  // or with leading blanks still opens the panel.
  auto url = ovp::Url::parse(opening_address);
  if (url && has_web_scheme(*url)) return std::move(*url);
  if (!url && opening_address.rfind("http", 0) == 0) {
    fatal("invalid start address: " + url.error().message);
  }
  return std::string("index.html");
}

ovp::WindowSpec main_window_spec(const std::variant<ovp::Url, std::string>& address,
                                 const std::string& title, const std::string& start_address,
                                 const std::string& boot_language) {
  ovp::WindowSpec spec;
  spec.label = "main";
  spec.url = address;
  spec.title = title;
  spec.width = MAIN_WINDOW_WIDTH;
  spec.height = MAIN_WINDOW_HEIGHT;
  spec.min_size = std::make_pair(MAIN_WINDOW_MIN_WIDTH, MAIN_WINDOW_MIN_HEIGHT);
  spec.maximized = true;
  spec.visible = true;
  // The start address, never the opening address: a hand-off still sees the panel address.
  spec.init_script = main_init_script(start_address, boot_language);
  return spec;
}

ovp::Status setup_app(ovp::App& app, SetupEnv env) {
  // The updater's one download; skipped by the shell when already there.
  app.manage(std::make_shared<UpdaterState>());

  // The opening address serves only the first load.
  const std::string opening = signin::shared_signin_start(env.start_address);
  const auto address = main_window_address(opening);

  // The boot language.
  const auto& config = app.context().config;
  const std::string boot_language =
      installer_language(config.product_name, config.publisher, config.identifier).value_or("");

  // The main window.
  auto window = app.build_window(main_window_spec(address, env.title, env.start_address, boot_language));
  if (!window) return window.error();

  // The offline page, for a start address that is a web address.
  if (is_web_address(env.start_address)) {
    OfflinePageEnv offline{app_title(), env.start_address};
    (void)window->with_webview([offline = std::move(offline)](ovp::PlatformWebview& webview) {
      install_offline_page(webview, offline);
    });
  }

  // The sign-out watch, read afresh from the switch.
  if (!signin::shared_signin_enabled()) return {};
  signin::SignoutWatchEnv focus_env{*window, env.start_address};
  (void)window->on_window_event([focus_env = std::move(focus_env)](const ovp::WindowEvent& event) {
    signin::on_window_event(focus_env, event);
  });
  signin::SignoutWatchEnv watch_env{*window, std::move(env.start_address)};
  if (!ovp::spawn_detached_thread(
          [watch_env = std::move(watch_env)]() mutable { signin::signout_watcher(std::move(watch_env)); })) {
    fatal("failed to spawn thread");
  }
  return {};
}

}  // namespace orvex
