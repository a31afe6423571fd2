/* A small GTK 2 program that reports which colormaps its modules left it with.
 *
 * After gtk_init, which loads and runs the modules named by GTK_MODULES,
 * GTK2_MODULES or --gtk-module, it takes the options of probe_options.h
 * (--load leaves the module open) and one of its own:
 *   --style        also print the type of the window's style, which names
 *                  the theme engine that draws it, and the opacities in
 *                  force when the style has them (rgba-glass's)
 * and prints:
 *   args=<the arguments left after GTK's and its own>
 *   widget=<depth of a new window's colormap> default=<depth of the default
 *   colormap> default-is-rgba=<yes|no> window=<depth of the realised window>
 *   [style=<type name of the window's style>]
 *   [opacity=<o> menu-opacity=<m> bar-opacity=<b> view-opacity=<v>]
 */
#include <stdio.h>
#include <string.h>

#include <gtk/gtk.h>

#include "probe_options.h"

static int
colormap_depth (GdkColormap *colormap)
{
  return colormap != NULL ? gdk_visual_get_depth (gdk_colormap_get_visual (colormap)) : 0;
}

static gboolean style;

static gboolean
own_option (const char *arg)
{
  if (strcmp (arg, "--style") != 0)
    return FALSE;
  style = TRUE;
  return TRUE;
}

int
main (int argc, char **argv)
{
  gtk_init (&argc, &argv);

  if (take_options (&argc, &argv, FALSE, own_option) == 0)
    return 1;

  GtkWidget *window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
  gtk_widget_realize (window);

  GdkColormap *fallback = gtk_widget_get_default_colormap ();
  GdkColormap *rgba = gdk_screen_get_rgba_colormap (gdk_screen_get_default ());
  printf ("widget=%d default=%d default-is-rgba=%s window=%d\n",
          colormap_depth (gtk_widget_get_colormap (window)), colormap_depth (fallback),
          rgba != NULL && fallback == rgba ? "yes" : "no",
          gdk_drawable_get_depth (GDK_DRAWABLE (gtk_widget_get_window (window))));
  if (style)
    {
      GtkStyle *window_style = gtk_widget_get_style (window);
      printf ("style=%s\n", G_OBJECT_TYPE_NAME (window_style));
      if (g_object_class_find_property (G_OBJECT_GET_CLASS (window_style), "opacity") != NULL)
        {
          double opacity, menu, bar, view;
          g_object_get (window_style, "opacity", &opacity, "menu-opacity", &menu, "bar-opacity",
                        &bar, "view-opacity", &view, NULL);
          printf ("opacity=%g menu-opacity=%g bar-opacity=%g view-opacity=%g\n", opacity, menu, bar,
                  view);
        }
    }

  gtk_widget_destroy (window);
  return 0;
}
