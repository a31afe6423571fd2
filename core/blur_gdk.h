#ifndef RGBA_BLUR_GDK_H
#define RGBA_BLUR_GDK_H

#include <gdk/gdk.h>

/* Blur behind the glass of GTK 2 and GTK 3 windows on X11; built against
 * either toolkit.
 *
 * Asks the compositor to blur behind the toplevel @window while @wanted
 * and its screen is composited, and withdraws the request otherwise. From
 * the first call that wants it, it follows the window's size, its frame
 * extents and the screen's compositing; a window never wanted gets nothing
 * connected. Does nothing on displays other than X11. */
void rgba_blur_gdk_follow (GdkWindow *window, bool wanted);

#endif /* RGBA_BLUR_GDK_H */
