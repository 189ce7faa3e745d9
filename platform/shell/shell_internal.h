// File: shell_internal.h
// The window shell's own records, shared by its GTK/WebKit files: the
// application, its windows, and the hooks between channel, plugins and loop.
// Not for callers outside platform/shell*, webview*, channel*, plugin*.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/shell/shell.h"

namespace ovp {

inline constexpr char kAssetScheme[] = "ovapp";
inline constexpr char kAssetOrigin[] = "ovapp://localhost";
inline constexpr char kIpcScheme[] = "ovipc";
// The page API carries a per-process token in this header; it stands in the
// page API's source as the placeholder until a webview is given the script.
inline constexpr char kChannelTokenHeader[] = "X-OV-Channel-Token";
inline constexpr std::string_view kChannelTokenPlaceholder = "__OVSHELL_CHANNEL_TOKEN__";

// The navigation facade on one WebKitWebView. Main thread only.
class WebviewFacade final : public PlatformWebview {
 public:
  explicit WebviewFacade(WebKitWebView* view) : view_(view) {}
  // PlatformWebview:
  void set_builtin_error_page_enabled(bool enabled) override { builtin_error_page_ = enabled; }
  void add_navigation_completed(std::function<void(const NavigationCompleted&)> handler) override;
  Status navigate_to_string(const std::string& html) override;

  void detach() { view_ = nullptr; }
  // WebKit signal bodies.
  void on_load_started() { failed_ = false; }
  // `http_status`: the main resource's answer, 0 when it has none.
  void on_load_finished(guint http_status);
  bool on_load_failed(const char* uri, const GError* error);  // returns TRUE to suppress WebKit's page
  bool on_tls_failed(GTlsCertificateFlags errors);
  // The web process ended: reports a failed navigation when anyone listens.
  // Returns false when nobody does.
  bool on_web_process_gone();

 private:
  void fire(const NavigationCompleted& event);
  WebKitWebView* view_;  // not owned; cleared when the webview is destroyed
  bool builtin_error_page_ = true;
  bool failed_ = false;
  bool tls_reported_ = false;
  std::vector<std::function<void(const NavigationCompleted&)>> handlers_;
};

struct WindowImpl {
  std::string label;
  std::weak_ptr<AppImpl> app;
  // Main thread only. Both null once the window is destroyed.
  GtkWindow* window = nullptr;   // owned by GTK (toplevel)
  WebKitWebView* webview = nullptr;  // owned by `window`
  std::unique_ptr<WebviewFacade> facade;
  std::vector<std::function<void(const WindowEvent&)>> event_handlers;
  bool focused = false;
  GdkWindowState state = GdkWindowState(0);
  // A resize takes effect only when the window system confirms it, so a
  // centre right after it must use the size asked for, within the minimum.
  int min_width = 0, min_height = 0;
  std::optional<std::pair<int, int>> pending_size;

  void raise(const WindowEvent& event);
};

struct AppImpl {
  GeneratedContext context;
  InvokeHandler handler = nullptr;
  std::set<std::string> plugins;  // registered plugin names ("window", ...)
  App* handle = nullptr;          // lives for the whole process (see Builder::run)
  std::string channel_token;      // set once before the loop starts

  // Main thread only.
  WebKitWebContext* web_context = nullptr;
  WebKitWebsiteDataManager* data_manager = nullptr;
  GMainLoop* loop = nullptr;
  int exit_code = 0;
  bool loop_running = false;

  // Guarded by mu: readable from any thread.
  mutable std::mutex mu;
  std::map<std::string, std::shared_ptr<WindowImpl>> windows;
  std::map<std::type_index, std::shared_ptr<void>> state;
  std::map<std::string, std::vector<std::function<void(const nlohmann::json&)>>> app_listeners;
  // Page listeners: webview label -> event -> handler ids.
  std::map<std::string, std::map<std::string, std::set<uint64_t>>> page_listeners;
  uint64_t next_listener_id = 1;

  std::shared_ptr<WindowImpl> find(const std::string& label) const;
  static WebviewWindow handle_of(std::shared_ptr<WindowImpl> w) { return WebviewWindow(std::move(w)); }
  // Main thread: builds the window and its webview.
  Result<WebviewWindow> build_window_on_main(const std::shared_ptr<AppImpl>& self, const WindowSpec& spec);
  // Main thread: delivers `event` to the page listeners of `only_label` (or of
  // every webview when empty) and, for app-wide emits, to app listeners.
  void emit_on_main(const std::string& event, const nlohmann::json& payload, const std::string& only_label,
                    bool app_listeners_too);
  // The same with the payload already written as JSON text, so that its key
  // order reaches the pages as written; `payload` goes to app listeners.
  void emit_text_on_main(const std::string& event, const std::string& payload_text, const nlohmann::json& payload,
                         const std::string& only_label, bool app_listeners_too);
  void window_destroyed(const std::string& label);
  void quit(int code);
};

// webview_webkitgtk.cc: the local-origin scheme.
void register_asset_scheme(AppImpl& app);
// Answers a custom-scheme request in full (main thread). Takes `headers`
// when given.
void finish_scheme_request(WebKitURISchemeRequest* request, int status, const char* reason, const char* mime,
                           std::string_view body, SoupMessageHeaders* headers = nullptr);
// channel_webkitgtk.cc: the page-command scheme.
void register_ipc_scheme(AppImpl& app);
// A fresh random channel token (hex), or nothing when the system has no
// randomness to give.
std::optional<std::string> make_channel_token();

// plugin_core.cc: serves "plugin:<name>|<cmd>" for a registered plugin.
// Answers through `call.resolver` (always exactly once).
void serve_plugin(AppImpl& app, const std::string& plugin, const std::string& command, Invoke&& call);

// The plugin name of a core plugin ("path", "event", ...).
const char* core_plugin_name(CorePlugin plugin);

// Compact JSON that never throws: invalid UTF-8 is replaced.
std::string to_json_text(const nlohmann::json& value);

}  // namespace ovp
