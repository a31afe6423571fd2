/* A small GTK 4 program that reports whether its windows carry the style
 * class rgba-glass.
 *
 * It names itself after the file it was started as, as GApplication does,
 * unless its first option is one of
 *   --no-prgname      leave the program without a name
 *   --name=NAME       name it NAME
 *   --name-later=NAME name it NAME after gtk_init, as a program that calls
 *                     gtk_init before GApplication names it
 * Then gtk_init loads the GIO modules of GTK 4's module folders, GTK_PATH's
 * among them. It creates a window and takes options of its own:
 *   --load=DIR        load the GIO modules in DIR, now that a display is
 *                     open and a window exists, as a program may
 *   --wait-composited wait (10 s at most) until the display is composited
 * and then creates a dialog and a window subclass, and prints:
 *   args=<the arguments left after its own>
 *   composited=<yes|no> toplevel=<glass> dialog=<glass> subclass=<glass>
 * where composited is whether the display is, with alpha, and <glass> yes
 * or no, whether that window has the class.
 */
#include <stdio.h>
#include <string.h>

#include <gtk/gtk.h>

/* A window subclass, made after the modules ran, as programs have. */
typedef GtkWindow ProbeWindow;
typedef GtkWindowClass ProbeWindowClass;
static GType probe_window_get_type (void);
G_DEFINE_TYPE (ProbeWindow, probe_window, GTK_TYPE_WINDOW)

static void
probe_window_class_init (ProbeWindowClass *klass)
{
  (void) klass;
}

static void
probe_window_init (ProbeWindow *window)
{
  (void) window;
}

static const char *
yes_no (gboolean value)
{
  return value ? "yes" : "no";
}

static const char *
has_glass (GtkWidget *window)
{
  return yes_no (gtk_widget_has_css_class (window, "rgba-glass"));
}

static gboolean done;

static gboolean
time_out (gpointer data)
{
  (void) data;
  printf ("timed out\n");
  done = TRUE;
  return G_SOURCE_REMOVE;
}

/* Runs the main loop until the display is composited or @seconds pass. */
static void
wait_composited (GdkDisplay *display, guint seconds)
{
  done = FALSE;
  guint timer = g_timeout_add_seconds (seconds, time_out, NULL);
  while (!gdk_display_is_composited (display) && !done)
    g_main_context_iteration (NULL, TRUE);
  if (!done)
    g_source_remove (timer);
}

/* Loads the GIO modules in @dir and unloads them again, as GTK does with
 * its own; GIO keeps the module objects. */
static void
load_modules (const char *dir)
{
  GList *modules = g_io_modules_load_all_in_directory (dir);
  for (GList *l = modules; l != NULL; l = l->next)
    g_type_module_unuse (G_TYPE_MODULE (l->data));
  g_list_free (modules);
}

int
main (int argc, char **argv)
{
  int first_arg = 1;
  const char *later = NULL;
  if (argc > 1 && strncmp (argv[1], "--name=", 7) == 0)
    g_set_prgname (argv[first_arg++] + 7);
  else if (argc > 1 && strncmp (argv[1], "--name-later=", 13) == 0)
    later = argv[first_arg++] + 13;
  else if (argc > 1 && strcmp (argv[1], "--no-prgname") == 0)
    first_arg++;
  else
    {
      gchar *name = g_path_get_basename (argv[0]);
      g_set_prgname (name);
      g_free (name);
    }
  gtk_init ();
  if (later != NULL)
    g_set_prgname (later);

  GdkDisplay *display = gdk_display_get_default ();
  GtkWidget *toplevel = gtk_window_new ();
  for (; first_arg < argc; first_arg++)
    {
      const char *arg = argv[first_arg];
      if (strcmp (arg, "--wait-composited") == 0)
        wait_composited (display, 10);
      else if (strncmp (arg, "--load=", 7) == 0)
        load_modules (arg + 7);
      else
        break;
    }

  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget *dialog = gtk_dialog_new ();
  G_GNUC_END_IGNORE_DEPRECATIONS
  GtkWidget *subclass = g_object_new (probe_window_get_type (), NULL);

  printf ("args=");
  for (int i = first_arg; i < argc; i++)
    printf ("%s%s", i > first_arg ? " " : "", argv[i]);
  printf ("\ncomposited=%s toplevel=%s dialog=%s subclass=%s\n",
          yes_no (gdk_display_is_composited (display) && gdk_display_is_rgba (display)),
          has_glass (toplevel), has_glass (dialog), has_glass (subclass));
  fflush (stdout);

  gtk_window_destroy (GTK_WINDOW (subclass));
  gtk_window_destroy (GTK_WINDOW (dialog));
  gtk_window_destroy (GTK_WINDOW (toplevel));
  return 0;
}
