// File: shell_webkitgtk.cc
// The application and its loop on GTK 3 + WebKitGTK: the builder, the one web
// context with its persistent data, managed state, events and exit.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "platform/os/runtime.h"
#include "platform/shell/shell.h"
#include "platform/shell/shell_internal.h"

namespace ovp {

std::string to_json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// These names fill AppImpl::plugins in Builder::run and are the <name> part of
// "plugin:<name>|<cmd>", so changing one changes what pages must call.
const char* core_plugin_name(CorePlugin plugin) {
  switch (plugin) {
    case CorePlugin::kPath: return "path";
    case CorePlugin::kEvent: return "event";
    case CorePlugin::kWindow: return "window";
    case CorePlugin::kWebview: return "webview";
    case CorePlugin::kApp: return "app";
    case CorePlugin::kResources: return "resources";
    case CorePlugin::kImage: return "image";
    case CorePlugin::kMenu: return "menu";
    case CorePlugin::kChannel: return "channel";
  }
  return "";
}

std::vector<CorePlugin> default_core_plugins() {
  return {CorePlugin::kPath,  CorePlugin::kEvent,     CorePlugin::kWindow,
          CorePlugin::kWebview, CorePlugin::kApp,     CorePlugin::kResources,
          CorePlugin::kImage, CorePlugin::kMenu,      CorePlugin::kChannel};
}

// ---------------------------------------------------------------------------
// AppImpl

std::shared_ptr<WindowImpl> AppImpl::find(const std::string& label) const {
  // The returned pointer keeps the record alive after the lock is released, but the window may be
  // destroyed meanwhile, leaving its `window` and `webview` null.
  std::lock_guard<std::mutex> lock(mu);
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second;
}

void AppImpl::quit(int code) {
  // Stored even when no loop runs; Builder::run reads it once the loop has returned, so the last
  // call before that decides the exit code.
  exit_code = code;
  if (loop != nullptr && loop_running) g_main_loop_quit(loop);
}

void AppImpl::window_destroyed(const std::string& label) {
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(mu);
    windows.erase(label);
    page_listeners.erase(label);
    last = windows.empty();
  }
  // Once the loop has ended, a late window destruction must not replace the exit code with 0.
  if (last && loop_running) quit(0);
}

void AppImpl::emit_on_main(const std::string& event, const nlohmann::json& payload, const std::string& only_label,
                           bool app_listeners_too) {
  emit_text_on_main(event, to_json_text(payload), payload, only_label, app_listeners_too);
}

// Receivers are collected under the lock and called after it is released: a handler may call
// listen() or emit(), which take the same non-recursive mutex.
void AppImpl::emit_text_on_main(const std::string& event, const std::string& payload_text,
                                const nlohmann::json& payload, const std::string& only_label,
                                bool app_listeners_too) {
  std::vector<std::shared_ptr<WindowImpl>> targets;
  std::vector<std::function<void(const nlohmann::json&)>> own;
  {
    std::lock_guard<std::mutex> lock(mu);
    for (auto& [label, listeners] : page_listeners) {
      if (!only_label.empty() && label != only_label) continue;
      auto it = listeners.find(event);
      // A label can keep an empty id set for an event; such a page gets no script.
      if (it == listeners.end() || it->second.empty()) continue;
      auto w = windows.find(label);
      if (w != windows.end()) targets.push_back(w->second);
    }
    if (app_listeners_too) {
      auto it = app_listeners.find(event);
      // A copy, so a handler that calls listen() for this event cannot disturb the loop below; the
      // new listener first hears the next event.
      if (it != app_listeners.end()) own = it->second;
    }
  }
  // The page API's receiver takes JSON text, so nothing in the payload can
  // leave the string literal it is spliced into.
  const std::string message = "{\"event\":" + to_json_text(event) + ",\"payload\":" + payload_text + "}";
  // Encoded a second time, the message becomes a string literal: event "tick" with payload 1 is
  // passed as "{\"event\":\"tick\",\"payload\":1}". The && skips documents that have not defined
  // the receiver.
  std::string script = "window.__OVSHELL_RECEIVE__ && window.__OVSHELL_RECEIVE__(" +
                       to_json_text(message) + ");";
  for (auto& w : targets) {
    if (w->webview == nullptr) continue;
    // No callback is given, so a script error in the page is not reported here.
    webkit_web_view_evaluate_javascript(w->webview, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
  for (auto& fn : own) fn(payload);
}

// ---------------------------------------------------------------------------
// App

const GeneratedContext& App::context() const { return impl_->context; }

// The key is the T named in manage(), not the object's dynamic type: a state registered as
// shared_ptr<Base> is found only by try_state<Base>(). That match is also what makes the cast back
// from void valid.
bool App::manage_any(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->state.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> App::state_any(std::type_index type) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->state.find(type);
  return it == impl_->state.end() ? nullptr : it->second;
}

Result<WebviewWindow> App::build_window(const WindowSpec& spec) {
  if (is_main_thread()) return impl_->build_window_on_main(impl_, spec);
  // Starts empty because the result is made on the main thread. The closure may capture locals by
  // reference only because this call waits for it.
  std::optional<Result<WebviewWindow>> out;
  Status posted = run_on_main_sync([&] { out.emplace(impl_->build_window_on_main(impl_, spec)); });
  if (!posted) return posted.error();
  // Relies on a successful status meaning that the closure has run and filled `out`.
  return std::move(*out);
}

std::optional<WebviewWindow> App::get_window(const std::string& label) const {
  auto w = impl_->find(label);
  if (!w) return std::nullopt;
  return AppImpl::handle_of(w);
}

// A snapshot in label order; a window in it may be gone by the time the caller uses it.
std::vector<WebviewWindow> App::windows() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::vector<WebviewWindow> out;
  for (auto& [label, w] : impl_->windows) out.push_back(AppImpl::handle_of(w));
  return out;
}

namespace {

// An app-wide emit from any thread.
Status emit_everywhere(const std::shared_ptr<AppImpl>& impl, const std::string& event, std::string payload_text,
                       nlohmann::json payload) {
  // On the main thread delivery happens before emit() returns; elsewhere success means only that
  // it was queued. The empty label selects every listening webview.
  if (is_main_thread()) {
    impl->emit_text_on_main(event, payload_text, payload, "", true);
    return {};
  }
  if (!dispatch([impl, event, text = std::move(payload_text), payload = std::move(payload)] {
        impl->emit_text_on_main(event, text, payload, "", true);
      })) {
    return make_error("the event loop has ended");
  }
  return {};
}

}  // namespace

Status App::emit(const std::string& event, const nlohmann::json& payload) {
  // nlohmann::json sorts its keys, so {"b":1,"a":2} reaches the pages as {"a":2,"b":1}; the
  // ordered overload sends b first.
  return emit_everywhere(impl_, event, to_json_text(payload), payload);
}

Status App::emit(const std::string& event, const nlohmann::ordered_json& payload) {
  std::string text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Application listeners take a plain json, so they see sorted keys while pages get `text` as
  // written. With false, a parse failure gives a discarded value instead of an exception.
  nlohmann::json plain = nlohmann::json::parse(text, nullptr, false);
  return emit_everywhere(impl_, event, std::move(text), std::move(plain));
}

void App::listen(const std::string& event, std::function<void(const nlohmann::json&)> handler) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->app_listeners[event].push_back(std::move(handler));
}

Status App::exit(int code) {
  if (is_main_thread()) {
    // loop_running belongs to the main thread, so only this branch may read it; other threads rely
    // on dispatch() failing.
    if (!impl_->loop_running) return make_error("the event loop has ended");
    impl_->quit(code);
    return {};
  }
  auto impl = impl_;
  if (!dispatch([impl, code] { impl->quit(code); })) return make_error("the event loop has ended");
  return {};
}

// ---------------------------------------------------------------------------
// Builder

Builder& Builder::invoke_handler(InvokeHandler handler) {
  handler_ = handler;
  return *this;
}

Builder& Builder::setup(std::function<Status(App&)> fn) {
  setup_ = std::move(fn);
  return *this;
}

// Replaces the whole list. run() registers exactly these, so without this call no core plugin is
// registered.
Builder& Builder::plugins(std::vector<CorePlugin> plugins) {
  plugins_ = std::move(plugins);
  return *this;
}

namespace {

void make_web_context(AppImpl& app) {
  // Without the fallback, an empty identifier would put the web data directly in the user's shared
  // data and cache folders. The conditional yields a temporary, whose life the const reference
  // extends.
  const std::string& id = app.context.config.identifier.empty() ? std::string("ovshell") : app.context.config.identifier;
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
  app.data_manager = webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory",
                                                     cache_dir, nullptr);
  app.web_context = webkit_web_context_new_with_website_data_manager(app.data_manager);
  // Cookies are kept with the rest of the data, so a sign-in survives a restart.
  gchar* cookies = g_build_filename(data_dir, "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(app.web_context), cookies,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_free(cookies);
  g_free(data_dir);
  g_free(cache_dir);

  // Only what the configuration names (a test build's loopback server);
  // everything else is checked against the system store.
  for (const AcceptedCertificate& accepted : app.context.config.accepted_certificates) {
    GError* error = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_file(accepted.pem_file.c_str(), &error);
    if (cert == nullptr) {
      std::fprintf(stderr, "certificate %s not loaded: %s\n", accepted.pem_file.c_str(), error->message);
      g_error_free(error);
      // A certificate that cannot be loaded is skipped; startup goes on with the others.
      continue;
    }
    for (const std::string& host : accepted.hosts) {
      // The exception covers this certificate on this host only; another certificate there still
      // gets the normal check.
      webkit_web_context_allow_tls_certificate_for_host(app.web_context, cert, host.c_str());
    }
    g_object_unref(cert);
  }

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(app.web_context);
  // Secure keeps requests to these schemes from counting as mixed content on https pages;
  // CORS-enabled lets pages of another origin make CORS requests to them.
  for (const char* scheme : {kAssetScheme, kIpcScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  register_asset_scheme(app);
  register_ipc_scheme(app);
}

}  // namespace

Result<int> Builder::run(GeneratedContext context) {
  if (!gtk_init_check(nullptr, nullptr)) return make_error("failed to initialise GTK: no display");
  // Must come before anything that asks is_main_thread(), such as build_window() or emit() in the
  // setup function.
  set_main_thread();

  auto impl = std::make_shared<AppImpl>();
  auto token = make_channel_token();
  if (!token) return make_error("no randomness for the command channel's token");
  impl->channel_token = std::move(*token);
  impl->context = std::move(context);
  impl->handler = handler_;
  // A set, so a plugin listed twice is registered once.
  for (CorePlugin p : plugins_) impl->plugins.insert(core_plugin_name(p));
  // Handed to commands as Invoke::app, which may outlive this call on a
  // worker thread; kept for the whole process.
  impl->handle = new App(impl);
  make_web_context(*impl);
  impl->loop = g_main_loop_new(nullptr, FALSE);

  struct SetupCall {
    std::shared_ptr<AppImpl> app;
    std::function<Status(App&)> fn;
  };
  // Queued now but run only inside g_main_loop_run, when loop_running is already true, so setup
  // may call App::exit(). The source owns the SetupCall and deletes it after its single run.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* call = static_cast<SetupCall*>(data);
        if (call->fn) {
          Status status = call->fn(*call->app->handle);
          if (!status) {
            std::fprintf(stderr, "Failed to setup app: %s\n", status.error().message.c_str());
            std::fflush(stderr);
            // Ends the process from inside the callback, so run() does not return to its caller in
            // this case.
            std::exit(1);
          }
        }
        return G_SOURCE_REMOVE;
      },
      new SetupCall{impl, std::move(setup_)}, [](gpointer data) { delete static_cast<SetupCall*>(data); });

  impl->loop_running = true;
  g_main_loop_run(impl->loop);
  // Cleared before anything else, so that a later App::exit() on this thread fails instead of
  // quitting a finished loop.
  impl->loop_running = false;
  mark_main_loop_ended();
  return impl->exit_code;
}

}  // namespace ovp
