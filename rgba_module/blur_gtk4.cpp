#include "blur_gtk4.h"

#include <gdk/wayland/gdkwayland.h>
#include <gdk/x11/gdkx.h>

#include "blur_wayland.h"
#include "blur_x11.h"

/* GTK 4.18 deprecates its X11 back end's API, which is still what GTK 4
 * programs run on in X11 sessions, and what the request is made through. */
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace
{

/* Object data: on a window, whether it is glass (1 + glass); on its X11
 * surface, the request; on a display and the settings, the mark that they
 * are followed. */
const char *const glass_key = "rgba-colormap-blur-glass";
const char *const blur_key = "rgba-colormap-blur";
const char *const followed_key = "rgba-colormap-blur-followed";

struct followed_surface
{
  rgba_blur_x11 x11;
  bool wanted;
};

/* Blur is on where the glass stylesheet is in and the user's gtk.css leaves
 * its colour rgba_glass_blur with some alpha: "@define-color
 * rgba_glass_blur transparent;" turns it off. Without the stylesheet
 * nothing paints glass, and nothing is blurred. Named colours are
 * deprecated since GTK 4.10, and the one thing a stylesheet and a program
 * share. */
bool
blur_wanted (GtkWindow *window)
{
  GdkRGBA colour;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const bool defined = gtk_style_context_lookup_color (
      gtk_widget_get_style_context (GTK_WIDGET (window)), "rgba_glass_blur", &colour);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return defined && colour.alpha > 0.0;
}

void
update (GdkSurface *surface, followed_surface *followed)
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
  followed_surface *followed
      = surface != nullptr
            ? static_cast<followed_surface *> (g_object_get_data (G_OBJECT (surface), blur_key))
            : nullptr;
  if (followed != nullptr && rgba_blur_x11_event_matters (&followed->x11, xev))
    update (surface, followed);
  return GDK_EVENT_PROPAGATE;
}

void
follow_wayland (GtkWindow *window, GdkSurface *surface, bool wanted)
{
  rgba_blur_wayland *request = rgba_blur_wayland_request_of (G_OBJECT (surface));
  if (request == nullptr && !wanted)
    return;
  GdkDisplay *display = gdk_surface_get_display (surface);
  org_kde_kwin_blur_manager *manager = rgba_blur_wayland_manager_of (
      G_OBJECT (display), gdk_wayland_display_get_wl_display (display));
  if (manager == nullptr)
    return;
  if (request == nullptr)
    {
      request = rgba_blur_wayland_request_new (G_OBJECT (surface));
    }
  if (rgba_blur_wayland_update (manager, request, gdk_wayland_surface_get_wl_surface (surface),
                                wanted))
    gtk_widget_queue_draw (GTK_WIDGET (window));
}

void
apply (GtkWindow *window)
{
  GdkSurface *surface = gtk_native_get_surface (GTK_NATIVE (window));
  if (surface == nullptr)
    return;
  const bool wanted = GPOINTER_TO_INT (g_object_get_data (G_OBJECT (window), glass_key)) == 2
                      && blur_wanted (window);
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_SURFACE (surface))
    {
      follow_wayland (window, surface, wanted);
      return;
    }
#endif
  if (!GDK_IS_X11_SURFACE (surface))
    return;
  followed_surface *followed
      = static_cast<followed_surface *> (g_object_get_data (G_OBJECT (surface), blur_key));
  if (followed == nullptr)
    {
      if (!wanted)
        return;
      GdkDisplay *display = gdk_surface_get_display (surface);
      const int scale = gdk_surface_get_scale_factor (surface);
      followed = g_new0 (followed_surface, 1);
      rgba_blur_x11_init (
          &followed->x11, gdk_x11_display_get_xdisplay (display), gdk_x11_surface_get_xid (surface),
          gdk_surface_get_width (surface) * scale, gdk_surface_get_height (surface) * scale);
      g_object_set_data_full (G_OBJECT (surface), blur_key, followed, g_free);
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
      if (g_object_get_data (G_OBJECT (window), glass_key) != nullptr)
        apply (window);
    }
}

} // namespace

void
rgba_blur_gtk4_follow (GtkWindow *window, bool glass)
{
  if (g_object_get_data (G_OBJECT (window), glass_key) == nullptr)
    {
      g_signal_connect_after (window, "realize", G_CALLBACK (realized), nullptr);
      GtkSettings *settings = gtk_widget_get_settings (GTK_WIDGET (window));
      if (g_object_get_data (G_OBJECT (settings), followed_key) == nullptr)
        {
          g_object_set_data (G_OBJECT (settings), followed_key, GINT_TO_POINTER (1));
          g_signal_connect (settings, "notify::gtk-theme-name", G_CALLBACK (theme_changed),
                            nullptr);
        }
    }
  g_object_set_data (G_OBJECT (window), glass_key, GINT_TO_POINTER (glass ? 2 : 1));
  apply (window);
}

G_GNUC_END_IGNORE_DEPRECATIONS
