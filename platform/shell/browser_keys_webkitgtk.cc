// File: browser_keys_webkitgtk.cc
// The browser keys of a webview window: reload, print, find with a small
// find bar over the page, and zoom through the engine's zoom level.
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <iterator>

#include "platform/shell/browser_defaults.h"

namespace ovp {
namespace {

// The zoom steps of the platform's browser, 25 % to 500 %.
constexpr double kZoomLevels[] = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                  1.25, 1.5,  1.75, 2.0, 2.5,  3.0, 4.0, 5.0};

constexpr guint kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

// One window's bindings; owned by the window (freed when it is finalised).
// The widgets are the window's own and live as long as it.
struct BrowserKeys {
  GtkWindow* window;
  WebKitWebView* view;
  GtkSearchBar* bar;
  GtkEntry* entry;
};

BrowserKeys* keys_of(gpointer data) { return static_cast<BrowserKeys*>(data); }

bool find_bar_open(const BrowserKeys& k) { return gtk_search_bar_get_search_mode(k.bar); }

void zoom_by(WebKitWebView* view, int direction) {
  const double now = webkit_web_view_get_zoom_level(view);
  double next = now;
  if (direction > 0) {
    for (double z : kZoomLevels) {
      if (z > now + 0.001) {
        next = z;
        break;
      }
    }
  } else {
    for (auto it = std::rbegin(kZoomLevels); it != std::rend(kZoomLevels); ++it) {
      if (*it < now - 0.001) {
        next = *it;
        break;
      }
    }
  }
  webkit_web_view_set_zoom_level(view, next);
}

// Starts a search for the entry's text, or steps through the matches of
// the one already shown.
void find(BrowserKeys& k, bool backwards) {
  WebKitFindController* finder = webkit_web_view_get_find_controller(k.view);
  const char* text = gtk_entry_get_text(k.entry);
  if (text[0] == '\0') {
    webkit_find_controller_search_finish(finder);
    return;
  }
  const char* shown = webkit_find_controller_get_search_text(finder);
  if (shown == nullptr || std::strcmp(shown, text) != 0) {
    guint options = kFindOptions | (backwards ? WEBKIT_FIND_OPTIONS_BACKWARDS : 0);
    webkit_find_controller_search(finder, text, options, G_MAXUINT);
  } else if (backwards) {
    webkit_find_controller_search_previous(finder);
  } else {
    webkit_find_controller_search_next(finder);
  }
}

void open_find_bar(BrowserKeys& k) {
  gtk_search_bar_set_search_mode(k.bar, TRUE);
  gtk_widget_grab_focus(GTK_WIDGET(k.entry));  // selects the text, so typing replaces it
}

void on_search_changed(GtkSearchEntry*, gpointer data) {
  BrowserKeys& k = *keys_of(data);
  WebKitFindController* finder = webkit_web_view_get_find_controller(k.view);
  const char* text = gtk_entry_get_text(k.entry);
  if (text[0] == '\0') {
    webkit_find_controller_search_finish(finder);
  } else {
    webkit_find_controller_search(finder, text, kFindOptions, G_MAXUINT);
  }
}

void on_next_match(GtkWidget*, gpointer data) { find(*keys_of(data), false); }
void on_previous_match(GtkWidget*, gpointer data) { find(*keys_of(data), true); }
void on_stop_search(GtkSearchEntry*, gpointer data) { gtk_search_bar_set_search_mode(keys_of(data)->bar, FALSE); }

// However the bar closes (Esc, its close button), the marks go and the
// page has the keyboard again.
void on_search_mode(GObject*, GParamSpec*, gpointer data) {
  BrowserKeys& k = *keys_of(data);
  if (find_bar_open(k)) return;
  webkit_find_controller_search_finish(webkit_web_view_get_find_controller(k.view));
  gtk_widget_grab_focus(GTK_WIDGET(k.view));
}

// The print dialog runs its own loop; it starts from the main loop rather
// than inside the engine's key delivery.
gboolean print_later(gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(top) && gtk_widget_get_realized(top)) {
    WebKitPrintOperation* print = webkit_print_operation_new(view);
    webkit_print_operation_run_dialog(print, GTK_WINDOW(top));
    g_object_unref(print);
  }
  return G_SOURCE_REMOVE;
}

// Runs after the page has had the key: WebKit hands a key back to the
// window only when the page did not handle it (no preventDefault, no
// editing command), so page keyboard input is never taken.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  BrowserKeys& k = *keys_of(data);
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  const guint key = gdk_keyval_to_lower(event->keyval);
  const bool ctrl = mods == GDK_CONTROL_MASK;
  // "+" is a shifted key on most layouts.
  const bool ctrl_any_shift = (mods & ~guint(GDK_SHIFT_MASK)) == GDK_CONTROL_MASK;

  if ((key == GDK_KEY_F5 && mods == 0) || (ctrl && key == GDK_KEY_r)) {
    webkit_web_view_reload(k.view);
  } else if (ctrl && key == GDK_KEY_p) {
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, print_later, g_object_ref(k.view), g_object_unref);
  } else if (ctrl && key == GDK_KEY_f) {
    open_find_bar(k);
  } else if (key == GDK_KEY_F3 && (mods == 0 || mods == GDK_SHIFT_MASK)) {
    if (!find_bar_open(k) || gtk_entry_get_text_length(k.entry) == 0) {
      open_find_bar(k);
    } else {
      find(k, mods == GDK_SHIFT_MASK);
    }
  } else if (key == GDK_KEY_Escape && mods == 0 && find_bar_open(k)) {
    gtk_search_bar_set_search_mode(k.bar, FALSE);
  } else if (ctrl_any_shift && (key == GDK_KEY_plus || key == GDK_KEY_equal || key == GDK_KEY_KP_Add)) {
    zoom_by(k.view, +1);
  } else if (ctrl_any_shift && (key == GDK_KEY_minus || key == GDK_KEY_underscore || key == GDK_KEY_KP_Subtract)) {
    zoom_by(k.view, -1);
  } else if (ctrl && (key == GDK_KEY_0 || key == GDK_KEY_KP_0)) {
    webkit_web_view_set_zoom_level(k.view, 1.0);
  } else {
    return FALSE;
  }
  return TRUE;
}

void free_keys(gpointer data) { delete keys_of(data); }

}  // namespace

GtkWidget* add_browser_keys(GtkWindow* window, WebKitWebView* view) {
  GtkWidget* entry = gtk_search_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 28);
  GtkWidget* bar = gtk_search_bar_new();
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar), GTK_ENTRY(entry));
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar), TRUE);
  gtk_container_add(GTK_CONTAINER(bar), entry);
  // Over the page's top right corner, so the page keeps its size.
  gtk_widget_set_halign(bar, GTK_ALIGN_END);
  gtk_widget_set_valign(bar, GTK_ALIGN_START);

  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bar);
  gtk_widget_show(entry);
  gtk_widget_show(bar);
  gtk_widget_show(overlay);

  auto* keys = new BrowserKeys{window, view, GTK_SEARCH_BAR(bar), GTK_ENTRY(entry)};
  g_object_set_data_full(G_OBJECT(window), "ov-browser-keys", keys, free_keys);
  g_signal_connect(entry, "search-changed", G_CALLBACK(on_search_changed), keys);
  g_signal_connect(entry, "activate", G_CALLBACK(on_next_match), keys);
  g_signal_connect(entry, "next-match", G_CALLBACK(on_next_match), keys);
  g_signal_connect(entry, "previous-match", G_CALLBACK(on_previous_match), keys);
  g_signal_connect(entry, "stop-search", G_CALLBACK(on_stop_search), keys);
  g_signal_connect(bar, "notify::search-mode-enabled", G_CALLBACK(on_search_mode), keys);
  g_signal_connect_after(window, "key-press-event", G_CALLBACK(on_key_press), keys);
  return overlay;
}

}  // namespace ovp
