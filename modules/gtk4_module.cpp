#include <gtk/gtk.h>

#include "blur_gtk4.h"
#include "glass.h"
#include "glass_views.h"
#include "program.h"
#include "rgba_apps_selects.h"

/* GTK 4 has no modules of its own kind: it gives every window alpha
 * already, and what a chosen program lacks is glass. GTK 4 loads, inside
 * gtk_init, every GIO module in its input method folders
 * (<libdir>/gtk-4.0/4.0.0/immodules and $GTK_PATH/4.0.0/immodules), before
 * it opens the display, and unloads it again at once: this one is linked
 * not to be unmapped, since a chosen program keeps its handlers. Once
 * installed it is loaded into every GTK 4 program, chosen or not, and into
 * tools without a display; outside a chosen program it does nothing but
 * decide, on the program's first window where GLib has no name for the
 * program yet. */

namespace
{

/* Whether this program was chosen and watches its displays, whether it
 * has announced itself and watches its windows, and whether it waits for
 * its first window to decide. */
bool watching;
bool announced;
gulong first_window_handler;

/* Gives @window the class while @composited, takes it away otherwise. */
void
update_glass_class (GtkWindow *window, bool composited)
{
  if (composited)
    gtk_widget_add_css_class (GTK_WIDGET (window), RGBA_GLASS_CLASS);
  else
    gtk_widget_remove_css_class (GTK_WIDGET (window), RGBA_GLASS_CLASS);
  rgba_glass_views_follow (gtk_widget_get_display (GTK_WIDGET (window)));
  rgba_blur_gtk4_follow (window, composited);
}

/* Whether windows on @display show what lies behind them: it has alpha,
 * which X servers without the Composite extension lack, or where Xlib
 * hides it (XLIB_SKIP_ARGB_VISUALS), and a compositing manager runs. */
bool
is_glass (GdkDisplay *display)
{
  return gdk_display_is_rgba (display) && gdk_display_is_composited (display);
}

/* Brings every window of the program on @display, or on any display when
 * @display is NULL, to the display's state. */
void
update_windows (GdkDisplay *display)
{
  GListModel *windows = gtk_window_get_toplevels ();
  const guint n = g_list_model_get_n_items (windows);
  for (guint i = 0; i < n; i++)
    {
      g_autoptr (GtkWindow) window = GTK_WINDOW (g_list_model_get_item (windows, i));
      GdkDisplay *own = gtk_widget_get_display (GTK_WIDGET (window));
      if (display == nullptr || own == display)
        update_glass_class (window, is_glass (own));
    }
}

void
display_changed (GdkDisplay *display, GParamSpec *, gpointer)
{
  update_windows (display);
}

/* A window joins the list of toplevels as it is made, before any code of
 * the program's sees it; a display is always set by then. */
void
toplevels_changed (GListModel *windows, guint position, guint, guint added, gpointer)
{
  for (guint i = position; i < position + added; i++)
    {
      g_autoptr (GtkWindow) window = GTK_WINDOW (g_list_model_get_item (windows, i));
      update_glass_class (window, is_glass (gtk_widget_get_display (GTK_WIDGET (window))));
    }
}

/* Follows @display: the notice when the program's first display opens, and
 * the class on its windows while it is composited. */
void
follow_display (GdkDisplay *display)
{
  if (!announced)
    {
      announced = true;
      rgba_announce (g_get_prgname ());
      g_signal_connect (gtk_window_get_toplevels (), "items-changed",
                        G_CALLBACK (toplevels_changed), nullptr);
    }
  g_signal_connect (display, "notify::composited", G_CALLBACK (display_changed), nullptr);
  g_signal_connect (display, "notify::rgba", G_CALLBACK (display_changed), nullptr);
  update_windows (display);
}

void
display_opened (GdkDisplayManager *, GdkDisplay *display, gpointer)
{
  follow_display (display);
}

/* Follows every display of the program, open or to come. */
void
watch ()
{
  watching = true;
  GdkDisplayManager *manager = gdk_display_manager_get ();
  g_signal_connect (manager, "display-opened", G_CALLBACK (display_opened), nullptr);
  /* gtk_init opens the display after loading its modules; anyone else
   * loading them may have opened one already. */
  g_autoptr (GSList) displays = gdk_display_manager_list_displays (manager);
  for (GSList *l = displays; l != nullptr; l = l->next)
    follow_display (GDK_DISPLAY (l->data));
}

/* A program that calls gtk_init before GApplication names it has no name
 * when GTK loads the module: it decides on the program's first window,
 * which such a program makes once it runs. */
void
first_window (GListModel *windows, guint, guint, guint added, gpointer)
{
  if (added == 0)
    return;
  g_clear_signal_handler (&first_window_handler, windows);
  if (rgba_program_chosen ())
    watch ();
}

} // namespace

/* GIO calls this each time it loads the module: once in gtk_init, and
 * again should anything ask GIO for it later. */
extern "C" G_MODULE_EXPORT void
g_io_module_load (GIOModule *module)
{
  (void) module;

  if (watching || first_window_handler != 0)
    return;
  /* Only a GTK 4 program has GTK 4 running: one of another toolkit could
   * have loaded this module by hand alone. */
  const gchar *apps = g_getenv ("GTK_RGBA_APPS");
  const gchar *prgname = g_get_prgname ();
  if (apps == nullptr || (prgname != nullptr && !rgba_apps_selects (apps, prgname))
      || !rgba_program_runs (rgba_toolkit::gtk4))
    return;
  if (prgname != nullptr)
    watch ();
  else
    first_window_handler = g_signal_connect (gtk_window_get_toplevels (), "items-changed",
                                             G_CALLBACK (first_window), nullptr);
}

/* GIO unloads the module right after loading it; what the module set up
 * stays, and so does the module itself. */
extern "C" G_MODULE_EXPORT void
g_io_module_unload (GIOModule *module)
{
  (void) module;
}
