#ifndef RGBA_BLUR_WAYLAND_H
#define RGBA_BLUR_WAYLAND_H

#include <glib-object.h>
#include <wayland-client.h>

/* Blur behind a glass surface for Wayland clients, through the protocol
 * the compositor offers: ext-background-effect-v1, the one Wayland
 * desktops share, where it offers that (and the module was built with it),
 * KWin's org_kde_kwin_blur where it offers only KWin's.
 *
 * ext-background-effect-v1: one background-effect object per surface, for
 * the surface's life (a second one is a protocol error); a blur region in
 * surface coordinates, the glass area, set again whenever the area
 * changes, taking effect with the surface's next commit; an empty region
 * withdraws it. The compositor tells in its capabilities whether it can
 * blur now, and applies the region whenever it can: the region is set
 * whatever it says.
 *
 * org_kde_kwin_blur: a blur object per surface, taking effect with the
 * surface's next commit; unset on the manager withdraws it. Its region is
 * always none, the whole window: KWin (5.27's blur effect) takes an empty
 * region for the window's frame, which for a window that draws its own
 * shadows is the window geometry GTK sets, shadows left out, while it
 * places a region of the client's relative to that frame rather than to
 * the surface. */

struct org_kde_kwin_blur;
struct ext_background_effect_surface_v1;

/* The glass area of a surface, in its coordinates: the window without the
 * shadows it draws around itself, which is the window geometry GTK sets. */
struct rgba_blur_wayland_area
{
  int x, y, width, height;
};

/* One surface's request. */
struct rgba_blur_wayland
{
  wl_surface *surface;
  org_kde_kwin_blur *blur;
  ext_background_effect_surface_v1 *effect;
  /* The region last asked for through @effect; empty when none. */
  rgba_blur_wayland_area area;
};

/* Lets go of the request's objects; for when the window or its surface
 * goes. */
void rgba_blur_wayland_release (rgba_blur_wayland *request);

/* The request kept on @owner (a window, or a surface), or nullptr. */
rgba_blur_wayland *rgba_blur_wayland_request_of (GObject *owner);

/* Whether the compositor of the GDK display @display over @wl offers
 * ext_background_effect_manager_v1, whether or not the module was built
 * with it. Asked once per display, through a registry and an event queue
 * of our own, which GDK's own dispatching never sees; what it binds is kept
 * on @display. */
bool rgba_blur_wayland_offers_background_effect (GObject *display, wl_display *wl);

/* Asks for blur behind @area of @surface, the Wayland surface of @owner (a
 * window, or a surface) on the GDK display @display over @wl, whose
 * compositor is @compositor, when @wanted, and withdraws it otherwise, with
 * the request kept on @owner; nothing is made for a window that never
 * wanted blur, nor where the compositor offers no blur protocol. True when
 * the surface must commit for the change to show; *@created tells that
 * @owner got its request just now. */
bool rgba_blur_wayland_follow (GObject *owner, GObject *display, wl_display *wl,
                               wl_compositor *compositor, wl_surface *surface, bool wanted,
                               const rgba_blur_wayland_area &area, bool *created);

#endif /* RGBA_BLUR_WAYLAND_H */
