/* The blur probe of GTK 3 (see blur_probe.h): its glass comes from the
 * module and the stylesheet. */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "blur_probe.h"

/* Handed to run_steps as its test of whether the default screen is composited at that moment. */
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

int
main (int argc, char **argv)
{
  gtk_init (&argc, &argv);
  GtkWidget *window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size (GTK_WINDOW (window), 200, 100);
  gtk_widget_show (window);
  /* Connected only after the window is shown; each change in the screen's compositing is passed on
     to composited_changed. */
  g_signal_connect (gdk_screen_get_default (), "composited-changed",
                    G_CALLBACK (on_composited_changed), NULL);
  /* Any display other than X11 takes the Wayland path, since there is no X window to hand over. */
  if (!GDK_IS_X11_DISPLAY (gdk_display_get_default ()))
    {
      run_wayland ();
      gtk_widget_destroy (window);
      return 0;
    }
  GdkWindow *gdk_window = gtk_widget_get_window (window);
  run_steps (GDK_WINDOW_XDISPLAY (gdk_window), GDK_WINDOW_XID (gdk_window), composited, argc, argv);
  gtk_widget_destroy (window);
  return 0;
}
