/*
 * Holds helpers shared by GTK 3 and 4. One reads the stylesheet's named colours to decide whether
 * blur is wanted. The other hands a window's Wayland display and compositor to
 * rgba_blur_wayland_follow and queues a redraw when that reports a commit is needed.
 */
#include "blur_gtk.h"

#if GTK_CHECK_VERSION(4, 0, 0)
#include <gdk/wayland/gdkwayland.h>
#else
#include <gdk/gdkwayland.h>
#endif

bool
rgba_blur_gtk_wanted (GtkWidget *window)
{
  GdkRGBA blur, glass;
  /* Named colours are deprecated since GTK 4.10, and the one thing a
   * stylesheet and a program share. */
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkStyleContext *context = gtk_widget_get_style_context (window);
  const bool defined = gtk_style_context_lookup_color (context, "rgba_glass_blur", &blur);
  // Example: rgba_glass at alpha 0.6 and rgba_glass_blur at alpha 1 give true, while
  // rgba_glass_blur defined as transparent gives false.
  const bool opaque
      = gtk_style_context_lookup_color (context, "rgba_glass", &glass) && glass.alpha >= 1.0;
  G_GNUC_END_IGNORE_DEPRECATIONS
  return defined && blur.alpha > 0.0 && !opaque;
}

bool
rgba_blur_gtk_wayland (GtkWidget *window, GObject *owner, wl_surface *surface, bool wanted,
                       const rgba_blur_wayland_area &area)
{
  GdkDisplay *display = gtk_widget_get_display (window);
  bool created;
  if (rgba_blur_wayland_follow (
          owner, G_OBJECT (display), gdk_wayland_display_get_wl_display (display),
          gdk_wayland_display_get_wl_compositor (display), surface, wanted, area, &created))
    gtk_widget_queue_draw (window);
  return created;
}
