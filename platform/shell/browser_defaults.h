// File: browser_defaults.h
// What a browser's webview does on its own, added to every window of the
// shell on GTK: the browser keys with a find bar, and popup windows for a
// page's new-window requests. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace ovp {

// Binds the browser keys of `view` on `window` (F5 / Ctrl+R reload, Ctrl+P
// print, Ctrl+F find with F3 / Shift+F3 and Esc, Ctrl+Plus / Ctrl+Minus /
// Ctrl+0 zoom); a key the page handles itself never reaches them. Returns
// the widget to put into `window` in place of `view`: the view under its
// find bar. The bindings live as long as `window`.
GtkWidget* add_browser_keys(GtkWindow* window, WebKitWebView* view);

// New-window requests of `view` (window.open, a link with a target) open a
// popup: a plain window outside the program's windows. It has no label, so
// the command channel refuses its calls; WebKitGTK still runs the opener's
// page scripts in it.
void enable_popups(WebKitWebView* view);

}  // namespace ovp
