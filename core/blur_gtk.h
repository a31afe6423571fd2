#ifndef RGBA_BLUR_GTK_H
#define RGBA_BLUR_GTK_H

#include <gtk/gtk.h>
#include <wayland-client.h>

#include "blur_wayland.h"

/* Blur behind GTK 3's and GTK 4's windows, where the two toolkits do
 * alike. Built into each of the two modules against its own toolkit. */

/* Whether @window's stylesheets want blur behind its glass: the glass
 * stylesheet is in, its glass rgba_glass is not opaque, and the user's
 * gtk.css leaves its colour rgba_glass_blur with some alpha
 * ("@define-color rgba_glass_blur transparent;" turns it off). Without the
 * stylesheet nothing paints glass, and behind opaque glass nothing shows:
 * nothing is blurred. */
bool rgba_blur_gtk_wanted (GtkWidget *window);

/* Asks for blur behind @area of @window, a Wayland client's, when @wanted
 * and withdraws it otherwise, through @surface, its Wayland surface now,
 * with the request kept on @owner (the window, or the surface); redraws the
 * window for the change to show. True when @owner got its request just
 * now. */
bool rgba_blur_gtk_wayland (GtkWidget *window, GObject *owner, wl_surface *surface, bool wanted,
                            const rgba_blur_wayland_area &area);

#endif /* RGBA_BLUR_GTK_H */
