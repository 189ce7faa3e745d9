// File: webview_webkitgtk.cc
// Webview windows on GTK 3 + WebKitGTK: building a window with its scripts,
// the requests of WebviewWindow, the navigation facade, and the local-origin
// scheme that serves the embedded assets.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "orvex/page_api.h"
#include "platform/os/runtime.h"
#include "platform/shell/browser_defaults.h"
#include "platform/shell/scheme_handoff.h"
#include "platform/shell/shell.h"
#include "platform/shell/shell_internal.h"

namespace ovp {
namespace {

// Builds GTK windows that each hold a WebKit view, and turns GTK and WebKit signals into window
// events and navigation results. A WebviewWindow call goes through request(), which reaches the
// widgets on the main thread and checks that the window still exists. The signal handlers get a
// raw WindowImpl pointer, so on_destroy disconnects them and clears the widget pointers before it
// drops the map entry. Load signals pass through the facade, whose flags keep one failed load from
// being reported twice. Pages at the local origin are answered from the embedded assets by
// on_asset_request.
Error loop_gone() { return make_error("the event loop has ended"); }
Error window_gone(const std::string& label) { return make_error("window `" + label + "` is gone"); }

// Runs `fn` with a live window: at once on the main thread, else posted
// (then only the delivery is reported).
Status request(const std::shared_ptr<WindowImpl>& impl, std::function<void(WindowImpl&)> fn) {
  if (is_main_thread()) {
    if (impl->window == nullptr) return window_gone(impl->label);
    fn(*impl);
    return {};
  }
  // The task holds `impl` by value, so the WindowImpl outlives the wait in the queue. The window
  // may be destroyed in that time, so its pointer is tested when the task runs and not here on the
  // calling thread.
  if (!dispatch([impl, fn = std::move(fn)] {
        if (impl->window != nullptr) fn(*impl);
      })) {
    return loop_gone();
  }
  return {};
}

// ---------------------------------------------------------------------------
// Navigation facade

int status_of(const GError* error) {
  // GError codes are unique only within their domain, so each test looks at the domain before the
  // code. A null error or an unlisted one gives 0.
  if (error == nullptr) return 0;
  if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) return 14;
  // The answer became a download: the navigation was aborted.
  if (error->domain == WEBKIT_POLICY_ERROR && error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) {
    return 9;
  }
  if (error->domain == G_RESOLVER_ERROR) return 13;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED: return 14;
      case G_IO_ERROR_CONNECTION_REFUSED: return 12;
      case G_IO_ERROR_TIMED_OUT: return 7;
      case G_IO_ERROR_HOST_NOT_FOUND: return 13;
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE: return 6;
      case G_IO_ERROR_BROKEN_PIPE: return 10;
      case G_IO_ERROR_PARTIAL_INPUT: return 11;
      default: return 0;
    }
  }
  if (error->domain == G_TLS_ERROR) return 5;
  return 0;
}

// Several flags can be set at once and the first match wins: a certificate that is both expired
// and issued for another host gives 1, not 2. Flags without a case of their own, such as an
// unknown issuer, give 5, the same value status_of returns for G_TLS_ERROR.
int status_of_tls(GTlsCertificateFlags errors) {
  if (errors & G_TLS_CERTIFICATE_BAD_IDENTITY) return 1;
  if (errors & (G_TLS_CERTIFICATE_EXPIRED | G_TLS_CERTIFICATE_NOT_ACTIVATED)) return 2;
  if (errors & G_TLS_CERTIFICATE_REVOKED) return 4;
  return 5;
}

}  // namespace

void WebviewFacade::add_navigation_completed(std::function<void(const NavigationCompleted&)> handler) {
  handlers_.push_back(std::move(handler));
}

Status WebviewFacade::navigate_to_string(const std::string& html) {
  if (view_ == nullptr) return make_error("the webview is gone");
  // With about:blank as the base address, relative links in `html` have nothing to resolve
  // against. The text is passed as a C string, so it ends at the first NUL.
  webkit_web_view_load_html(view_, html.c_str(), "about:blank");
  return {};
}

void WebviewFacade::fire(const NavigationCompleted& event) {
  // A handler may add handlers or navigate; iterate over a snapshot.
  auto handlers = handlers_;
  for (auto& h : handlers) h(event);
}

// WebKit reports a finished load after a failed one too, so a set `failed_` means the result was
// already dealt with and nothing is raised here. Both flags are cleared before the handlers run,
// so a navigation started by a handler begins clean. A status of 404 raises a failure with code 0;
// 200 raises success, and so does 0, which the caller passes when there is no response.
void WebviewFacade::on_load_finished(guint http_status) {
  bool failed = failed_;
  failed_ = false;
  tls_reported_ = false;
  if (failed) return;
  // An HTTP error answer is a failed navigation, with no network error.
  fire(http_status >= 400 ? NavigationCompleted{false, 0} : NavigationCompleted{true, 0});
}

bool WebviewFacade::on_load_failed(const char* uri, const GError* error) {
  // Set on each path, the handed-off address included: the finished signal that follows would
  // otherwise be raised as a successful navigation.
  failed_ = true;
  if (tls_reported_) return !builtin_error_page_;  // already raised from the TLS signal
  // Another application's address was handed off, not failed: the page stays.
  if (uri != nullptr && !loads_in_webview(uri)) return TRUE;
  fire({false, status_of(error)});
  return !builtin_error_page_;
}

bool WebviewFacade::on_web_process_gone() {
  // With no handler to decide what comes next, false tells on_web_process_terminated to reload the
  // page itself.
  if (handlers_.empty()) return false;
  fire({false, 0});
  return true;
}

bool WebviewFacade::on_tls_failed(GTlsCertificateFlags errors) {
  failed_ = true;
  // The certificate flags are known only in this signal, so the failure is raised here. The flag
  // keeps on_load_failed from raising it a second time with a less exact code.
  tls_reported_ = true;
  fire({false, status_of_tls(errors)});
  // FALSE lets load-failed follow, which shows WebKit's page when enabled.
  return !builtin_error_page_;
}

// ---------------------------------------------------------------------------
// Window events

void WindowImpl::raise(const WindowEvent& event) {
  // The loop runs over a copy, because a handler may change `event_handlers` and so invalidate
  // iterators into it.
  auto handlers = event_handlers;
  for (auto& h : handlers) h(event);
}

namespace {

WindowImpl* impl_of(gpointer data) { return static_cast<WindowImpl*>(data); }

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  // The field is updated before the event goes out, so a handler that reads it sees the new state.
  // Returning FALSE lets GTK's own focus handling continue.
  impl_of(data)->focused = true;
  impl_of(data)->raise({WindowEvent::Kind::kFocused, true});
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  impl_of(data)->focused = false;
  impl_of(data)->raise({WindowEvent::Kind::kFocused, false});
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* w = impl_of(data);
  // After set_size(800, 600), a configure event that still carries the old size leaves
  // `pending_size` in place; the one with 800 by 600 clears it, and center() goes back to asking
  // GTK.
  if (w->pending_size && event->configure.width == w->pending_size->first &&
      event->configure.height == w->pending_size->second) {
    w->pending_size.reset();  // the asked-for size has arrived
  }
  // GTK sends configure-event for moves as well as size changes, so this event can arrive with the
  // size unchanged.
  w->raise({WindowEvent::Kind::kResized, false});
  return FALSE;
}

gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  impl_of(data)->state = event->new_window_state;
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  // Handlers are told of the request but cannot refuse it: their result is not asked for, and the
  // FALSE below lets GTK destroy the window.
  impl_of(data)->raise({WindowEvent::Kind::kCloseRequested, false});
  return FALSE;  // go on with the default: destroy
}

void on_destroy(GtkWidget* widget, gpointer data) {
  WindowImpl* w = impl_of(data);
  // GTK destroys the webview only after this handler, and `w` may be freed
  // when it returns: nothing of either widget may call back into it.
  if (w->webview != nullptr) g_signal_handlers_disconnect_by_data(w->webview, w);
  g_signal_handlers_disconnect_by_data(widget, w);
  if (w->facade) w->facade->detach();
  // Cleared before kDestroyed is raised: a handler that calls back into the window then gets the
  // "is gone" error, and requests still in the queue do nothing.
  w->window = nullptr;
  w->webview = nullptr;
  w->raise({WindowEvent::Kind::kDestroyed, false});
  // A handler may have captured a WebviewWindow, which shares ownership of this object. Dropping
  // the handlers breaks that cycle.
  w->event_handlers.clear();
  // The map entry may hold the last reference: keep `w` alive until we return.
  if (auto app = w->app.lock()) {
    auto keep = app->find(w->label);
    app->window_destroyed(w->label);
  }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  WindowImpl* w = impl_of(data);
  if (event == WEBKIT_LOAD_STARTED) {
    // A new document: its listeners register again.
    if (auto app = w->app.lock()) {
      // `mu` guards the listener map and is held only for the erase, so the facade call below runs
      // without it.
      std::lock_guard<std::mutex> lock(app->mu);
      app->page_listeners.erase(w->label);
    }
    if (w->facade) w->facade->on_load_started();
  } else if (event == WEBKIT_LOAD_FINISHED && w->facade) {
    WebKitWebResource* main = webkit_web_view_get_main_resource(w->webview);
    WebKitURIResponse* response = main != nullptr ? webkit_web_resource_get_response(main) : nullptr;
    w->facade->on_load_finished(response != nullptr ? webkit_uri_response_get_status_code(response) : 0);
  }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  WindowImpl* w = impl_of(data);
  return w->facade ? w->facade->on_load_failed(uri, error) : FALSE;
}

// The web process ended under a live window (a crash, the memory limit): a
// window with a navigation handler gets a failed navigation, any other
// reloads its address, which starts a new web process. Closed windows have
// no handler left, and nothing is done once the loop has ended.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  WindowImpl* w = impl_of(data);
  // An end that the program itself asked for is not a crash, so it neither raises a failure nor
  // reloads.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto app = w->app.lock();
  if (!app || !app->loop_running || w->window == nullptr) return;
  std::fprintf(stderr, "the web process of window `%s` ended (%s)\n", w->label.c_str(),
               reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "over its memory limit" : "crashed");
  if (w->facade && w->facade->on_web_process_gone()) return;
  webkit_web_view_reload(view);
}

gboolean on_load_failed_tls(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags errors, gpointer data) {
  WindowImpl* w = impl_of(data);
  return w->facade ? w->facade->on_tls_failed(errors) : FALSE;
}

// Leading slashes are stripped so that exactly one separates origin and path: "index.html",
// "/index.html" and "//index.html" give the same address, and an empty path gives the origin
// followed by "/". A full Url is used as it is.
std::string address_of(const WindowSpec& spec) {
  if (const Url* url = std::get_if<Url>(&spec.url)) return url->href();
  std::string path = std::get<std::string>(spec.url);
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  return std::string(kAssetOrigin) + "/" + path;
}

void add_script(WebKitUserContentManager* manager, std::string_view source) {
  // A string_view need not end in NUL, which the C call requires, hence the copy. The two null
  // lists put no limit on which addresses get the script, and the manager keeps its own reference,
  // so ours is released.
  std::string text(source);
  WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void set_icon(GtkWindow* window, const WindowIcon& icon) {
  // The pixbuf reads height rows of width * 4 bytes, so a buffer of any other size is refused: a
  // 32 by 32 icon needs exactly 4096 bytes. The product is computed in size_t so that it is not
  // cut to a narrower type. A bad or empty icon leaves the window without one and is not an error.
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != size_t(icon.width) * icon.height * 4) return;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                                int(icon.height), int(icon.width * 4));
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
  g_bytes_unref(bytes);
}

}  // namespace

Result<WebviewWindow> AppImpl::build_window_on_main(const std::shared_ptr<AppImpl>& self, const WindowSpec& spec) {
  {
    // The lock is released before any widget is made, because signal handlers such as
    // on_load_changed take the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(mu);
    if (windows.count(spec.label) != 0) {
      return make_error("a webview with label `" + spec.label + "` already exists");
    }
  }
  auto impl = std::make_shared<WindowImpl>();
  impl->label = spec.label;
  impl->app = self;

  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  if (context.config.page_api_global) {
    // User scripts run in the order they are added, so the window's label is in place before the
    // page API scripts start, and the window's own script further down comes after both.
    std::string meta(orvex::platform_assets::window_meta_script_text());
    static constexpr std::string_view kToken = "__OVSHELL_LABEL_JSON__";
    size_t at = meta.find(kToken);
    // The label goes in as JSON text, quotes and escapes included, so a label holding a quote mark
    // still forms one valid string literal. Only the first occurrence is replaced.
    if (at != std::string::npos) meta.replace(at, kToken.size(), to_json_text(spec.label));
    add_script(scripts, meta);
    auto add_page_api = [&](std::string_view source) {
      std::string text(source);
      // Each search resumes behind the inserted token, so inserted text is never scanned again and
      // the loop ends even if the token contained the placeholder. With a match at 10 and a token
      // of 32 characters, the next search starts at 42.
      for (size_t pos = text.find(kChannelTokenPlaceholder); pos != std::string::npos;
           pos = text.find(kChannelTokenPlaceholder, pos + channel_token.size())) {
        text.replace(pos, kChannelTokenPlaceholder.size(), channel_token);
      }
      add_script(scripts, text);
    };
    // The built-in script is a fallback, used only when the context lists none of its own.
    if (context.page_api_scripts.empty()) add_page_api(orvex::platform_assets::page_api_script_text());
    for (std::string_view s : context.page_api_scripts) add_page_api(s);
  }
  if (!spec.init_script.empty()) add_script(scripts, spec.init_script);

  // Both properties can be set only at construction, so the view is made with g_object_new.
  impl->webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                               "user-content-manager", scripts, nullptr));
  g_object_unref(scripts);  // the webview holds it
  // The view owns this copy of the label and frees it with itself, so code that has only the view
  // can read the label without reaching the WindowImpl.
  g_object_set_data_full(G_OBJECT(impl->webview), "ov-label", g_strdup(spec.label.c_str()), g_free);
  impl->facade = std::make_unique<WebviewFacade>(impl->webview);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  impl->window = GTK_WINDOW(window);
  gtk_window_set_title(impl->window, spec.title.c_str());
  gtk_window_set_default_size(impl->window, int(spec.width), int(spec.height));
  if (spec.min_size) {
    GdkGeometry hints{};
    hints.min_width = int(spec.min_size->first);
    hints.min_height = int(spec.min_size->second);
    // Kept beside the GTK hint so that set_size can work out the size the window will really get.
    impl->min_width = hints.min_width;
    impl->min_height = hints.min_height;
    gtk_window_set_geometry_hints(impl->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(impl->window, spec.decorations);
  gtk_window_set_focus_on_map(impl->window, spec.focused);
  set_icon(impl->window, context.default_window_icon);
  gtk_container_add(GTK_CONTAINER(window), add_browser_keys(impl->window, impl->webview));
  enable_popups(impl->webview);

  WindowImpl* raw = impl.get();  // the signals die with the widgets, before `impl`
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), raw);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), raw);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), raw);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_state), raw);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), raw);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), raw);
  g_signal_connect(impl->webview, "load-changed", G_CALLBACK(on_load_changed), raw);
  g_signal_connect(impl->webview, "load-failed", G_CALLBACK(on_load_failed), raw);
  g_signal_connect(impl->webview, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_tls), raw);
  g_signal_connect(impl->webview, "web-process-terminated", G_CALLBACK(on_web_process_terminated), raw);
  enable_scheme_handoff(impl->webview);

  {
    std::lock_guard<std::mutex> lock(mu);
    // Registered before the window is shown or loads anything, since from then on events can
    // arrive whose handling finds the window by its label.
    windows.emplace(spec.label, impl);
  }
  // Maximizing before the first show lets the window appear in that state. The view is shown even
  // when the window stays hidden, because show() later makes only the window itself visible.
  if (spec.maximized) gtk_window_maximize(impl->window);
  gtk_widget_show(GTK_WIDGET(impl->webview));
  if (spec.visible) gtk_widget_show(window);
  // Loading comes last: the scripts must be installed and the load signals connected, or the first
  // page would miss them.
  webkit_web_view_load_uri(impl->webview, address_of(spec).c_str());
  return WebviewWindow(impl);
}

// ---------------------------------------------------------------------------
// WebviewWindow

const std::string& WebviewWindow::label() const { return impl_->label; }

App WebviewWindow::app() const {
  // The window holds the application only weakly, since the application's map owns the windows and
  // a strong pointer back would form a cycle. Calling this after the application is gone breaks
  // the precondition.
  auto app = impl_->app.lock();
  assert(app && "the application outlives its windows");
  return *app->handle;
}

Status WebviewWindow::show() {
  return request(impl_, [](WindowImpl& w) { gtk_widget_show(GTK_WIDGET(w.window)); });
}

Status WebviewWindow::set_focus() {
  return request(impl_, [](WindowImpl& w) { gtk_window_present(w.window); });
}

Status WebviewWindow::close() {
  // Acts like the user's close button: GTK sends delete-event, so on_delete raises kCloseRequested
  // before the window is destroyed.
  return request(impl_, [](WindowImpl& w) { gtk_window_close(w.window); });
}

Status WebviewWindow::set_size(double logical_width, double logical_height) {
  return request(impl_, [logical_width, logical_height](WindowImpl& w) {
    gtk_window_resize(w.window, int(logical_width), int(logical_height));
    // GTK applies a resize later, so the expected size is noted for a center() that follows at
    // once. It is clamped like the real one: with a minimum of 400 by 300, asking for 300 by 500
    // records 400 by 500.
    w.pending_size = std::make_pair(std::max(int(logical_width), w.min_width), std::max(int(logical_height), w.min_height));
  });
}

Status WebviewWindow::center() {
  return request(impl_, [](WindowImpl& w) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
    // A window that is not realized has no GdkWindow and so no monitor of its own; the primary
    // monitor is used, then the first one. With no monitor at all the window stays where it is.
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0, height = 0;
    if (w.pending_size) {
      std::tie(width, height) = *w.pending_size;
    } else {
      gtk_window_get_size(w.window, &width, &height);
    }
    // The work area leaves out panels and has its own offset on a second screen. For an area of
    // 1920 by 1040 at x 1920, y 0 and a window of 800 by 600, the corner goes to 2480, 220.
    gtk_window_move(w.window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  });
}

Status WebviewWindow::set_decorations(bool on) {
  return request(impl_, [on](WindowImpl& w) { gtk_window_set_decorated(w.window, on); });
}

Status WebviewWindow::maximize() {
  return request(impl_, [](WindowImpl& w) { gtk_window_maximize(w.window); });
}

Status WebviewWindow::unmaximize() {
  return request(impl_, [](WindowImpl& w) { gtk_window_unmaximize(w.window); });
}

Status WebviewWindow::set_fullscreen(bool on) {
  return request(impl_, [on](WindowImpl& w) {
    if (on) {
      gtk_window_fullscreen(w.window);
    } else {
      gtk_window_unfullscreen(w.window);
    }
  });
}

Status WebviewWindow::navigate(const Url& url) {
  // The address is copied out first because a posted request may run after the caller's `url` is
  // gone.
  std::string href = url.href();
  return request(impl_, [href](WindowImpl& w) { webkit_web_view_load_uri(w.webview, href.c_str()); });
}

Status WebviewWindow::clear_all_browsing_data() {
  return request(impl_, [](WindowImpl& w) {
    auto app = w.app.lock();
    if (!app) return;
    // A time span of 0 means data of any age. No callback is given, so the returned status says
    // nothing about when the clearing ends or whether it succeeded.
    webkit_website_data_manager_clear(app->data_manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
  });
}

Result<std::string> WebviewWindow::url() const {
  std::optional<Result<std::string>> out;
  auto impl = impl_;
  // Capturing `out` by reference relies on this call blocking until the task has run. If the task
  // could not run, `out` is still empty, so the error is returned before it is read.
  Status ran = run_on_main_sync([&] {
    if (impl->webview == nullptr) {
      out.emplace(make_error("the webview is gone"));
      return;
    }
    const gchar* uri = webkit_web_view_get_uri(impl->webview);
    out.emplace(std::string(uri != nullptr ? uri : "about:blank"));
  });
  if (!ran) return ran.error();
  return std::move(*out);
}

Status WebviewWindow::on_window_event(std::function<void(const WindowEvent&)> handler) {
  auto impl = impl_;
  // Posted even from the main thread, so events raised before the task runs do not reach the
  // handler. If the window is destroyed by then, the handler is dropped although the call returned
  // success.
  if (!dispatch([impl, handler = std::move(handler)] {
        if (impl->window != nullptr) impl->event_handlers.push_back(handler);
      })) {
    return loop_gone();
  }
  return {};
}

Status WebviewWindow::with_webview(std::function<void(PlatformWebview&)> fn) {
  // The facade belongs to the window, so `fn` must not keep the reference after it returns. From
  // another thread `fn` runs later, and what it captured has to live until then.
  return request(impl_, [fn = std::move(fn)](WindowImpl& w) { fn(*w.facade); });
}

// ---------------------------------------------------------------------------
// The local origin: embedded assets

namespace {

const char* mime_of(std::string_view path) {
  // The comparison is case-sensitive and includes the dot, so ".mjs" needs its own test: "a.mjs"
  // does not end in ".js". Unknown endings fall through to the generic binary type.
  auto ends = [&](std::string_view ext) {
    return path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext;
  };
  if (ends(".html") || ends(".htm")) return "text/html";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".json")) return "application/json";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".ico")) return "image/x-icon";
  if (ends(".wasm")) return "application/wasm";
  return "application/octet-stream";
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<AppImpl*>(data);
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  const std::string prefix = std::string(kAssetOrigin) + "/";
  std::optional<std::string> body;
  std::string path;
  if (uri.rfind(prefix, 0) == 0 && app->context.assets) {
    path = webkit_uri_scheme_request_get_path(request);
    body = app->context.assets->get(path);
  }
  // Tests whether there is an asset, not whether it has content: an empty file is still answered
  // with 200.
  if (!body) {
    finish_scheme_request(request, 404, "Not Found", "text/plain", "not found");
    return;
  }
  finish_scheme_request(request, 200, "OK", mime_of(path), *body);
}

}  // namespace

void finish_scheme_request(WebKitURISchemeRequest* request, int status, const char* reason, const char* mime,
                           std::string_view body, SoupMessageHeaders* headers) {
  // g_bytes_new copies the data, so `body` may be a local of the caller even though WebKit reads
  // the stream after this function returns. The references released at the end are only the ones
  // made here; the request belongs to WebKit.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(body.size()));
  webkit_uri_scheme_response_set_status(response, guint(status), reason);
  webkit_uri_scheme_response_set_content_type(response, mime);
  if (headers != nullptr) webkit_uri_scheme_response_set_http_headers(response, headers);  // takes them
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void register_asset_scheme(AppImpl& app) {
  // WebKit keeps the plain pointer to `app` for later requests, so `app` must stay alive and in
  // place for as long as the context can serve this scheme.
  webkit_web_context_register_uri_scheme(app.web_context, kAssetScheme, &on_asset_request, &app, nullptr);
}

}  // namespace ovp
