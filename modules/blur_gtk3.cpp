#include "blur_gtk3.h"

#include <gdk/gdkwayland.h>

#include "blur_gdk.h"
#include "blur_gtk.h"
#include "blur_wayland.h"

namespace
{

const char *const style_followed_key = "rgba-colormap-blur-style";

void apply (GtkWidget *window);

void
mapped (GtkWidget *window, gpointer)
{
  apply (window);
}

/* GTK 3 lets go of a window's surface when it hides it, and makes a new
 * one to show it again. */
void
unmapped (GtkWidget *window, gpointer)
{
  rgba_blur_wayland *request = rgba_blur_wayland_request_of (G_OBJECT (window));
  if (request != nullptr)
    {
      rgba_blur_wayland_release (request);
      request->surface = nullptr;
    }
}

void
apply (GtkWidget *window)
{
  GdkWindow *gdk_window = gtk_widget_get_window (window);
  if (!gtk_widget_get_realized (window) || gdk_window == nullptr)
    return;
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_WINDOW (gdk_window))
    {
      if (rgba_blur_gtk_wayland (window, G_OBJECT (window),
                                 gdk_wayland_window_get_wl_surface (gdk_window),
                                 rgba_blur_gtk_wanted (window)))
        {
          g_signal_connect_after (window, "map", G_CALLBACK (mapped), nullptr);
          g_signal_connect_after (window, "unmap", G_CALLBACK (unmapped), nullptr);
        }
      return;
    }
#endif
  rgba_blur_gdk_follow (gdk_window, rgba_blur_gtk_wanted (window));
}

/* A new theme or stylesheet. */
void
style_changed (GtkStyleContext *, gpointer window)
{
  apply (GTK_WIDGET (window));
}

} // namespace

void
rgba_blur_gtk3_follow (GtkWidget *window)
{
  if (g_object_get_data (G_OBJECT (window), style_followed_key) == nullptr)
    {
      g_object_set_data (G_OBJECT (window), style_followed_key, GINT_TO_POINTER (1));
      /* The context is the window's, and goes with it. */
      g_signal_connect_object (gtk_widget_get_style_context (window), "changed",
                               G_CALLBACK (style_changed), window, GConnectFlags (0));
    }
  apply (window);
}
