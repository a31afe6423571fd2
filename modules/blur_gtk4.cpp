#include "blur_gtk4.h"

#include <gdk/wayland/gdkwayland.h>
#include <gdk/x11/gdkx.h>

#include "blur_gtk.h"
#include "blur_x11.h"

/* GTK 4.18 deprecates its X11 back end's API, which is still what GTK 4
 * programs run on in X11 sessions, and what the request is made through. */
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace
{

/* Object data: on a window, the marks that it is followed and that it is
 * glass; on a display and the settings, the mark that they are
 * followed. */
const char *const window_followed_key = "rgba-colormap-blur-window";
const char *const glass_key = "rgba-colormap-blur-glass";
const char *const followed_key = "rgba-colormap-blur-followed";

void
update (GdkSurface *surface, rgba_blur_x11_window *followed)
{
  GdkDisplay *display = gdk_surface_get_display (surface);
  gdk_x11_display_error_trap_push (display);
  rgba_blur_x11_update (&followed->x11, followed->wanted);
  gdk_x11_display_error_trap_pop_ignored (display);
}

gboolean
xevent (GdkX11Display *display, gpointer event, gpointer)
{
  const XEvent *xev = static_cast<const XEvent *> (event);
  GdkSurface *surface
      = gdk_x11_surface_lookup_for_display (GDK_DISPLAY (display), xev->xany.window);
  rgba_blur_x11_window *followed
      = surface != nullptr ? rgba_blur_x11_window_of (G_OBJECT (surface)) : nullptr;
  if (followed != nullptr && rgba_blur_x11_event_matters (&followed->x11, xev))
    update (surface, followed);
  return GDK_EVENT_PROPAGATE;
}

void
apply (GtkWindow *window)
{
  GdkSurface *surface = gtk_native_get_surface (GTK_NATIVE (window));
  if (surface == nullptr)
    return;
  const bool wanted = g_object_get_data (G_OBJECT (window), glass_key) != nullptr
                      && rgba_blur_gtk_wanted (GTK_WIDGET (window));
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_SURFACE (surface))
    {
      rgba_blur_gtk_wayland (GTK_WIDGET (window), G_OBJECT (surface),
                             gdk_wayland_surface_get_wl_surface (surface), wanted);
      return;
    }
#endif
  if (!GDK_IS_X11_SURFACE (surface))
    return;
  rgba_blur_x11_window *followed = rgba_blur_x11_window_of (G_OBJECT (surface));
  if (followed == nullptr)
    {
      if (!wanted)
        return;
      GdkDisplay *display = gdk_surface_get_display (surface);
      const int scale = gdk_surface_get_scale_factor (surface);
      followed = rgba_blur_x11_window_new (
          G_OBJECT (surface), gdk_x11_display_get_xdisplay (display),
          gdk_x11_surface_get_xid (surface), gdk_surface_get_width (surface) * scale,
          gdk_surface_get_height (surface) * scale);
      if (g_object_get_data (G_OBJECT (display), followed_key) == nullptr)
        {
          g_object_set_data (G_OBJECT (display), followed_key, GINT_TO_POINTER (1));
          g_signal_connect (display, "xevent", G_CALLBACK (xevent), nullptr);
        }
    }
  followed->wanted = wanted;
  update (surface, followed);
}

void
realized (GtkWidget *window, gpointer)
{
  apply (GTK_WINDOW (window));
}

/* A new theme: the stylesheet may say otherwise now. */
void
theme_changed (GtkSettings *, GParamSpec *, gpointer)
{
  GListModel *windows = gtk_window_get_toplevels ();
  const guint n = g_list_model_get_n_items (windows);
  for (guint i = 0; i < n; i++)
    {
      g_autoptr (GtkWindow) window = GTK_WINDOW (g_list_model_get_item (windows, i));
      if (g_object_get_data (G_OBJECT (window), window_followed_key) != nullptr)
        apply (window);
    }
}

} // namespace

void
rgba_blur_gtk4_follow (GtkWindow *window, bool glass)
{
  if (g_object_get_data (G_OBJECT (window), window_followed_key) == nullptr)
    {
      g_object_set_data (G_OBJECT (window), window_followed_key, GINT_TO_POINTER (1));
      g_signal_connect_after (window, "realize", G_CALLBACK (realized), nullptr);
      GtkSettings *settings = gtk_widget_get_settings (GTK_WIDGET (window));
      if (g_object_get_data (G_OBJECT (settings), followed_key) == nullptr)
        {
          g_object_set_data (G_OBJECT (settings), followed_key, GINT_TO_POINTER (1));
          g_signal_connect (settings, "notify::gtk-theme-name", G_CALLBACK (theme_changed),
                            nullptr);
        }
    }
  g_object_set_data (G_OBJECT (window), glass_key, glass ? GINT_TO_POINTER (1) : nullptr);
  apply (window);
}

G_GNUC_END_IGNORE_DEPRECATIONS
