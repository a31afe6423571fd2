#ifndef RGBA_BLUR_X11_H
#define RGBA_BLUR_X11_H

#include <X11/Xlib.h>
#include <glib-object.h>

/* Blur behind a glass window on X11, asked for with the window property
 * KWin's blur effect reads, _KDE_NET_WM_BLUR_BEHIND_REGION: CARDINALs, four
 * per rectangle (x, y, width, height) relative to the client window, the
 * whole window when present and empty, no blur when absent. KWin reads it
 * from every window whenever its effect starts, so it is set whether or
 * not a compositor advertises blur: one property, which other compositors
 * pass over.
 *
 * The region leaves out the shadows a window draws itself
 * (_GTK_FRAME_EXTENTS: left, right, top, bottom), so that the compositor
 * does not smear the desktop around the window; a window without them gets
 * the whole window, which the compositor keeps up with by itself. */

struct rgba_blur_x11
{
  Display *display;
  Window window;
  /* The window's size, as the last ConfigureNotify told, and its frame
   * extents, read again only once they change: updates that change
   * nothing (a window's style changes often) cost no round trip. */
  int width;
  int height;
  bool extents_known;
  long extents[4];
  /* What the property holds, when set: nothing (the whole window), or
   * one rectangle. */
  bool set;
  bool whole;
  long region[4];
};

/* Sets @blur up for @window of @display, @width by @height, asking for
 * nothing yet. */
void rgba_blur_x11_init (rgba_blur_x11 *blur, Display *display, Window window, int width,
                         int height);

/* Asks for blur behind the window, over the region its size and frame
 * extents make, when @on; withdraws the request otherwise. Writes only
 * what changed. */
void rgba_blur_x11_update (rgba_blur_x11 *blur, bool on);

/* Whether @event, one of the window's, may change the region: a new size
 * (taken into @blur) or new frame extents. */
bool rgba_blur_x11_event_matters (rgba_blur_x11 *blur, const XEvent *event);

/* A window's request as a toolkit keeps it, on the object that stands for
 * the X11 window (GTK 2's and 3's GdkWindow, GTK 4's GdkSurface), with
 * whether the window wants blur. */
struct rgba_blur_x11_window
{
  rgba_blur_x11 x11;
  bool wanted;
};

/* The request kept on @owner, or nullptr. */
rgba_blur_x11_window *rgba_blur_x11_window_of (GObject *owner);

/* A new request, set up as rgba_blur_x11_init does, kept on @owner and
 * freed with it. */
rgba_blur_x11_window *rgba_blur_x11_window_new (GObject *owner, Display *display, Window window,
                                                int width, int height);

#endif /* RGBA_BLUR_X11_H */
