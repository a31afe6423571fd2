#ifndef RGBA_BLUR_GTK4_H
#define RGBA_BLUR_GTK4_H

#include <gtk/gtk.h>

/* Asks the compositor to blur behind @window, a window of a chosen
 * program, while it is @glass and the user's stylesheet leaves blur on;
 * called again whenever its glass changes. Follows the window's
 * realizations, size and frame extents, and theme changes, once it was
 * first called. On X11 through the window property; as a Wayland client
 * through ext-background-effect-v1 where the compositor offers it (GTK's
 * own, from GTK 4.24 on, asked through the window's style), and KWin's blur
 * protocol where it offers only that. */
void rgba_blur_gtk4_follow (GtkWindow *window, bool glass);

#endif /* RGBA_BLUR_GTK4_H */
