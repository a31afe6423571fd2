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

/* A new size, and with it a new glass area. */
void
allocated (GtkWidget *window, GdkRectangle *, gpointer)
{
  apply (window);
}

void
find_title_bar (GtkWidget *child, gpointer data)
{
  GtkWidget **title_bar = static_cast<GtkWidget **> (data);
  if (*title_bar == nullptr
      && gtk_style_context_has_class (gtk_widget_get_style_context (child),
                                      GTK_STYLE_CLASS_TITLEBAR))
    *title_bar = child;
}

/* The glass area of @window's surface: the window less the shadows GTK
 * draws around it, the window geometry it sets. gtk_window_get_size leaves
 * out the shadows and the title bar (its own when the window draws its
 * frame, which only gtk_container_forall shows), and the title bar starts
 * where the shadows end; without one, the shadows are as deep above as
 * below. */
rgba_blur_wayland_area
glass_area (GtkWidget *window, GdkWindow *gdk_window)
{
  const int width = gdk_window_get_width (gdk_window);
  const int height = gdk_window_get_height (gdk_window);
  int inner_width, inner_height;
  gtk_window_get_size (GTK_WINDOW (window), &inner_width, &inner_height);
  GtkWidget *title_bar = nullptr;
  gtk_container_forall (GTK_CONTAINER (window), find_title_bar, &title_bar);
  if (title_bar == nullptr || !gtk_widget_get_visible (title_bar)
      || !gtk_widget_get_child_visible (title_bar))
    return { (width - inner_width) / 2, (height - inner_height) / 2, inner_width, inner_height };
  GtkAllocation title;
  gtk_widget_get_allocation (title_bar, &title);
  int title_height;
  gtk_widget_get_preferred_height (title_bar, nullptr, &title_height);
  return { title.x, title.y, inner_width, inner_height + title_height };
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
                                 rgba_blur_gtk_wanted (window), glass_area (window, gdk_window)))
        {
          g_signal_connect_after (window, "map", G_CALLBACK (mapped), nullptr);
          g_signal_connect_after (window, "unmap", G_CALLBACK (unmapped), nullptr);
          g_signal_connect_after (window, "size-allocate", G_CALLBACK (allocated), nullptr);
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
