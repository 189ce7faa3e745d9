/* File: bare_webkit.c
 * The yardstick for the start-up benchmark: the least a GTK + WebKitGTK
 * program does to open one page in a maximized window. Accepts the test
 * server certificate for 127.0.0.1 when given as the second argument. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static void on_destroy(GtkWidget* widget, gpointer data) {
  (void)widget;
  (void)data;
  gtk_main_quit();
}

int main(int argc, char** argv) {
  if (argc < 2) {
    g_printerr("usage: bare_webkit URL [SERVER_CERT]\n");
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
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_window_maximize(GTK_WINDOW(window));
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
