/* The blur probe of GTK 4 (see blur_probe.h): its glass comes from the
 * module and the stylesheet. */
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include "blur_probe.h"

/* GTK 4.18 deprecates its X11 back end's API, which X11 sessions still run on. */
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

static gboolean
composited (void)
{
  /* Counts the display as composited only when it also has an RGBA visual, so composited=yes needs
     both. */
  GdkDisplay *display = gdk_display_get_default ();
  return gdk_display_is_composited (display) && gdk_display_is_rgba (display);
}

/* Connected to notify::composited, hence the GParamSpec; composited_changed only queues the print
   on idle, so handlers connected after the probe's still run first. */
static void
on_composited_changed (GdkDisplay *display, GParamSpec *pspec, gpointer data)
{
  (void) display;
  (void) pspec;
  (void) data;
  composited_changed ();
}

static GtkWidget *window;

/* GTK 4 has no gtk_window_resize; run_wayland then polls width() until the new default size shows
   in the allocation. */
static void
resize (int width, int height)
{
  gtk_window_set_default_size (GTK_WINDOW (window), width, height);
}

static int
width (void)
{
  return gtk_widget_get_width (window);
}

static void
show (gboolean shown)
{
  gtk_widget_set_visible (window, shown);
}

int
main (int argc, char **argv)
{
  /* The program name becomes the base name of argv[0], set before gtk_init runs. */
  gchar *name = g_path_get_basename (argv[0]);
  g_set_prgname (name);
  g_free (name);
  gtk_init ();
  window = gtk_window_new ();
  gtk_window_set_default_size (GTK_WINDOW (window), 200, 100);
  gtk_window_present (GTK_WINDOW (window));
  GdkDisplay *display = gdk_display_get_default ();
  g_signal_connect (display, "notify::composited", G_CALLBACK (on_composited_changed), NULL);
  if (!GDK_IS_X11_DISPLAY (display))
    {
      run_wayland (argc, argv, resize, width, show);
      gtk_window_destroy (GTK_WINDOW (window));
      return 0;
    }
  /* On X11 the window's surface gives the XID whose blur property run_steps reads and changes. */
  GdkSurface *surface = gtk_native_get_surface (GTK_NATIVE (window));
  run_steps (gdk_x11_display_get_xdisplay (display), gdk_x11_surface_get_xid (surface), composited,
             argc, argv);
  gtk_window_destroy (GTK_WINDOW (window));
  return 0;
}

G_GNUC_END_IGNORE_DEPRECATIONS
