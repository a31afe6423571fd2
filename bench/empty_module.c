/* A GTK module that does nothing, linked to GTK like rgba-colormap: what
 * any module costs the program that loads it. Built once for each toolkit. */
#include <gtk/gtk.h>

G_MODULE_EXPORT void gtk_module_init (gint *argc, gchar ***argv);

void
gtk_module_init (gint *argc, gchar ***argv)
{
  (void) argc;
  (void) argv;
}
