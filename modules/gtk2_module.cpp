#include <type_traits>

#include <gtk/gtk.h>

#include "program.h"

/* The screen's RGBA colormap, once installed; owned by GDK. */
static GdkColormap *rgba_colormap;

/* GTK calls this once it has loaded the module (GTK_MODULES, GTK2_MODULES or
 * --gtk-module) and opened the display.  Each call decides afresh; the
 * colormap it installs stays for the rest of the process, and the module
 * leaves the arguments alone. */
extern "C" G_MODULE_EXPORT void
gtk_module_init (gint *, gchar ***)
{
  if (!rgba_program_chosen ())
    return;

  /* GTK 3 refuses to load a GTK 2 module, but a program may load one
   * itself, and then no call into GTK 2 is safe: GTK 3's symbols come
   * first. */
  if (!rgba_program_runs (rgba_toolkit::gtk2))
    return;

  rgba_announce (g_get_prgname ());

  rgba_colormap = gdk_screen_get_rgba_colormap (gdk_screen_get_default ());

  /* Without an RGBA visual (no Composite extension, or
   * XLIB_SKIP_ARGB_VISUALS set) there is nothing to install, and GTK
   * would answer a NULL colormap with a critical warning. */
  if (rgba_colormap == nullptr)
    return;

  gtk_widget_push_colormap (rgba_colormap);
  gtk_widget_set_default_colormap (rgba_colormap);
}

static_assert (std::is_same<decltype (&gtk_module_init), GtkModuleInitFunc>::value,
               "GTK calls gtk_module_init through GtkModuleInitFunc");
