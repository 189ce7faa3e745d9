/* File: bare_channel.c
 * The yardstick for the channel benchmark: WebKitGTK's script-message
 * channel alone. A handler "ovbench" answers each message at once with
 * null; the page times its own calls. Accepts the test server certificate
 * for 127.0.0.1 when given as the second argument. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  (void)manager;
  (void)value;
  (void)data;
  JSCContext* context = jsc_value_get_context(value);
  JSCValue* answer = jsc_value_new_null(context);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

static void on_destroy(GtkWidget* widget, gpointer data) {
  (void)widget;
  (void)data;
  gtk_main_quit();
}

int main(int argc, char** argv) {
  if (argc < 2) {
    g_printerr("usage: bare_channel URL [SERVER_CERT]\n");
    return 2;
  }
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  if (argc > 2) {
    GError* error = NULL;
    GTlsCertificate* cert = g_tls_certificate_new_from_file(argv[2], &error);
    if (cert) {
      webkit_web_context_allow_tls_certificate_for_host(context, cert, "127.0.0.1");
      g_object_unref(cert);
    } else {
      g_clear_error(&error);
    }
  }
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  g_signal_connect(manager, "script-message-with-reply-received::ovbench", G_CALLBACK(on_message), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "ovbench", NULL);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            manager, NULL));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
