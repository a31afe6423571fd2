/* A GIO module that does nothing, linked to GTK 4 like rgba-colormap's
 * GTK 4 module and, like it, never unloaded: what any module in GTK 4's
 * module folder costs the program that loads it. */
#include <gtk/gtk.h>

G_MODULE_EXPORT void g_io_module_load (GIOModule *module);
G_MODULE_EXPORT void g_io_module_unload (GIOModule *module);

void
g_io_module_load (GIOModule *module)
{
  (void) module;
}

void
g_io_module_unload (GIOModule *module)
{
  (void) module;
}
