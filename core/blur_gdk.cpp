/*
 * Ties the X11 blur request of blur_x11 to GDK windows. The first call to rgba_blur_gdk_follow
 * that wants blur creates the request, adds an event filter to the window and, once per screen, a
 * composited-changed handler. The filter, the handler and follow itself all end in apply, which
 * turns blur on only while it is wanted and the screen composites.
 */
#include "blur_gdk.h"

#include <gdk/gdkx.h>

#include "blur_x11.h"

namespace
{

/* Object data: the mark on a screen whose compositing is followed. */
const char *const followed_key = "rgba-colormap-blur-followed";

void
apply (GdkWindow *window, rgba_blur_x11_window *followed)
{
  if (gdk_window_is_destroyed (window))
    return;
  // Example: a window that wants blur on a screen that does not composite gives off, so any
  // property set before is deleted.
  const bool on = followed->wanted && gdk_screen_is_composited (gdk_window_get_screen (window));
  /* The window may be gone on the server before GDK hears of it. */
#ifdef GDK_VERSION_3_0
  GdkDisplay *display = gdk_window_get_display (window);
  gdk_x11_display_error_trap_push (display);
  rgba_blur_x11_update (&followed->x11, on);
  gdk_x11_display_error_trap_pop_ignored (display);
#else
  gdk_error_trap_push ();
  rgba_blur_x11_update (&followed->x11, on);
  gdk_error_trap_pop ();
#endif
}

GdkFilterReturn
window_filter (GdkXEvent *xevent, GdkEvent *, gpointer data)
{
  GdkWindow *window = static_cast<GdkWindow *> (data);
  rgba_blur_x11_window *followed = rgba_blur_x11_window_of (G_OBJECT (window));
  // This call also stores a new size in the request, so apply works with the size the event gave.
  if (followed != nullptr
      && rgba_blur_x11_event_matters (&followed->x11, static_cast<const XEvent *> (xevent)))
    apply (window, followed);
  return GDK_FILTER_CONTINUE;
}

void
composited_changed (GdkScreen *screen, gpointer)
{
  g_autoptr (GList) windows = gdk_screen_get_toplevel_windows (screen);
  for (GList *l = windows; l != nullptr; l = l->next)
    {
      GdkWindow *window = GDK_WINDOW (l->data);
      rgba_blur_x11_window *followed = rgba_blur_x11_window_of (G_OBJECT (window));
      if (followed != nullptr)
        apply (window, followed);
    }
}

} // namespace

void
rgba_blur_gdk_follow (GdkWindow *window, bool wanted)
{
#ifdef GDK_VERSION_3_0
  if (!GDK_IS_X11_DISPLAY (gdk_window_get_display (window)))
    return;
#endif
  if (gdk_window_is_destroyed (window))
    return;
  rgba_blur_x11_window *followed = rgba_blur_x11_window_of (G_OBJECT (window));
  if (followed == nullptr)
    {
      // A window never wanted gets no request, filter or handler.
      if (!wanted)
        return;
      followed = rgba_blur_x11_window_new (G_OBJECT (window), GDK_WINDOW_XDISPLAY (window),
                                           GDK_WINDOW_XID (window), gdk_window_get_width (window),
                                           gdk_window_get_height (window));
      /* GDK drops the filter with the window. */
      gdk_window_add_filter (window, window_filter, window);
      GdkScreen *screen = gdk_window_get_screen (window);
      // The mark keeps one handler per screen, however many windows are followed.
      if (g_object_get_data (G_OBJECT (screen), followed_key) == nullptr)
        {
          g_object_set_data (G_OBJECT (screen), followed_key, GINT_TO_POINTER (1));
          g_signal_connect (screen, "composited-changed", G_CALLBACK (composited_changed), nullptr);
        }
    }
  // Stored before apply, so later events and compositing changes use it.
  followed->wanted = wanted;
  apply (window, followed);
}
