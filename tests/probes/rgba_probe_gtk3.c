/* A small GTK 3 program that reports which visuals its modules left its
 * windows with.
 *
 * After gtk_init, which loads and runs the modules named by GTK_MODULES,
 * GTK3_MODULES or --gtk-module, it creates its windows, without realizing
 * them, and then takes the options of probe_options.h (--load closes the
 * module again, the way GTK loads a module of the gtk-modules setting and
 * unloads it when that changes) and options of its own:
 *   --colours      also print the background colours of its widgets
 *   --watch=N      then wait for the screen's compositing to change N
 *                  times (30 s at most), printing each change
 *   --own-rgba     have the window that sets its own visual set the RGBA
 *                  one, as GTK does for windows it decorates itself
 * and then realizes the windows and prints:
 *   args=<the arguments left after GTK's and its own>
 *   toplevel=<depth> popup=<depth> dialog=<depth> menu=<depth>
 *   subclass=<depth> own-visual=<kept|lost> glass=<yes|no>
 * the depths of a toplevel's, a popup's, a dialog's, a menu's and a window
 * subclass's visual (the subclass's class made before the options are
 * read), whether a window that set the system visual itself kept it, and
 * whether the toplevel has the style class rgba-glass; with --colours:
 *   window=<colour> menubar= toolbar= statusbar= menu= entry= list=
 * with --own-rgba:
 *   own-visual=<kept|lost> own-glass=<yes|no>
 * and with --watch, each change as:
 *   composited=<yes|no> glass=<yes|no>
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gtk/gtk.h>

#include "probe_options.h"

/* A window subclass with a realize handler of its own, as programs and
 * GTK (tooltips, assistants) have. */
typedef GtkWindow ProbeWindow;
typedef GtkWindowClass ProbeWindowClass;
static GType probe_window_get_type (void);
G_DEFINE_TYPE (ProbeWindow, probe_window, GTK_TYPE_WINDOW)

static void
probe_window_realize (GtkWidget *widget)
{
  GTK_WIDGET_CLASS (probe_window_parent_class)->realize (widget);
}

static void
probe_window_class_init (ProbeWindowClass *klass)
{
  GTK_WIDGET_CLASS (klass)->realize = probe_window_realize;
}

static void
probe_window_init (ProbeWindow *window)
{
  (void) window;
}

static int
depth (GtkWidget *widget)
{
  gtk_widget_realize (widget);
  return gdk_visual_get_depth (gdk_window_get_visual (gtk_widget_get_window (widget)));
}

static gboolean
kept_visual (GtkWidget *window, GdkVisual *visual)
{
  gtk_widget_realize (window);
  return gdk_window_get_visual (gtk_widget_get_window (window)) == visual;
}

static const char *
has_glass (GtkWidget *window)
{
  return gtk_style_context_has_class (gtk_widget_get_style_context (window), "rgba-glass") ? "yes"
                                                                                           : "no";
}

static void
print_colour (const char *name, GtkWidget *widget)
{
  GtkStyleContext *context = gtk_widget_get_style_context (widget);
  GdkRGBA *colour = NULL;
  gtk_style_context_get (context, gtk_style_context_get_state (context), "background-color",
                         &colour, NULL);
  gchar *text = gdk_rgba_to_string (colour);
  printf (" %s=%s", name, text);
  g_free (text);
  gdk_rgba_free (colour);
}

/* The toplevel's content: the surfaces a stylesheet gives alpha, and the
 * ones it must leave opaque. */
struct content
{
  GtkWidget *menubar, *toolbar, *statusbar, *entry, *list;
};

static struct content
fill (GtkWidget *window)
{
  struct content c;
  GtkWidget *box = gtk_box_new (GTK_ORIENTATION_VERTICAL, 0);
  c.menubar = gtk_menu_bar_new ();
  gtk_menu_shell_append (GTK_MENU_SHELL (c.menubar), gtk_menu_item_new_with_label ("File"));
  c.toolbar = gtk_toolbar_new ();
  gtk_toolbar_insert (GTK_TOOLBAR (c.toolbar), gtk_tool_button_new (NULL, "Open"), -1);
  GtkWidget *notebook = gtk_notebook_new ();
  gtk_notebook_append_page (GTK_NOTEBOOK (notebook), gtk_label_new ("one"), NULL);
  gtk_notebook_append_page (GTK_NOTEBOOK (notebook), gtk_label_new ("two"), NULL);
  c.entry = gtk_entry_new ();
  c.list = gtk_tree_view_new ();
  c.statusbar = gtk_statusbar_new ();
  gtk_container_add (GTK_CONTAINER (box), c.menubar);
  gtk_container_add (GTK_CONTAINER (box), c.toolbar);
  gtk_container_add (GTK_CONTAINER (box), notebook);
  gtk_container_add (GTK_CONTAINER (box), c.entry);
  gtk_container_add (GTK_CONTAINER (box), c.list);
  gtk_container_add (GTK_CONTAINER (box), c.statusbar);
  gtk_container_add (GTK_CONTAINER (window), box);
  return c;
}

static int changes_left;
static GtkWidget *watched;

static void
composited_changed (GdkScreen *screen, gpointer data)
{
  (void) data;
  printf ("composited=%s glass=%s\n", gdk_screen_is_composited (screen) ? "yes" : "no",
          has_glass (watched));
  fflush (stdout);
  if (--changes_left == 0)
    gtk_main_quit ();
}

static gboolean
time_out (gpointer data)
{
  (void) data;
  printf ("timed out\n");
  gtk_main_quit ();
  return G_SOURCE_REMOVE;
}

static gboolean colours, own_rgba;

static gboolean
own_option (const char *arg)
{
  if (strcmp (arg, "--colours") == 0)
    colours = TRUE;
  else if (strcmp (arg, "--own-rgba") == 0)
    own_rgba = TRUE;
  else if (strncmp (arg, "--watch=", 8) == 0)
    changes_left = atoi (arg + 8);
  else
    return FALSE;
  return TRUE;
}

int
main (int argc, char **argv)
{
  gtk_init (&argc, &argv);

  GdkScreen *screen = gdk_screen_get_default ();
  GtkWidget *toplevel = gtk_window_new (GTK_WINDOW_TOPLEVEL);
  struct content content = fill (toplevel);
  GtkWidget *popup = gtk_window_new (GTK_WINDOW_POPUP);
  GtkWidget *dialog = gtk_dialog_new ();
  GtkWidget *menu = gtk_menu_new ();
  gtk_menu_shell_append (GTK_MENU_SHELL (menu), gtk_menu_item_new_with_label ("Quit"));
  GtkWidget *subclass = g_object_new (probe_window_get_type (), NULL);
  GtkWidget *own = gtk_window_new (GTK_WINDOW_TOPLEVEL);
  GdkVisual *own_visual = gdk_screen_get_system_visual (screen);
  for (int i = 1; i < argc; i++)
    if (strcmp (argv[i], "--own-rgba") == 0 && gdk_screen_get_rgba_visual (screen) != NULL)
      own_visual = gdk_screen_get_rgba_visual (screen);
  gtk_widget_set_visual (own, own_visual);

  if (take_options (&argc, &argv, TRUE, own_option) == 0)
    return 1;

  /* One at a time: the class shows only once the toplevel is realized. */
  const int toplevel_depth = depth (toplevel), popup_depth = depth (popup),
            dialog_depth = depth (dialog), menu_depth = depth (gtk_widget_get_toplevel (menu)),
            subclass_depth = depth (subclass);
  const gboolean kept = kept_visual (own, own_visual);
  if (own_rgba)
    printf ("own-visual=%s own-glass=%s\n", kept ? "kept" : "lost", has_glass (own));
  else
    printf ("toplevel=%d popup=%d dialog=%d menu=%d subclass=%d own-visual=%s glass=%s\n",
            toplevel_depth, popup_depth, dialog_depth, menu_depth, subclass_depth,
            kept ? "kept" : "lost", has_glass (toplevel));
  if (colours)
    {
      gtk_widget_show_all (toplevel);
      print_colour ("window", toplevel);
      print_colour ("menubar", content.menubar);
      print_colour ("toolbar", content.toolbar);
      print_colour ("statusbar", content.statusbar);
      print_colour ("menu", menu);
      print_colour ("entry", content.entry);
      print_colour ("list", content.list);
      printf ("\n");
    }
  fflush (stdout);

  if (changes_left > 0)
    {
      watched = toplevel;
      g_signal_connect (screen, "composited-changed", G_CALLBACK (composited_changed), NULL);
      g_timeout_add_seconds (30, time_out, NULL);
      gtk_main ();
    }

  gtk_widget_destroy (own);
  gtk_widget_destroy (subclass);
  gtk_widget_destroy (menu);
  gtk_widget_destroy (dialog);
  gtk_widget_destroy (popup);
  gtk_widget_destroy (toplevel);
  return 0;
}
