/*
 * Keeps the _KDE_NET_WM_BLUR_BEHIND_REGION property of one X11 window in step with its size and
 * _GTK_FRAME_EXTENTS. rgba_blur_x11_event_matters records new sizes and marks the extents stale.
 * rgba_blur_x11_update then rereads the extents only when they are stale, computes the rectangle
 * inside them, and writes the property only when it differs from what the struct says was written.
 * The request struct lives as object data on its owner and is freed with it.
 */
#include "blur_x11.h"

#include <X11/Xatom.h>

namespace
{

/* Object data: the window's request. */
const char *const window_key = "rgba-colormap-blur";

Atom
blur_atom (Display *display)
{
  return XInternAtom (display, "_KDE_NET_WM_BLUR_BEHIND_REGION", False);
}

Atom
extents_atom (Display *display)
{
  return XInternAtom (display, "_GTK_FRAME_EXTENTS", False);
}

/* The window's frame extents (left, right, top, bottom), zero when it has
 * none or they are malformed. */
void
read_extents (const rgba_blur_x11 *blur, long extents[4])
{
  for (int i = 0; i < 4; i++)
    extents[i] = 0;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char *data = nullptr;
  // Asks for exactly four CARDINALs; any other type, format or count leaves all extents zero,
  // which update takes as the whole window.
  if (XGetWindowProperty (blur->display, blur->window, extents_atom (blur->display), 0, 4, False,
                          XA_CARDINAL, &type, &format, &items, &after, &data)
          == Success
      && type == XA_CARDINAL && format == 32 && items == 4)
    {
      /* Xlib hands 32-bit items over as longs. */
      const long *values = reinterpret_cast<const long *> (data);
      for (int i = 0; i < 4; i++)
        extents[i] = values[i] >= 0 && values[i] <= 0xffff ? values[i] : 0;
    }
  if (data != nullptr)
    XFree (data);
}

void
withdraw (rgba_blur_x11 *blur)
{
  // Deletes only what this struct set, so a withdraw with nothing set sends no request.
  if (!blur->set)
    return;
  XDeleteProperty (blur->display, blur->window, blur_atom (blur->display));
  blur->set = false;
}

} // namespace

void
rgba_blur_x11_init (rgba_blur_x11 *blur, Display *display, Window window, int width, int height)
{
  *blur = {};
  blur->display = display;
  blur->window = window;
  blur->width = width;
  blur->height = height;
}

void
rgba_blur_x11_update (rgba_blur_x11 *blur, bool on)
{
  if (!on)
    {
      withdraw (blur);
      return;
    }

  if (!blur->extents_known)
    {
      read_extents (blur, blur->extents);
      blur->extents_known = true;
    }
  const long *extents = blur->extents;
  const bool whole = extents[0] == 0 && extents[1] == 0 && extents[2] == 0 && extents[3] == 0;
  // Example: a 400 by 300 window with extents left 10, right 10, top 8, bottom 12 gives x 10, y 8,
  // width 380, height 280.
  const long region[4] = { extents[0], extents[2], blur->width - extents[0] - extents[1],
                           blur->height - extents[2] - extents[3] };
  /* Shadows that leave nothing of the window: KWin takes a region with
   * nothing in it for the whole window, shadows included. */
  if (!whole && (region[2] <= 0 || region[3] <= 0))
    {
      withdraw (blur);
      return;
    }

  // Skips the write when the same whole window or the same rectangle is already set.
  if (blur->set && blur->whole == whole
      && (whole
          || (blur->region[0] == region[0] && blur->region[1] == region[1]
              && blur->region[2] == region[2] && blur->region[3] == region[3])))
    return;
  XChangeProperty (blur->display, blur->window, blur_atom (blur->display), XA_CARDINAL, 32,
                   PropModeReplace, reinterpret_cast<const unsigned char *> (region),
                   whole ? 0 : 4);
  blur->set = true;
  blur->whole = whole;
  for (int i = 0; i < 4; i++)
    blur->region[i] = region[i];
}

bool
rgba_blur_x11_event_matters (rgba_blur_x11 *blur, const XEvent *event)
{
  if (event->type == ConfigureNotify && event->xconfigure.window == blur->window)
    {
      // An unchanged size, as with a move, reports nothing to redo.
      if (event->xconfigure.width == blur->width && event->xconfigure.height == blur->height)
        return false;
      blur->width = event->xconfigure.width;
      blur->height = event->xconfigure.height;
      return true;
    }
  if (event->type == PropertyNotify && event->xproperty.window == blur->window
      && event->xproperty.atom == extents_atom (blur->display))
    {
      blur->extents_known = false;
      return true;
    }
  return false;
}

rgba_blur_x11_window *
rgba_blur_x11_window_of (GObject *owner)
{
  return static_cast<rgba_blur_x11_window *> (g_object_get_data (owner, window_key));
}

rgba_blur_x11_window *
rgba_blur_x11_window_new (GObject *owner, Display *display, Window window, int width, int height)
{
  rgba_blur_x11_window *followed = g_new0 (rgba_blur_x11_window, 1);
  rgba_blur_x11_init (&followed->x11, display, window, width, height);
  g_object_set_data_full (owner, window_key, followed, g_free);
  return followed;
}
