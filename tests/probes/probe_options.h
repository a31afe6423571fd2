/* What the GTK 2 and GTK 3 probes share: the options both take after
 * gtk_init, and the line of arguments they print. Each probe's own
 * options go to its own function. */
#ifndef PROBE_OPTIONS_H
#define PROBE_OPTIONS_H

#include <stdio.h>
#include <string.h>

#include <gtk/gtk.h>

/* Opens the module at @path and calls its gtk_module_init, the way GTK
 * does; closes it again when @unload, as GTK 3 unloads the modules of the
 * gtk-modules setting when it changes. */
static gboolean
load_module (const char *path, int *argc, char ***argv, gboolean unload)
{
  GModule *module = g_module_open (path, G_MODULE_BIND_LOCAL);
  GtkModuleInitFunc init = NULL;
  if (module == NULL || !g_module_symbol (module, "gtk_module_init", (gpointer *) &init))
    {
      fprintf (stderr, "probe: cannot load %s: %s\n", path, g_module_error ());
      return FALSE;
    }
  init (argc, argv);
  if (unload)
    g_module_close (module);
  return TRUE;
}

/* Takes the options from argv[1] on:
 *   --no-prgname   clear the program name, as no GTK program can
 *   --load=PATH    load_module PATH (closing it again when @unload)
 *   --gio-load=DIR load the GIO modules in DIR, as a program may, the
 *                  GTK 4 module's folder among them
 * and those @own takes (it says whether it took one), up to the first
 * that neither takes; then prints
 *   args=<the arguments left>
 * The index of the first argument left, or 0 when a module failed to
 * load. */
static int
take_options (int *argc, char ***argv, gboolean unload, gboolean (*own) (const char *arg))
{
  int first_arg = 1;
  for (; first_arg < *argc; first_arg++)
    {
      const char *arg = (*argv)[first_arg];
      if (strcmp (arg, "--no-prgname") == 0)
        g_set_prgname (NULL);
      else if (strncmp (arg, "--gio-load=", 11) == 0)
        g_list_free (g_io_modules_load_all_in_directory (arg + 11));
      else if (strncmp (arg, "--load=", 7) == 0)
        {
          if (!load_module (arg + 7, argc, argv, unload))
            return 0;
        }
      else if (!own (arg))
        break;
    }

  printf ("args=");
  for (int i = first_arg; i < *argc; i++)
    printf ("%s%s", i > first_arg ? " " : "", (*argv)[i]);
  printf ("\n");
  return first_arg;
}

#endif /* PROBE_OPTIONS_H */
