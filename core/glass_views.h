#ifndef RGBA_GLASS_VIEWS_H
#define RGBA_GLASS_VIEWS_H

#include <gtk/gtk.h>

/* The views (tree, icon and text views; GTK 4's list, grid and column
 * views) as glass at an amount of their own, for GTK 3 and GTK 4 alike.
 *
 * The user sets two amounts in gtk.css: the window's, α, in the named
 * colour rgba_glass, and the views', β, in rgba_glass_view, β being how
 * opaque a view is in all. A view lies on the window's glass, so it
 * paints a layer of its own, x, with 1 − β = (1 − α)(1 − x). CSS cannot
 * work x out; this does, and defines the named colour
 * rgba_glass_view_layer, which the stylesheet's view rules paint with,
 * as rgba_glass_view at alpha x, in a style provider above the user's
 * (so that the colour follows the theme's, dark or light). */

/* The alpha of the layer a view paints on glass of alpha @window for the
 * view to be @view opaque in all. A view is never clearer than the glass
 * under it: a @view below @window counts as @window, and *@clamped says
 * so. */
double rgba_glass_view_layer (double window, double view, bool *clamped);

#if GTK_CHECK_VERSION(4, 0, 0)
/* Keeps the layer's colour on @display up to date: now, and whenever the
 * theme changes. Call for each display a chosen program shows windows
 * on, as often as you like. */
void rgba_glass_views_follow (GdkDisplay *display);
#else
/* The same for @screen. */
void rgba_glass_views_follow (GdkScreen *screen);
#endif

#endif /* RGBA_GLASS_VIEWS_H */
