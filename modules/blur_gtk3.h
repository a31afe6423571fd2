#ifndef RGBA_BLUR_GTK3_H
#define RGBA_BLUR_GTK3_H

#include <gtk/gtk.h>

/* Asks the compositor to blur behind @window, a realized window the module
 * gave the RGBA visual, while it is glass and the user's stylesheet leaves
 * blur on, and follows changes of its style from then on: on X11 through
 * the window property, as a Wayland client through ext-background-effect-v1
 * or KWin's blur protocol, whichever the compositor offers (the first where
 * it offers both), for the window's glass area through its resizes. */
void rgba_blur_gtk3_follow (GtkWidget *window);

#endif /* RGBA_BLUR_GTK3_H */
