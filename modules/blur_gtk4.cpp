#include "blur_gtk4.h"

#include <gdk/wayland/gdkwayland.h>
#include <gdk/x11/gdkx.h>

#include "blur_gtk.h"
#include "blur_wayland.h"
#include "blur_x11.h"
#include "glass.h"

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
const char *const provider_key = "rgba-colormap-blur-provider";

/* The class a glass window carries while it wants blur, where GTK asks
 * for it: GTK 4.24 and later give every window's surface its one
 * background-effect object as the compositor offers the protocol, and ask
 * for blur behind a window whose style has a backdrop filter. */
#define RGBA_GLASS_BLUR_CLASS "rgba-glass-blur"
const char *const blur_css
    = "window." RGBA_GLASS_CLASS "." RGBA_GLASS_BLUR_CLASS " { backdrop-filter: blur(12px); }";

bool
gtk_asks_for_background_effect ()
{
  return gtk_get_minor_version () >= 24;
}

/* Asks for blur behind @window, when @wanted, through GTK's own
 * background effect: the class, and for the display, once, the style that
 * gives the class its filter. Its stylesheet stays free of the property,
 * which GTK 4 before 4.24 warns of. */
void
ask_gtk (GtkWindow *window, bool wanted)
{
  GdkDisplay *display = gtk_widget_get_display (GTK_WIDGET (window));
  if (wanted && g_object_get_data (G_OBJECT (display), provider_key) == nullptr)
    {
      g_autoptr (GtkCssProvider) provider = gtk_css_provider_new ();
      gtk_css_provider_load_from_data (provider, blur_css, -1);
      gtk_style_context_add_provider_for_display (display, GTK_STYLE_PROVIDER (provider),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      g_object_set_data (G_OBJECT (display), provider_key, GINT_TO_POINTER (1));
    }
  if (wanted)
    gtk_widget_add_css_class (GTK_WIDGET (window), RGBA_GLASS_BLUR_CLASS);
  else
    gtk_widget_remove_css_class (GTK_WIDGET (window), RGBA_GLASS_BLUR_CLASS);
}

/* The glass area of @window's surface: the window less the shadows GTK
 * draws around it, the window geometry it sets. */
rgba_blur_wayland_area
glass_area (GtkWindow *window)
{
  double x, y;
  gtk_native_get_surface_transform (GTK_NATIVE (window), &x, &y);
  return { static_cast<int> (x), static_cast<int> (y), gtk_widget_get_width (GTK_WIDGET (window)),
           gtk_widget_get_height (GTK_WIDGET (window)) };
}

void apply (GtkWindow *window);

/* A new size, and with it a new glass area: after GTK has laid the window
 * out in it. */
void
laid_out (GdkSurface *, int, int, gpointer window)
{
  apply (GTK_WINDOW (window));
}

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
      GdkDisplay *display = gdk_surface_get_display (surface);
      if (gtk_asks_for_background_effect ()
          && rgba_blur_wayland_offers_background_effect (
              G_OBJECT (display), gdk_wayland_display_get_wl_display (display)))
        ask_gtk (window, wanted);
      else if (rgba_blur_gtk_wayland (GTK_WIDGET (window), G_OBJECT (surface),
                                      gdk_wayland_surface_get_wl_surface (surface), wanted,
                                      glass_area (window)))
        g_signal_connect_object (surface, "layout", G_CALLBACK (laid_out), window, G_CONNECT_AFTER);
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
