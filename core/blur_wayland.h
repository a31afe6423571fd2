#ifndef RGBA_BLUR_WAYLAND_H
#define RGBA_BLUR_WAYLAND_H

#include <glib-object.h>
#include <wayland-client.h>

/* Blur behind a glass surface for Wayland clients, through KWin's
 * org_kde_kwin_blur protocol: a blur object per surface, taking effect with
 * the surface's next commit; unset on the manager withdraws it.
 *
 * The region is always none, the whole window: KWin (5.27's blur effect)
 * takes an empty region for the window's frame, which for a window that
 * draws its own shadows is the window geometry GTK sets, shadows left
 * out, while it places a region of the client's relative to that frame
 * rather than to the surface. */

struct org_kde_kwin_blur_manager;
struct org_kde_kwin_blur;

/* The compositor's blur manager, bound on @display through a registry and
 * an event queue of our own, so that GDK's own dispatching never sees
 * them; nullptr when the compositor offers none. The caller keeps it, one
 * per display. */
org_kde_kwin_blur_manager *rgba_blur_wayland_bind (wl_display *display);

/* One surface's request. */
struct rgba_blur_wayland
{
  wl_surface *surface;
  org_kde_kwin_blur *blur;
};

/* Asks for blur behind @surface when @on, withdraws it otherwise; a new
 * surface of the same window (GTK makes one each time it shows a window
 * again) gets a request of its own. True when the surface must commit for
 * the change to show. */
bool rgba_blur_wayland_update (org_kde_kwin_blur_manager *manager, rgba_blur_wayland *request,
                               wl_surface *surface, bool on);

/* Lets go of the request's object; for when the window goes. */
void rgba_blur_wayland_release (rgba_blur_wayland *request);

/* The request kept on @owner (a window, or a surface), or nullptr. */
rgba_blur_wayland *rgba_blur_wayland_request_of (GObject *owner);

/* Asks for blur behind @surface, the Wayland surface of @owner (a window,
 * or a surface) on the GDK display @display over @wl, when @wanted, and
 * withdraws it otherwise, with the request kept on @owner; nothing is made
 * for a window that never wanted blur, nor where the compositor offers no
 * blur manager (bound the first time a window wants one, and kept on
 * @display). True when the surface must commit for the change to show;
 * *@created tells that @owner got its request just now. */
bool rgba_blur_wayland_follow (GObject *owner, GObject *display, wl_display *wl,
                               wl_surface *surface, bool wanted, bool *created);

#endif /* RGBA_BLUR_WAYLAND_H */
