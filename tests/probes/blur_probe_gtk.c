/* The blur probe of GTK 2 and GTK 3 (see blur_probe.h), one source built
 * against each. GTK 2's glass comes from the theme engine rgba-glass, its
 * RGBA colormap from the module; with --own-rgba first, the window takes
 * the RGBA colormap itself, as GTK 2 gives it to tooltips in every program
 * on a composited screen. GTK 3's glass comes from the module and the
 * stylesheet. */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "blur_probe.h"

static gboolean
composited (void)
{
  return gdk_screen_is_composited (gdk_screen_get_default ());
}

static void
on_composited_changed (GdkScreen *screen, gpointer data)
{
  (void) screen;
  (void) data;
  composited_changed ();
}

static GtkWidget *window;

#if GTK_CHECK_VERSION(3, 0, 0)
static void
resize (int width, int height)
{
  gtk_window_resize (GTK_WINDOW (window), width, height);
}

static int
width (void)
{
  int w;
  gtk_window_get_size (GTK_WINDOW (window), &w, NULL);
  return w;
}

static void
show (gboolean shown)
{
  gtk_widget_set_visible (window, shown);
}
#endif

int
main (int argc, char **argv)
{
  gtk_init (&argc, &argv);
  window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size (GTK_WINDOW (window), 200, 100);
#if !GTK_CHECK_VERSION(3, 0, 0)
  if (argc > 1 && strcmp (argv[1], "--own-rgba") == 0)
    {
      GdkColormap *rgba = gdk_screen_get_rgba_colormap (gdk_screen_get_default ());
      if (rgba != NULL)
        gtk_widget_set_colormap (window, rgba);
      argc--;
      argv++;
    }
#endif
  gtk_widget_show (window);
  g_signal_connect (gdk_screen_get_default (), "composited-changed",
                    G_CALLBACK (on_composited_changed), NULL);
#if GTK_CHECK_VERSION(3, 0, 0)
  if (!GDK_IS_X11_DISPLAY (gdk_display_get_default ()))
    {
      run_wayland (argc, argv, resize, width, show);
      gtk_widget_destroy (window);
      return 0;
    }
#endif
  GdkWindow *gdk_window = gtk_widget_get_window (window);
  run_steps (GDK_WINDOW_XDISPLAY (gdk_window), GDK_WINDOW_XID (gdk_window), composited, argc, argv);
  gtk_widget_destroy (window);
  return 0;
}
