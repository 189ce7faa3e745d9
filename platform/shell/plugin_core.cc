// File: plugin_core.cc
// The shell's core plugins as this platform serves them: events, the app,
// window and webview getters, and path helpers. Commands the platform cannot
// serve answer a fixed text instead of pretending.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <climits>

#include "platform/os/runtime.h"
#include "platform/shell/arg_reader.h"
#include "platform/shell/plugin_path.h"
#include "platform/shell/shell.h"
#include "platform/shell/shell_internal.h"

namespace ovp {
namespace {

// Answers page commands addressed to the core plugins. serve_plugin picks a handler by plugin
// name, the handler reads what it needs through ArgReader and returns a Result, and serve_plugin
// settles the call's resolver with the value or the error message. The window and webview handlers
// share describe_on_main with WebviewWindow::describe, but only describe hops to the main thread
// first; the handlers touch GTK directly, so serve_plugin must already run there. Listener
// bookkeeping and the window lists are reached under app.mu.
constexpr char kShellVersion[] = "1.0.0";

// nlohmann turns a braced list into an object when its elements are all pairs led by a string, so
// this gives an object with two members and not an array of arrays.
nlohmann::json size_json(int w, int h) { return {{"width", w}, {"height", h}}; }
nlohmann::json point_json(int x, int y) { return {{"x", x}, {"y", y}}; }

// GDK reports geometry and work area in logical units; multiplying by the monitor's own scale
// gives device pixels, so 1920x1080 at scale 2 is answered as 3840x2160. A null monitor becomes
// JSON null, which lets callers pass GDK's answer on without checking it.
nlohmann::json monitor_json(GdkMonitor* monitor) {
  if (monitor == nullptr) return nullptr;
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  // GDK may know no model name, and a JSON string cannot be built from a null pointer, hence the
  // explicit null.
  return {{"name", model ? nlohmann::json(model) : nlohmann::json(nullptr)},
          {"size", size_json(geometry.width * scale, geometry.height * scale)},
          {"position", point_json(geometry.x * scale, geometry.y * scale)},
          {"workArea",
           {{"position", point_json(work.x * scale, work.y * scale)},
            {"size", size_json(work.width * scale, work.height * scale)}}},
          {"scaleFactor", scale}};
}

// Main thread; `w` is alive.
Result<nlohmann::json> describe_on_main(WindowImpl& w, std::string_view what) {
  GtkWidget* widget = GTK_WIDGET(w.window);
  // Null until the window widget is realized; the branches that use it check for that and answer
  // zeros or null.
  GdkWindow* gdk = gtk_widget_get_window(widget);
  GdkDisplay* display = gtk_widget_get_display(widget);
  int scale = gtk_widget_get_scale_factor(widget);
  if (what == "title") return nlohmann::json(gtk_window_get_title(w.window) ? gtk_window_get_title(w.window) : "");
  if (what == "inner_size" || what == "webview_size") {
    // The inner size is the webview's allocation, not the window's, so other widgets in the window
    // do not count. Allocations are logical: 800x600 at scale 2 answers 1600x1200.
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(w.webview), &a);
    return size_json(a.width * scale, a.height * scale);
  }
  if (what == "outer_size") {
    if (gdk == nullptr) return size_json(0, 0);
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return size_json(frame.width * scale, frame.height * scale);
  }
  if (what == "inner_position") {
    int x = 0, y = 0;
    if (gdk != nullptr) gdk_window_get_origin(gdk, &x, &y);
    return point_json(x * scale, y * scale);
  }
  if (what == "outer_position") {
    if (gdk == nullptr) return point_json(0, 0);
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return point_json(frame.x * scale, frame.y * scale);
  }
  if (what == "webview_position") return point_json(0, 0);
  // gboolean is an int; without the cast to bool the page would get 1 or 0 instead of true or
  // false.
  if (what == "is_maximized") return nlohmann::json(bool(gtk_window_is_maximized(w.window)));
  // This and the next two answers come from the bits kept in w.state, not from a query to GTK, so
  // they are only as fresh as the last update of that field.
  if (what == "is_fullscreen") return nlohmann::json((w.state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (what == "is_minimized") return nlohmann::json((w.state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (what == "is_always_on_top") return nlohmann::json((w.state & GDK_WINDOW_STATE_ABOVE) != 0);
  if (what == "is_focused") return nlohmann::json(w.focused || gtk_window_is_active(w.window));
  if (what == "is_visible") return nlohmann::json(bool(gtk_widget_get_visible(widget)));
  if (what == "is_decorated") return nlohmann::json(bool(gtk_window_get_decorated(w.window)));
  // GTK 3 has one resizable flag and no separate ones for maximizing or minimizing, so the three
  // questions share an answer.
  if (what == "is_resizable" || what == "is_maximizable" || what == "is_minimizable") {
    return nlohmann::json(bool(gtk_window_get_resizable(w.window)));
  }
  if (what == "is_closable") return nlohmann::json(bool(gtk_window_get_deletable(w.window)));
  if (what == "is_enabled") return nlohmann::json(bool(gtk_widget_get_sensitive(widget)));
  if (what == "scale_factor") return nlohmann::json(double(scale));
  if (what == "theme") {
    // g_object_get writes a whole gboolean through this pointer, so the variable must not become a
    // C++ bool, which is smaller.
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return nlohmann::json(dark ? "dark" : "light");
  }
  if (what == "current_monitor") {
    return monitor_json(gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr);
  }
  if (what == "primary_monitor") return monitor_json(gdk_display_get_primary_monitor(display));
  if (what == "available_monitors") {
    // Starting from an explicit array makes a display without monitors answer [] and not null.
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    }
    return list;
  }
  if (what == "cursor_position") {
    GdkSeat* seat = gdk_display_get_default_seat(display);
    // A display may have no seat, and a seat no pointer; the position then stays 0,0.
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
    return point_json(x * scale, y * scale);
  }
  return make_error("unknown window property `" + std::string(what) + "`");
}

}  // namespace

// Runs describe_on_main on the main thread and waits for its answer. The closure captures locals
// by reference, so it must have finished before run_on_main_sync returns. The copied impl pointer
// keeps the WindowImpl alive meanwhile, though not its GTK window.
Result<nlohmann::json> WebviewWindow::describe(std::string_view what) const {
  std::optional<Result<nlohmann::json>> out;
  auto impl = impl_;
  std::string key(what);
  Status ran = run_on_main_sync([&] {
    // Tested inside the closure because the window can be closed before the main thread gets to
    // it.
    if (impl->window == nullptr) {
      out.emplace(make_error("window `" + impl->label + "` is gone"));
    } else {
      out.emplace(describe_on_main(*impl, key));
    }
  });
  // When the closure could not be run, out is still empty and must not be dereferenced.
  if (!ran) return ran.error();
  return std::move(*out);
}

namespace {

Error unsupported(const std::string& plugin, const std::string& command) {
  return make_error("plugin:" + plugin + "|" + command + " is not supported on this platform");
}

// The window named by the "label" argument, else (absent, null or empty)
// the calling one; nothing with the reader's failure.
Result<std::shared_ptr<WindowImpl>> target_window(AppImpl& app, const Invoke& call) {
  auto label = ArgReader(call.body, call.command).optional_string("label");
  if (!label) return label.error();
  // The first star opens the Result, the second the optional. The pointer found may be null, so
  // callers test the Result for a bad argument and then the pointer for an unknown label.
  return app.find(label->value_or("").empty() ? call.webview_label : **label);
}

// The event name is read before the command is looked at, so an unknown command without one fails
// on the missing argument, not as unsupported. The lock is taken only around the listener tables
// and is not held by this function while it emits.
Result<nlohmann::json> serve_event(AppImpl& app, const std::string& command, const Invoke& call) {
  ArgReader args(call.body, call.command);
  auto event = args.required_string("event");
  if (!event) return event.error();
  if (command == "listen") {
    std::lock_guard<std::mutex> lock(app.mu);
    // One counter serves all pages, so an id is not reused by another page. The counter and the
    // table change under the same lock.
    uint64_t id = app.next_listener_id++;
    app.page_listeners[call.webview_label][*event].insert(id);
    return nlohmann::json(id);
  }
  if (command == "unlisten") {
    auto id = args.required_u64("eventId");
    if (!id) return id.error();
    std::lock_guard<std::mutex> lock(app.mu);
    // Lookups use find, because operator[] would create entries for pages or events that never
    // listened. Removing an unknown id is not an error and still answers null.
    auto page = app.page_listeners.find(call.webview_label);
    if (page != app.page_listeners.end()) {
      auto ev = page->second.find(*event);
      if (ev != page->second.end()) ev->second.erase(*id);
    }
    return nlohmann::json(nullptr);
  }
  auto given = args.optional_value("payload");
  if (!given) return given.error();
  // The outer value says the argument could be read, the inner one whether it was there; an absent
  // payload is sent as null.
  nlohmann::json payload = *given ? **given : nlohmann::json(nullptr);
  if (command == "emit") {
    app.emit_on_main(*event, payload, "", true);
    return nlohmann::json(nullptr);
  }
  if (command == "emit_to") {
    // A label, or a target object that may carry one.
    auto given_target = args.optional_value("target");
    if (!given_target) return given_target.error();
    if (!*given_target) return args.missing("target");
    const nlohmann::json& t = **given_target;
    std::string target;
    if (t.is_string()) {
      target = t.get<std::string>();
    } else if (t.is_object()) {
      auto it = t.find("label");
      // An object without a label, or with a null one, leaves target empty and is refused below; a
      // label of another type is reported as a wrong type.
      if (it != t.end() && !it->is_null()) {
        if (!it->is_string()) return args.wrong_type("target", *it, "a string");
        target = it->get<std::string>();
      }
    } else {
      return args.wrong_type("target", t, "a string or a target object");
    }
    if (target.empty()) return make_error("expected a target label");
    app.emit_on_main(*event, payload, target, false);
    return nlohmann::json(nullptr);
  }
  return unsupported("event", command);
}

Result<nlohmann::json> serve_app(AppImpl& app, const std::string& command) {
  const GeneratedContext& c = app.context;
  if (command == "name") return nlohmann::json(c.config.product_name.value_or(c.package.name));
  // The configured version wins and is passed on as written. Otherwise the package version is
  // spelled out in SemVer form: 1.2.3 with pre "beta.1" and build "5" gives 1.2.3-beta.1+5.
  if (command == "version") {
    if (c.config.version) return nlohmann::json(*c.config.version);
    const SemVer& v = c.package.version;
    std::string text = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    if (!v.pre.empty()) text += "-" + v.pre;
    if (!v.build.empty()) text += "+" + v.build;
    return nlohmann::json(text);
  }
  if (command == "identifier") return nlohmann::json(c.config.identifier);
  if (command == "shell_version") return nlohmann::json(kShellVersion);
  if (command == "bundle_type") return nlohmann::json(nullptr);  // not started from a bundle
  if (command == "supports_multiple_windows") return nlohmann::json(true);
  return unsupported("app", command);
}

// Listing the windows needs no target, so it comes before the label is resolved; the commands
// after it fail when the target window is unknown or already closed.
Result<nlohmann::json> serve_window(AppImpl& app, const std::string& command, const Invoke& call) {
  if (command == "get_all_windows") {
    nlohmann::json labels = nlohmann::json::array();
    std::lock_guard<std::mutex> lock(app.mu);
    for (auto& [label, w] : app.windows) labels.push_back(label);
    return labels;
  }
  auto target = target_window(app, call);
  if (!target) return target.error();
  const std::shared_ptr<WindowImpl>& w = *target;
  if (!w || w->window == nullptr) return make_error("window not found");
  if (command == "internal_toggle_maximize") {
    // A window that cannot be resized is left as it is, and the page still gets null, not an
    // error.
    if (gtk_window_get_resizable(w->window)) {
      if (gtk_window_is_maximized(w->window)) {
        gtk_window_unmaximize(w->window);
      } else {
        gtk_window_maximize(w->window);
      }
    }
    return nlohmann::json(nullptr);
  }
  // The names the window plugin lets through to describe_on_main. That function also knows
  // webview_size and webview_position, which are served by the webview plugin and are unsupported
  // here. A new getter has to be added in both places to be reachable.
  static const char* const kGetters[] = {
      "title", "inner_size", "outer_size", "inner_position", "outer_position", "is_maximized", "is_fullscreen",
      "is_minimized", "is_always_on_top", "is_focused", "is_visible", "is_decorated", "is_resizable",
      "is_maximizable", "is_minimizable", "is_closable", "is_enabled", "scale_factor", "theme", "current_monitor",
      "primary_monitor", "available_monitors", "cursor_position"};
  for (const char* g : kGetters) {
    if (command == g) return describe_on_main(*w, command);
  }
  return unsupported("window", command);
}

Result<nlohmann::json> serve_webview(AppImpl& app, const std::string& command, const Invoke& call) {
  if (command == "get_all_webviews") {
    nlohmann::json list = nlohmann::json::array();
    std::lock_guard<std::mutex> lock(app.mu);
    // A webview carries the label of its window, so both members hold the same text.
    for (auto& [label, w] : app.windows) list.push_back({{"label", label}, {"windowLabel", label}});
    return list;
  }
  if (command == "webview_size" || command == "webview_position") {
    auto target = target_window(app, call);
    if (!target) return target.error();
    const std::shared_ptr<WindowImpl>& w = *target;
    if (!w || w->window == nullptr) return make_error("webview not found");
    return describe_on_main(*w, command);
  }
  return unsupported("webview", command);
}

Result<nlohmann::json> serve_path(AppImpl& app, const std::string& command, const Invoke& call) {
  ArgReader args(call.body, call.command);
  if (command == "join" || command == "resolve") {
    auto parts = args.required_strings("paths");
    if (!parts) return parts.error();
    return nlohmann::json(command == "join" ? path_join(*parts) : path_resolve(*parts));
  }
  if (command == "resolve_directory") {
    auto directory = args.required_u64("directory");
    if (!directory) return directory.error();
    auto sub = args.optional_string("path");
    if (!sub) return sub.error();
    // Checked before the narrowing to int: 4294967297 would typically wrap to 1 and pick the audio
    // directory.
    if (*directory > uint64_t(INT_MAX)) return make_error("unknown base directory " + std::to_string(*directory));
    auto r = path_resolve_directory(int(*directory), app.context.config.identifier, sub->value_or(""));
    if (!r) return r.error();
    return nlohmann::json(*r);
  }
  // The remaining commands all take a path, so an unknown command without one fails here first.
  auto path = args.required_string("path");
  if (!path) return path.error();
  if (command == "normalize") return nlohmann::json(path_normalize(*path));
  if (command == "dirname") return nlohmann::json(path_dirname(*path));
  if (command == "basename") {
    auto ext = args.optional_string("ext");
    if (!ext) return ext.error();
    return nlohmann::json(path_basename(*path, ext->value_or("")));
  }
  if (command == "is_absolute") return nlohmann::json(path_is_absolute(*path));
  if (command == "extname") {
    auto r = path_extname(*path);
    if (!r) return r.error();
    return nlohmann::json(*r);
  }
  return unsupported("path", command);
}

}  // namespace

// The handlers take the call by const reference, which leaves its resolver usable at the end. Each
// call is settled exactly once, by resolve or by reject, so a handler must return its outcome and
// not touch the resolver itself.
void serve_plugin(AppImpl& app, const std::string& plugin, const std::string& command, Invoke&& call) {
  Result<nlohmann::json> out = make_error("");
  if (plugin == "event") {
    out = serve_event(app, command, call);
  } else if (plugin == "app") {
    out = serve_app(app, command);
  } else if (plugin == "window") {
    out = serve_window(app, command, call);
  } else if (plugin == "webview") {
    out = serve_webview(app, command, call);
  } else if (plugin == "path") {
    out = serve_path(app, command, call);
  } else {
    out = unsupported(plugin, command);
  }
  if (out) {
    call.resolver.resolve(*out);
  } else {
    call.resolver.reject(out.error().message);
  }
}

}  // namespace ovp
