// File: popup_webkitgtk.cc
// Popups: a page's new-window request gets a plain window of its own, as a
// browser's webview gives it. The popup is a related view of its opener (one
// web process, session and cookies, a WindowProxy for the opener) but no
// window of the program: it has no label, so the command channel refuses
// whatever it sends like a call from an unknown webview, and no event of the
// program reaches it. WebKitGTK (2.50) builds the popup's page from the
// opener's configuration, scripts included, whatever script set the new
// view is given: the page scripts do run in it, and only the label check
// keeps it out. Like any window it hands other applications' addresses to
// the desktop, takes the browser keys and opens popups of its own.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/shell/browser_defaults.h"
#include "platform/shell/scheme_handoff.h"

namespace ovp {
namespace {

// The inner size of a popup whose request names none.
constexpr int kPopupWidth = 800;
constexpr int kPopupHeight = 600;

// Set on a popup once a window holds it; until then the shell holds the
// popup's only reference (taken in on_create).
constexpr char kShownKey[] = "ov-popup-shown";
constexpr char kIconKey[] = "ov-popup-icon";

void on_title(WebKitWebView* view, GParamSpec*, gpointer window) {
  const gchar* title = webkit_web_view_get_title(view);
  gtk_window_set_title(GTK_WINDOW(window), title != nullptr ? title : "");
}

void on_ready_to_show(WebKitWebView* view, gpointer) {
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), geometry.width > 0 ? geometry.width : kPopupWidth,
                              geometry.height > 0 ? geometry.height : kPopupHeight);
  if (geometry.x != 0 || geometry.y != 0) gtk_window_move(GTK_WINDOW(window), geometry.x, geometry.y);
  if (auto* icon = static_cast<GdkPixbuf*>(g_object_get_data(G_OBJECT(view), kIconKey))) {
    gtk_window_set_icon(GTK_WINDOW(window), icon);
  }
  gtk_container_add(GTK_CONTAINER(window), add_browser_keys(GTK_WINDOW(window), view));
  g_object_set_data(G_OBJECT(view), kShownKey, GINT_TO_POINTER(1));
  g_object_unref(view);  // the window holds it now
  g_signal_connect_object(view, "notify::title", G_CALLBACK(on_title), window, GConnectFlags(0));
  on_title(view, nullptr, window);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_show(window);
}

// The page called window.close(); the user's close needs nothing here.
void on_close(WebKitWebView* view, gpointer) {
  if (g_object_get_data(G_OBJECT(view), kShownKey) != nullptr) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(top)) gtk_widget_destroy(top);
    return;
  }
  // Closed before it was shown: nothing else holds it.
  g_object_set_data(G_OBJECT(view), kShownKey, GINT_TO_POINTER(1));
  gtk_widget_destroy(GTK_WIDGET(view));
  g_object_unref(view);
}

GtkWidget* on_create(WebKitWebView* opener, WebKitNavigationAction*, gpointer) {
  auto* popup = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener));
  g_object_ref_sink(popup);  // released in on_ready_to_show or on_close
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(opener));
  if (GTK_IS_WINDOW(top)) {
    if (GdkPixbuf* icon = gtk_window_get_icon(GTK_WINDOW(top))) {
      g_object_set_data_full(G_OBJECT(popup), kIconKey, g_object_ref(icon), g_object_unref);
    }
  }
  g_signal_connect(popup, "ready-to-show", G_CALLBACK(on_ready_to_show), nullptr);
  g_signal_connect(popup, "close", G_CALLBACK(on_close), nullptr);
  enable_scheme_handoff(popup);
  enable_popups(popup);
  return GTK_WIDGET(popup);
}

}  // namespace

void enable_popups(WebKitWebView* view) {
  // The platform's webview has no popup blocker: a script may open a
  // window without a click.
  webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view), TRUE);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace ovp
