// File: scheme_handoff_gtk.cc
// Another application's scheme: the navigation is dropped and the user is
// asked, in a GTK dialog naming the scheme's default application, whether
// to open the address there.
#include "platform/shell/scheme_handoff.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "platform/shell/shell_internal.h"

namespace ovp {
namespace {

// The dialog a window shows now, so that a page cannot pile them up.
constexpr char kDialogKey[] = "ov-handoff-dialog";
// The longest address the dialog shows, in characters.
constexpr glong kShownChars = 300;

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  const char* uri = static_cast<const char*>(data);
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
  if (response == GTK_RESPONSE_ACCEPT) {
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(parent, uri, gtk_get_current_event_time(), &error)) {
      std::fprintf(stderr, "could not open %s: %s\n", uri, error->message);
      g_error_free(error);
    }
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_dialog_destroy(GtkWidget* dialog, gpointer parent) {
  if (g_object_get_data(G_OBJECT(parent), kDialogKey) == dialog) {
    g_object_set_data(G_OBJECT(parent), kDialogKey, nullptr);
  }
}

void ask_to_open(WebKitWebView* view, const char* uri) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (!GTK_IS_WINDOW(top) || !gtk_widget_is_toplevel(top)) return;  // not shown yet: nobody to ask
  GtkWindow* parent = GTK_WINDOW(top);
  if (g_object_get_data(G_OBJECT(parent), kDialogKey) != nullptr) return;  // one question at a time

  char* scheme = g_uri_parse_scheme(uri);
  GAppInfo* app = scheme != nullptr ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr;
  if (app == nullptr) {
    std::fprintf(stderr, "no application opens %s: addresses\n", scheme != nullptr ? scheme : "(none)");
    g_free(scheme);
    return;
  }
  g_free(scheme);

  gchar* shown = g_utf8_make_valid(uri, -1);
  if (g_utf8_strlen(shown, -1) > kShownChars) {
    gchar* head = g_utf8_substring(shown, 0, kShownChars);
    g_free(shown);
    shown = g_strconcat(head, "…", nullptr);
    g_free(head);
  }
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "Open this link with %s?",
                                             g_app_info_get_display_name(app));
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", shown);
  g_free(shown);
  g_object_unref(app);
  gtk_window_set_title(GTK_WINDOW(dialog), "Open link");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  // A page may start this while the user types: Enter must not open it.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  g_object_set_data(G_OBJECT(parent), kDialogKey, dialog);
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), g_strdup(uri),
                        [](gpointer data, GClosure*) { g_free(data); }, GConnectFlags(0));
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_dialog_destroy), parent);
  gtk_widget_show(dialog);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri == nullptr || loads_in_webview(uri)) return FALSE;  // WebKit's own decision
  webkit_policy_decision_ignore(decision);
  ask_to_open(view, uri);
  return TRUE;
}

}  // namespace

bool loads_in_webview(const char* uri) {
  const char* scheme = g_uri_peek_scheme(uri);  // lower case, interned
  if (scheme == nullptr) return false;
  for (const char* own : {"http", "https", "about", "blob", "data", "file", kAssetScheme, kIpcScheme}) {
    if (g_str_equal(scheme, own)) return true;
  }
  return false;
}

void enable_scheme_handoff(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace ovp
