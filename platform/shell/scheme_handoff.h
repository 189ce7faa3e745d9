// File: scheme_handoff.h
// Addresses of another application's scheme (mailto:, tel:, ...): a webview
// never loads them; the user is asked whether the desktop's handler of the
// scheme may open the address, as a browser's webview does. Main thread only.
#pragma once

#include <webkit2/webkit2.h>

namespace ovp {

// True when the webview loads `uri` itself: http, https, the engine's own
// schemes (about, blob, data, file) and the shell's (the asset and command
// schemes). False for every other scheme and for text that has none.
bool loads_in_webview(const char* uri);

// Navigations of `view` (its frames and its new-window requests) to an
// address that does not load in a webview are dropped, and the user is
// asked in a small dialog on the view's window whether to open it with the
// scheme's application. The page stays as it is either way.
void enable_scheme_handoff(WebKitWebView* view);

}  // namespace ovp
