// The yardstick of the start-up benchmark: a plain GTK window holding one WebKitGTK view that
// loads a page from disk, with nothing else in the process (no JUCE, no engines, no bridge).
// Usage: halvorin-bare-webview <page.html> <width> <height> [--cpu-rendering]
// (--cpu-rendering turns WebKit's hardware acceleration off, as the program's own view does.)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: %s <page.html> <width> <height> [--cpu-rendering]\n", argv[0]);
        return 2;
    }

    gdk_set_allowed_backends ("x11");
    gtk_init (&argc, &argv);

    auto* window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size (GTK_WINDOW (window), std::atoi (argv[2]), std::atoi (argv[3]));
    gtk_window_set_position (GTK_WINDOW (window), GTK_WIN_POS_CENTER);
    g_signal_connect (window, "destroy", G_CALLBACK (gtk_main_quit), nullptr);

    // Ephemeral, as the program's own view is: no caches or storage written to disk.
    auto* context = webkit_web_context_new_ephemeral();
    auto* view = WEBKIT_WEB_VIEW (webkit_web_view_new_with_context (context));
    // The page's module scripts come from the same folder on disk.
    auto* settings = webkit_web_view_get_settings (view);
    webkit_settings_set_allow_file_access_from_file_urls (settings, TRUE);
    webkit_settings_set_allow_universal_access_from_file_urls (settings, TRUE);
    if (argc >= 5 && std::strcmp (argv[4], "--cpu-rendering") == 0)
        webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_container_add (GTK_CONTAINER (window), GTK_WIDGET (view));

    auto* uri = g_filename_to_uri (argv[1], nullptr, nullptr);
    if (uri == nullptr)
    {
        std::fprintf (stderr, "not an absolute path: %s\n", argv[1]);
        return 2;
    }
    webkit_web_view_load_uri (view, uri);
    g_free (uri);

    gtk_widget_show_all (window);
    gtk_main();
    return 0;
}
