/* Draws every surface the rgba-glass engine paints, and a few it does not,
 * through the current theme, with the arguments that go wrong in engines:
 * windows 30,000 pixels wide, width and height of -1 (the drawable's own),
 * zero and negative sizes, rectangles far outside the window, no clip
 * area, a NULL widget, a NULL or unknown detail, a widget without a window
 * of its own, a tree view's cells drawn for a tree view not realised; into
 * a window with the screen's RGBA
 * visual and one with the default visual.  Also realises a menu, a handle
 * box and a viewport in each, whose windows the engine gives a background
 * of its own.
 *
 * Run it with G_DEBUG=fatal-warnings: any warning or critical aborts it.
 * It prints the alpha the theme's window background leaves in a pixel of
 * the RGBA window (255 where it paints opaque), and whether the screen is
 * composited:
 *   composited=<yes|no> rgba-alpha=<0..255>
 */
#include <stdio.h>

#include <gtk/gtk.h>

static const char *const flat_box_details[]
    = { "base", "eventbox", "viewportbin", "tooltip", "entry_bg", "unknown", NULL };
/* GTK's own drawing asks the widget of a tree view's cell for its row
 * colours: these go with a tree view alone. */
static const char *const cell_details[]
    = { "cell_even", "cell_odd_ruled_sorted_start", "cell_", NULL };
static const char *const box_details[]
    = { "menu", "menubar", "toolbar", "handlebox_bin", "notebook", "button", "unknown", NULL };

typedef struct
{
  int x, y, width, height;
} rect;

static const rect rects[] = {
  { 0, 0, -1, -1 },           { 0, 0, -1, 20 }, { 0, 0, 30000, -1 }, { 0, 0, 30000, 30000 },
  { -100, -100, 40000, 400 }, { 0, 0, 0, 0 },   { 5, 5, -7, -3 },    { 29990, 0, 30000, 10 },
};

static void
draw_all (GtkWidget *window, GtkWidget *windowless)
{
  GdkWindow *drawable = gtk_widget_get_window (window);
  GtkStyle *style = gtk_widget_get_style (window);
  GdkRectangle area = { 3, 3, 200, 30 };
  GtkWidget *tree = g_object_ref_sink (gtk_tree_view_new ());
  GtkWidget *widgets[] = { window, windowless, NULL };

  for (size_t r = 0; r < G_N_ELEMENTS (rects); r++)
    for (size_t w = 0; w < G_N_ELEMENTS (widgets); w++)
      for (int clip = 0; clip < 2; clip++)
        {
          const rect *at = &rects[r];
          GdkRectangle *a = clip ? &area : NULL;
          for (size_t d = 0; d < G_N_ELEMENTS (flat_box_details); d++)
            gtk_paint_flat_box (style, drawable, GTK_STATE_NORMAL, GTK_SHADOW_NONE, a, widgets[w],
                                flat_box_details[d], at->x, at->y, at->width, at->height);
          for (size_t d = 0; d < G_N_ELEMENTS (box_details); d++)
            gtk_paint_box (style, drawable, GTK_STATE_PRELIGHT, GTK_SHADOW_OUT, a, widgets[w],
                           box_details[d], at->x, at->y, at->width, at->height);
          gtk_paint_box_gap (style, drawable, GTK_STATE_NORMAL, GTK_SHADOW_OUT, a, widgets[w],
                             "notebook", at->x, at->y, at->width, at->height, GTK_POS_TOP, 10, 40);
          gtk_paint_box_gap (style, drawable, GTK_STATE_NORMAL, GTK_SHADOW_OUT, a, widgets[w], NULL,
                             at->x, at->y, at->width, at->height, GTK_POS_LEFT, 0, 0);
          for (size_t d = 0; w == 0 && d < G_N_ELEMENTS (cell_details); d++)
            gtk_paint_flat_box (style, drawable, GTK_STATE_NORMAL, GTK_SHADOW_NONE, a, tree,
                                cell_details[d], at->x, at->y, at->width, at->height);
        }
  g_object_unref (tree);

  /* A menu realised in the window's colormap, a handle box and a viewport:
   * the engine sets their windows' background itself, in every state. */
  GtkWidget *menu = gtk_menu_new ();
  gtk_menu_shell_append (GTK_MENU_SHELL (menu), gtk_menu_item_new_with_label ("Item"));
  gtk_widget_set_colormap (menu, gtk_widget_get_colormap (window));
  gtk_widget_realize (menu);
  GtkWidget *box = gtk_vbox_new (FALSE, 0);
  GtkWidget *handle_box = gtk_handle_box_new ();
  GtkWidget *viewport = gtk_viewport_new (NULL, NULL);
  gtk_container_add (GTK_CONTAINER (handle_box), gtk_label_new ("handle box"));
  gtk_container_add (GTK_CONTAINER (viewport), gtk_label_new ("viewport"));
  gtk_box_pack_start (GTK_BOX (box), handle_box, FALSE, FALSE, 0);
  gtk_box_pack_start (GTK_BOX (box), viewport, FALSE, FALSE, 0);
  GtkWidget *holder = gtk_window_new (GTK_WINDOW_POPUP);
  gtk_widget_set_colormap (holder, gtk_widget_get_colormap (window));
  gtk_container_add (GTK_CONTAINER (holder), box);
  gtk_widget_show_all (holder);
  GtkWidget *realized[] = { menu, handle_box, viewport };
  for (size_t i = 0; i < G_N_ELEMENTS (realized); i++)
    {
      gtk_widget_set_state (realized[i], GTK_STATE_INSENSITIVE);
      gtk_widget_set_state (realized[i], GTK_STATE_NORMAL);
    }
  gtk_widget_destroy (holder);
  gtk_widget_destroy (menu);
}

static GtkWidget *
new_window (GdkColormap *colormap, int width, GtkWidget **windowless)
{
  GtkWidget *window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
  if (colormap != NULL)
    gtk_widget_set_colormap (window, colormap);
  gtk_window_set_default_size (GTK_WINDOW (window), width, 40);
  *windowless = gtk_label_new ("no window of its own");
  gtk_container_add (GTK_CONTAINER (window), *windowless);
  gtk_widget_show_all (window);
  return window;
}

static void
settle (void)
{
  for (int i = 0; i < 10; i++)
    {
      gdk_display_sync (gdk_display_get_default ());
      while (gtk_events_pending ())
        gtk_main_iteration ();
      g_usleep (20000);
    }
}

int
main (int argc, char **argv)
{
  gtk_init (&argc, &argv);
  GdkScreen *screen = gdk_screen_get_default ();
  GdkColormap *rgba = gdk_screen_get_rgba_colormap (screen);
  if (rgba == NULL)
    {
      fprintf (stderr, "engine_draw_probe: the screen has no RGBA visual\n");
      return 1;
    }

  GtkWidget *rgba_label, *plain_label, *wide_label;
  GtkWidget *rgba_window = new_window (rgba, 300, &rgba_label);
  GtkWidget *plain_window = new_window (NULL, 300, &plain_label);
  GtkWidget *wide_window = new_window (rgba, 30000, &wide_label);
  settle ();

  draw_all (rgba_window, rgba_label);
  draw_all (plain_window, plain_label);
  draw_all (wide_window, wide_label);

  /* The window background, as GtkWindow paints it, then one pixel of it. */
  GdkWindow *drawable = gtk_widget_get_window (rgba_window);
  gtk_paint_flat_box (gtk_widget_get_style (rgba_window), drawable, GTK_STATE_NORMAL,
                      GTK_SHADOW_NONE, NULL, rgba_window, "base", 0, 0, -1, -1);
  gdk_display_sync (gdk_display_get_default ());
  GdkImage *image = gdk_drawable_get_image (drawable, 290, 5, 1, 1);
  const guint32 pixel = gdk_image_get_pixel (image, 0, 0);
  printf ("composited=%s rgba-alpha=%u\n", gdk_screen_is_composited (screen) ? "yes" : "no",
          (unsigned) (pixel >> 24));

  g_object_unref (image);
  gtk_widget_destroy (wide_window);
  gtk_widget_destroy (plain_window);
  gtk_widget_destroy (rgba_window);
  return 0;
}
