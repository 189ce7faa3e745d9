// File: shell.h
// The window shell: an application with webview windows on GTK 3 + WebKitGTK,
// a page-command channel checked against the command authority, events to
// pages, managed state, and the main-thread hand-off for other threads.
//
//   ovp::Builder()
//       .invoke_handler(&invoke_handler)
//       .setup([env](ovp::App& app) { return setup_app(app, env); })
//       .run(std::move(context));
//
// Threads: the loop runs on the main thread. WebviewWindow requests made on
// another thread are posted to the main thread and report only whether they
// could be delivered; WebviewWindow::url() waits for the main thread's answer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"
#include "platform/shell/context.h"
#include "platform/shell/json_args.h"
#include "platform/url/url.h"

namespace ovp {

class App;
struct WindowImpl;
struct AppImpl;

// A window event as handlers receive it.
struct WindowEvent {
  enum class Kind { kFocused, kResized, kMoved, kCloseRequested, kDestroyed };
  Kind kind;
  bool focused = false;  // kFocused: gained (true) or lost (false)
};

// In place of the native webview controller: what the offline page needs.
struct NavigationCompleted {
  bool is_success = false;
  // WebView2-style web error status: 0 unknown, 1/2/4/5 certificate errors,
  // 6 unreachable, 7 timeout, 9 aborted, 10 reset, 11 disconnected,
  // 12 cannot connect, 13 host name not resolved, 14 operation canceled.
  int web_error_status = 0;
};

class PlatformWebview {
 public:
  virtual ~PlatformWebview() = default;
  virtual void set_builtin_error_page_enabled(bool enabled) = 0;
  // The handler is owned by the webview for its whole life. Main thread.
  virtual void add_navigation_completed(std::function<void(const NavigationCompleted&)> handler) = 0;
  // Loads `html` as the document (an about:blank origin).
  virtual Status navigate_to_string(const std::string& html) = 0;
};

// A handle on a webview window (the window and its one webview). Copyable,
// usable from any thread; the window itself lives on the main thread.
class WebviewWindow {
 public:
  const std::string& label() const;
  App app() const;

  // Requests; from another thread they are posted and report delivery only.
  Status show();
  Status set_focus();
  Status close();
  Status set_size(double logical_width, double logical_height);
  Status center();
  Status set_decorations(bool on);
  Status maximize();
  Status unmaximize();
  Status set_fullscreen(bool on);
  Status navigate(const Url& url);
  Status clear_all_browsing_data();

  // The webview's current address. From another thread this waits for the
  // main thread; fails when the webview is gone or the loop has ended.
  Result<std::string> url() const;

  // Registers `handler` for this window's events. The registration is posted
  // to the loop, so it takes effect after the current main-loop turn.
  Status on_window_event(std::function<void(const WindowEvent&)> handler);

  // Runs `fn` with the platform webview: at once on the main thread, else posted.
  Status with_webview(std::function<void(PlatformWebview&)> fn);

  // Getters for the page API's window plugin (main thread or waited for).
  Result<nlohmann::json> describe(std::string_view what) const;

  bool operator==(const WebviewWindow& o) const { return impl_ == o.impl_; }

 private:
  friend struct AppImpl;
  friend struct WindowImpl;
  explicit WebviewWindow(std::shared_ptr<WindowImpl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<WindowImpl> impl_;
};

// What a webview window is built with; unnamed settings keep the defaults.
struct WindowSpec {
  std::string label;
  // An external address, or a path of the embedded assets ("index.html").
  std::variant<Url, std::string> url = std::string("index.html");
  std::string title;
  double width = 800;   // inner size, logical pixels
  double height = 600;
  std::optional<std::pair<double, double>> min_size;
  bool maximized = false;
  bool visible = true;
  bool focused = true;
  bool decorations = true;
  // The window's one initialization script, run at document start in every
  // frame, before the page's scripts (the page API script runs beside it).
  std::string init_script;
};

// The payload of a page command: a JSON value, raw bytes, or JSON arguments
// as the channel received them.
using InvokeBody = std::variant<nlohmann::json, std::vector<uint8_t>, JsonArgs>;

// The payload's JSON value (JsonArgs parse theirs now), or null for bytes.
inline const nlohmann::json* json_value(const InvokeBody& body) {
  if (const auto* args = std::get_if<JsonArgs>(&body)) return &args->value();
  return std::get_if<nlohmann::json>(&body);
}

// Answers one page command exactly once; thread-safe. Later answers are
// ignored (and assert in debug builds).
class InvokeResolver {
 public:
  InvokeResolver() = default;
  void resolve(const nlohmann::json& value);  // success: compact JSON
  void reject(const std::string& text);       // failure: the page's promise rejects with `text`
  bool answered() const;

  // A resolver that hands its answer to `sink` (tests): ok with the compact
  // JSON text, or not ok with the error text.
  static InvokeResolver for_testing(std::function<void(bool ok, const std::string& body)> sink);

  struct Channel;  // the shell's side
  explicit InvokeResolver(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

 private:
  std::shared_ptr<Channel> channel_;
};

// One page command as the dispatcher receives it (after the authority check).
struct Invoke {
  std::string command;
  InvokeBody body;
  std::string webview_label;
  // The calling webview's window, when the webview is a window's only webview.
  std::optional<WebviewWindow> window;
  App* app = nullptr;  // valid for the whole run; null in unit tests
  InvokeResolver resolver;
};

// The program's dispatcher: true when it took the call (it will be answered),
// false when the name is not its own ("Command {} not found").
using InvokeHandler = bool (*)(Invoke&&);

// The application handle. Copies share one application.
class App {
 public:
  const GeneratedContext& context() const;

  // Managed state by type. manage() returns false (and keeps the old value)
  // when a state of that type is already registered.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return manage_any(typeid(T), std::static_pointer_cast<void>(std::move(value)));
  }
  template <class T>
  std::shared_ptr<T> try_state() const {
    return std::static_pointer_cast<T>(state_any(typeid(T)));
  }

  // Builds a webview window. On another thread the build is carried out on
  // the main thread and waited for. Fails with the shell's text (for example
  // a label that is already in use).
  Result<WebviewWindow> build_window(const WindowSpec& spec);
  std::optional<WebviewWindow> get_window(const std::string& label) const;
  std::vector<WebviewWindow> windows() const;

  // Raises `event` with `payload` in every webview (page listeners of the
  // event plugin) and for the application's own listeners.
  Status emit(const std::string& event, const nlohmann::json& payload);
  // The same, keeping the payload's keys in the order they were added.
  Status emit(const std::string& event, const nlohmann::ordered_json& payload);
  // Application-level listener, run on the main thread.
  void listen(const std::string& event, std::function<void(const nlohmann::json&)> handler);

  // Asks the loop to end with `code`. Fails when the loop is already gone.
  Status exit(int code);

 private:
  friend struct AppImpl;
  friend class Builder;
  explicit App(std::shared_ptr<AppImpl> impl) : impl_(std::move(impl)) {}
  bool manage_any(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> state_any(std::type_index type) const;
  std::shared_ptr<AppImpl> impl_;
};

// The shell's standard core plugins, registered in this order.
enum class CorePlugin { kPath, kEvent, kWindow, kWebview, kApp, kResources, kImage, kMenu, kChannel };
std::vector<CorePlugin> default_core_plugins();

class Builder {
 public:
  Builder& invoke_handler(InvokeHandler handler);
  // Runs once on the main thread when the loop is ready. An error ends the
  // process with "Failed to setup app: " and the error.
  Builder& setup(std::function<Status(App&)> fn);
  Builder& plugins(std::vector<CorePlugin> plugins);

  // Creates the loop, runs it on the calling (main) thread, and returns the
  // exit code when it ends (0 when the last window closed). Fails when the
  // display or the loop cannot be initialised.
  Result<int> run(GeneratedContext context);

 private:
  InvokeHandler handler_ = nullptr;
  std::function<Status(App&)> setup_;
  std::vector<CorePlugin> plugins_;
};

}  // namespace ovp
