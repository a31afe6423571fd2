/* Times full redraws of one typical GTK 2 window, to compare theme engines
 * side by side: a window with a menu bar, a tool bar, a notebook, some
 * buttons, an entry and a status bar; with --views, also a list (a tree
 * view) and a text view, with text in them, beside each other.
 *
 * Each redraw invalidates the whole window, has GTK paint it at once and
 * waits until the X server has carried out the drawing, so the time covers
 * the engine's calls and the rendering they ask of the server.
 *
 * usage: engine_paint_benchmark [--views] [REDRAWS]   (default 400)
 * prints: depth=<window depth> composited=<yes|no> style=<style type>
 *         redraws=<n> median_us=<m> p10_us=<a> p90_us=<b>
 */
#include <stdio.h>
#include <stdlib.h>

#include <gtk/gtk.h>

/* A list of files and a text, side by side, each scrolled. */
static GtkWidget *
build_views (void)
{
  GtkListStore *store = gtk_list_store_new (2, G_TYPE_STRING, G_TYPE_STRING);
  for (int i = 0; i < 40; i++)
    {
      char name[32];
      g_snprintf (name, sizeof name, "notes-%02d.txt", i);
      gtk_list_store_insert_with_values (store, NULL, -1, 0, name, 1, "/home/user/notes", -1);
    }
  GtkWidget *tree = gtk_tree_view_new_with_model (GTK_TREE_MODEL (store));
  g_object_unref (store);
  const char *titles[] = { "Name", "Location" };
  for (int column = 0; column < 2; column++)
    gtk_tree_view_append_column (
        GTK_TREE_VIEW (tree),
        gtk_tree_view_column_new_with_attributes (titles[column], gtk_cell_renderer_text_new (),
                                                  "text", column, NULL));

  GtkWidget *text = gtk_text_view_new ();
  GString *lines = g_string_new (NULL);
  for (int i = 0; i < 40; i++)
    g_string_append_printf (lines, "Line %d of the text, with some words on it.\n", i);
  gtk_text_buffer_set_text (gtk_text_view_get_buffer (GTK_TEXT_VIEW (text)), lines->str, -1);
  g_string_free (lines, TRUE);

  GtkWidget *paned = gtk_hpaned_new ();
  GtkWidget *views[] = { tree, text };
  for (size_t i = 0; i < G_N_ELEMENTS (views); i++)
    {
      GtkWidget *scrolled = gtk_scrolled_window_new (NULL, NULL);
      gtk_scrolled_window_set_shadow_type (GTK_SCROLLED_WINDOW (scrolled), GTK_SHADOW_IN);
      gtk_container_add (GTK_CONTAINER (scrolled), views[i]);
      if (i == 0)
        gtk_paned_pack1 (GTK_PANED (paned), scrolled, TRUE, FALSE);
      else
        gtk_paned_pack2 (GTK_PANED (paned), scrolled, TRUE, FALSE);
    }
  return paned;
}

static GtkWidget *
build_window (gboolean with_views)
{
  GtkWidget *window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title (GTK_WINDOW (window), "engine_paint_benchmark");
  gtk_window_set_default_size (GTK_WINDOW (window), 600, 420);

  GtkWidget *vbox = gtk_vbox_new (FALSE, 0);
  gtk_container_add (GTK_CONTAINER (window), vbox);

  GtkWidget *menu_bar = gtk_menu_bar_new ();
  const char *menus[] = { "File", "Edit", "View", "Help" };
  for (size_t i = 0; i < G_N_ELEMENTS (menus); i++)
    {
      GtkWidget *item = gtk_menu_item_new_with_label (menus[i]);
      GtkWidget *menu = gtk_menu_new ();
      gtk_menu_shell_append (GTK_MENU_SHELL (menu), gtk_menu_item_new_with_label ("Open"));
      gtk_menu_shell_append (GTK_MENU_SHELL (menu), gtk_menu_item_new_with_label ("Close"));
      gtk_menu_item_set_submenu (GTK_MENU_ITEM (item), menu);
      gtk_menu_shell_append (GTK_MENU_SHELL (menu_bar), item);
    }
  gtk_box_pack_start (GTK_BOX (vbox), menu_bar, FALSE, FALSE, 0);

  GtkWidget *toolbar = gtk_toolbar_new ();
  const char *tools[] = { GTK_STOCK_NEW, GTK_STOCK_OPEN, GTK_STOCK_SAVE, GTK_STOCK_FIND };
  for (size_t i = 0; i < G_N_ELEMENTS (tools); i++)
    gtk_toolbar_insert (GTK_TOOLBAR (toolbar), gtk_tool_button_new_from_stock (tools[i]), -1);
  gtk_box_pack_start (GTK_BOX (vbox), toolbar, FALSE, FALSE, 0);

  GtkWidget *notebook = gtk_notebook_new ();
  const char *pages[] = { "Search", "Options", "Results" };
  for (size_t i = 0; i < G_N_ELEMENTS (pages); i++)
    {
      GtkWidget *page = gtk_vbox_new (FALSE, 6);
      gtk_container_set_border_width (GTK_CONTAINER (page), 8);
      GtkWidget *row = gtk_hbox_new (FALSE, 6);
      gtk_box_pack_start (GTK_BOX (row), gtk_label_new ("Look for:"), FALSE, FALSE, 0);
      GtkWidget *entry = gtk_entry_new ();
      gtk_entry_set_text (GTK_ENTRY (entry), "*.txt");
      gtk_box_pack_start (GTK_BOX (row), entry, TRUE, TRUE, 0);
      gtk_box_pack_start (GTK_BOX (page), row, FALSE, FALSE, 0);
      gtk_box_pack_start (GTK_BOX (page), gtk_check_button_new_with_label ("Match case"), FALSE,
                          FALSE, 0);
      GtkWidget *buttons = gtk_hbutton_box_new ();
      gtk_button_box_set_layout (GTK_BUTTON_BOX (buttons), GTK_BUTTONBOX_END);
      gtk_container_add (GTK_CONTAINER (buttons), gtk_button_new_from_stock (GTK_STOCK_CLEAR));
      gtk_container_add (GTK_CONTAINER (buttons), gtk_button_new_from_stock (GTK_STOCK_FIND));
      gtk_box_pack_end (GTK_BOX (page), buttons, FALSE, FALSE, 0);
      gtk_notebook_append_page (GTK_NOTEBOOK (notebook), page, gtk_label_new (pages[i]));
    }
  gtk_box_pack_start (GTK_BOX (vbox), notebook, TRUE, TRUE, 0);
  if (with_views)
    gtk_box_pack_start (GTK_BOX (vbox), build_views (), TRUE, TRUE, 0);

  GtkWidget *status = gtk_statusbar_new ();
  gtk_statusbar_push (GTK_STATUSBAR (status), 0, "Ready");
  gtk_box_pack_end (GTK_BOX (vbox), status, FALSE, FALSE, 0);
  return window;
}

static int
compare_doubles (const void *a, const void *b)
{
  const double x = *(const double *) a, y = *(const double *) b;
  return (x > y) - (x < y);
}

/* Lets GTK handle what is pending: mapping, the first exposes, the
 * compositor's answers. */
static void
settle (GdkDisplay *display)
{
  for (int i = 0; i < 20; i++)
    {
      gdk_display_sync (display);
      while (gtk_events_pending ())
        gtk_main_iteration ();
      g_usleep (10000);
    }
}

int
main (int argc, char **argv)
{
  gtk_init (&argc, &argv);
  const gboolean with_views = argc > 1 && g_strcmp0 (argv[1], "--views") == 0;
  const int first = with_views ? 2 : 1;
  const int redraws = argc > first ? atoi (argv[first]) : 400;
  if (redraws < 1)
    {
      fprintf (stderr, "usage: engine_paint_benchmark [--views] [REDRAWS]\n");
      return 2;
    }

  GtkWidget *window = build_window (with_views);
  gtk_widget_show_all (window);
  GdkDisplay *display = gtk_widget_get_display (window);
  settle (display);

  GdkWindow *gdk_window = gtk_widget_get_window (window);
  double *times = g_new (double, redraws);
  GTimer *timer = g_timer_new ();
  for (int i = 0; i < redraws; i++)
    {
      g_timer_start (timer);
      gdk_window_invalidate_rect (gdk_window, NULL, TRUE);
      gdk_window_process_updates (gdk_window, TRUE);
      gdk_display_sync (display);
      times[i] = g_timer_elapsed (timer, NULL) * 1e6;
    }
  qsort (times, (size_t) redraws, sizeof *times, compare_doubles);

  printf ("depth=%d composited=%s style=%s redraws=%d median_us=%.0f p10_us=%.0f p90_us=%.0f\n",
          gdk_drawable_get_depth (GDK_DRAWABLE (gdk_window)),
          gdk_screen_is_composited (gtk_widget_get_screen (window)) ? "yes" : "no",
          G_OBJECT_TYPE_NAME (gtk_widget_get_style (window)), redraws, times[redraws / 2],
          times[redraws / 10], times[redraws * 9 / 10]);

  g_timer_destroy (timer);
  g_free (times);
  gtk_widget_destroy (window);
  return 0;
}
