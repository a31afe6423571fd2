/*
 * Tells a module whether its program runs the module's toolkit, by looking for other toolkits'
 * marker symbols in the global scope, and whether GTK_RGBA_APPS chooses the program by its GLib
 * name.
 */
#include "program.h"

#include <dlfcn.h>

#include <cstdio>

#include "rgba_apps_selects.h"

namespace
{

/* A symbol each toolkit alone has: GtkProgress is GTK 2's, device shadows
 * GTK 3's. */
struct marker
{
  rgba_toolkit toolkit;
  const char *symbol;
};
const marker markers[] = {
  { rgba_toolkit::gtk2, "gtk_progress_get_type" },
  { rgba_toolkit::gtk3, "gtk_widget_device_is_shadowed" },
};

} // namespace

bool
rgba_program_runs (rgba_toolkit toolkit)
{
  // A marker of any other toolkit that resolves means that toolkit runs; for gtk4 both markers are
  // asked about, so it counts only where neither resolves.
  for (const marker &other : markers)
    if (other.toolkit != toolkit && dlsym (RTLD_DEFAULT, other.symbol) != nullptr)
      return false;
  return true;
}

bool
rgba_program_chosen ()
{
  return rgba_apps_selects (g_getenv ("GTK_RGBA_APPS"), g_get_prgname ());
}

void
rgba_announce (const gchar *prgname)
{
  printf ("\nprogname=%s; RGBA=on\n", prgname != nullptr ? prgname : "(null)");
}
