#ifndef RGBA_AUTOCLEANUPS_H
#define RGBA_AUTOCLEANUPS_H

#include <gtk/gtk.h>

/* g_autoptr for the types we own whose libraries declare no cleanup of
 * their own: cairo's, and GTK 2's (GTK 3 and 4 declare theirs). */

/* The macro's list cleanups cast as C does; GLib's own uses of it are in
 * system headers, where the warning is silent. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"

G_DEFINE_AUTOPTR_CLEANUP_FUNC (cairo_t, cairo_destroy)

#if !GTK_CHECK_VERSION(3, 0, 0)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (GdkPixmap, g_object_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC (GdkRegion, gdk_region_destroy)
#endif

#pragma GCC diagnostic pop

#endif /* RGBA_AUTOCLEANUPS_H */
