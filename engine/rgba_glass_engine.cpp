/* rgba-glass: a GTK 2 theme engine that paints the large surfaces of a
 * window (its background, menus, bars, notebooks, and the views when the
 * user asks) translucent where the window has an alpha channel, and draws
 * everything else as GTK does.
 *
 * Translucent means: the window drawn on has the screen's RGBA visual and
 * the screen is composited.  Anywhere else every call goes to GtkStyle, so
 * the look is GTK's own, opaque. */
#include <cstring>

#include <gtk/gtk.h>

#include "blur_gdk.h"
#include "autocleanups.h"
#include "rgba_glass_options.h"

namespace
{

struct rgba_glass_rc_style
{
  GtkRcStyle parent;
  rgba_glass_options options;
};

struct rgba_glass_rc_style_class
{
  GtkRcStyleClass parent_class;
};

struct rgba_glass_style
{
  GtkStyle parent;
  rgba_glass_options options;
};

struct rgba_glass_style_class
{
  GtkStyleClass parent_class;
};

/* Set in theme_init and the class initialisers; constant-initialised, so
 * the module needs no constructor. */
GType rc_style_type;
GType style_type;
GtkRcStyleClass *rc_style_parent_class;
GtkStyleClass *style_parent_class;

rgba_glass_rc_style *
as_glass_rc_style (GtkRcStyle *rc_style)
{
  if (rc_style == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE (rc_style, rc_style_type))
    return nullptr;
  return reinterpret_cast<rgba_glass_rc_style *> (rc_style);
}

rgba_glass_style *
as_glass_style (GtkStyle *style)
{
  if (style == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE (style, style_type))
    return nullptr;
  return reinterpret_cast<rgba_glass_style *> (style);
}

/* ---- The rc style: what an engine section sets ------------------------ */

guint
rc_style_parse (GtkRcStyle *rc_style, GtkSettings *settings, GScanner *scanner)
{
  (void) settings;
  return rgba_glass_options_parse (scanner, &as_glass_rc_style (rc_style)->options);
}

/* GTK merges every rc style that applies to a widget into a fresh one of
 * this class, highest priority first; @src may belong to any engine. */
void
rc_style_merge (GtkRcStyle *dest, GtkRcStyle *src)
{
  rc_style_parent_class->merge (dest, src);
  const rgba_glass_rc_style *glass_src = as_glass_rc_style (src);
  rgba_glass_rc_style *glass_dest = as_glass_rc_style (dest);
  if (glass_src != nullptr && glass_dest != nullptr)
    rgba_glass_options_merge (&glass_dest->options, &glass_src->options);
}

GtkStyle *
rc_style_create_style (GtkRcStyle *rc_style)
{
  (void) rc_style;
  return static_cast<GtkStyle *> (g_object_new (style_type, nullptr));
}

void
rc_style_class_init (gpointer klass, gpointer data)
{
  (void) data;
  GtkRcStyleClass *rc_class = static_cast<GtkRcStyleClass *> (klass);
  rc_style_parent_class = static_cast<GtkRcStyleClass *> (g_type_class_peek_parent (klass));
  rc_class->parse = rc_style_parse;
  rc_class->merge = rc_style_merge;
  rc_class->create_style = rc_style_create_style;
}

/* ---- The style: drawing ------------------------------------------------ */

/* The surfaces this engine paints, by the detail GTK paints them with. */
bool
flat_box_surface (const gchar *detail, rgba_glass_surface *surface)
{
  if (detail == nullptr)
    return false;
  if (std::strcmp (detail, "base") == 0 || std::strcmp (detail, "eventbox") == 0
      || std::strcmp (detail, "viewportbin") == 0)
    *surface = RGBA_GLASS_SURFACE_WINDOW;
  else if (std::strcmp (detail, "tooltip") == 0)
    *surface = RGBA_GLASS_SURFACE_MENU;
  else
    return false;
  return true;
}

bool
box_surface (const gchar *detail, rgba_glass_surface *surface)
{
  if (detail == nullptr)
    return false;
  if (std::strcmp (detail, "menu") == 0)
    *surface = RGBA_GLASS_SURFACE_MENU;
  else if (std::strcmp (detail, "menubar") == 0 || std::strcmp (detail, "toolbar") == 0
           || std::strcmp (detail, "handlebox_bin") == 0)
    *surface = RGBA_GLASS_SURFACE_BAR;
  else if (std::strcmp (detail, "notebook") == 0)
    *surface = RGBA_GLASS_SURFACE_WINDOW;
  else
    return false;
  return true;
}

/* Whether what is drawn on @drawable can let the desktop through: it has
 * the screen's RGBA visual, and a compositing manager runs.  The drawable
 * is the one GTK draws on, not the widget's window: a widget without a
 * window of its own draws on its parent's. */
bool
has_alpha (GdkDrawable *drawable)
{
  if (!GDK_IS_DRAWABLE (drawable))
    return false;
  GdkScreen *screen = gdk_drawable_get_screen (drawable);
  GdkVisual *rgba = gdk_screen_get_rgba_visual (screen);
  return rgba != nullptr && gdk_drawable_get_visual (drawable) == rgba
         && gdk_screen_is_composited (screen);
}

/* GTK's convention: -1 stands for the drawable's own width or height.
 * False when nothing is left to paint. */
bool
sanitize_size (GdkDrawable *drawable, gint *width, gint *height)
{
  if (*width == -1 && *height == -1)
    gdk_drawable_get_size (drawable, width, height);
  else if (*width == -1)
    gdk_drawable_get_size (drawable, width, nullptr);
  else if (*height == -1)
    gdk_drawable_get_size (drawable, nullptr, height);
  return *width > 0 && *height > 0;
}

GtkStateType
valid_state (GtkStateType state)
{
  return state >= GTK_STATE_NORMAL && state <= GTK_STATE_INSENSITIVE ? state : GTK_STATE_NORMAL;
}

double
surface_opacity (GtkStyle *style, rgba_glass_surface surface)
{
  const rgba_glass_style *glass = as_glass_style (style);
  return glass != nullptr ? rgba_glass_options_opacity (&glass->options, surface)
                          : rgba_glass_default_opacity;
}

void
set_source_color (cairo_t *cr, const GdkColor &color, double alpha)
{
  cairo_set_source_rgba (cr, color.red / 65535.0, color.green / 65535.0, color.blue / 65535.0,
                         alpha);
}

/* Takes what is in @region of @drawable down to @opacity, keeping its
 * colour: what GTK or the theme painted there, opaque, becomes glass. */
void
fade (GdkDrawable *drawable, const GdkRegion *region, double opacity)
{
  g_autoptr (cairo_t) cr = gdk_cairo_create (drawable);
  gdk_cairo_region (cr, region);
  cairo_clip (cr);
  cairo_set_source_rgba (cr, 0, 0, 0, opacity);
  cairo_set_operator (cr, CAIRO_OPERATOR_DEST_IN);
  cairo_paint (cr);
}

/* Whether @window is where the view @widget draws its content, and is
 * glass: a tree view's rows, an icon view's items, a text view's text (not
 * its margins). */
bool
is_view_content (GtkWidget *widget, GdkWindow *window)
{
  if (GTK_IS_TREE_VIEW (widget))
    return window == gtk_tree_view_get_bin_window (GTK_TREE_VIEW (widget));
  if (GTK_IS_TEXT_VIEW (widget))
    return window == gtk_text_view_get_window (GTK_TEXT_VIEW (widget), GTK_TEXT_WINDOW_TEXT);
  /* An icon view has two windows: its own, and the one its items are on,
   * which has no public name. */
  if (GTK_IS_ICON_VIEW (widget))
    return window != gtk_widget_get_window (widget);
  return false;
}

/* Runs before a widget's own expose handler, after GDK has filled the
 * paint buffer with the window's background: in a view's content window,
 * which a view fills with its opaque base colour, the background becomes
 * glass at view-opacity, under what the view then draws. Installed once a
 * surface is drawn with alpha, so that a program without any never has
 * it. */
gboolean
view_expose_hook (GSignalInvocationHint *, guint n_values, const GValue *values, gpointer)
{
  if (n_values < 2 || !G_VALUE_HOLDS (&values[1], GDK_TYPE_EVENT))
    return TRUE;
  GtkWidget *widget = static_cast<GtkWidget *> (g_value_get_object (&values[0]));
  const GdkEvent *event = static_cast<const GdkEvent *> (g_value_get_boxed (&values[1]));
  if (widget == nullptr || event == nullptr || event->type != GDK_EXPOSE
      || event->expose.region == nullptr || !is_view_content (widget, event->expose.window))
    return TRUE;
  const double opacity = surface_opacity (gtk_widget_get_style (widget), RGBA_GLASS_SURFACE_VIEW);
  if (opacity < 1.0 && has_alpha (event->expose.window))
    fade (event->expose.window, event->expose.region, opacity);
  return TRUE;
}

/* The hook's signal and id, while it is installed. */
guint expose_signal;
gulong view_hook;

void
hook_views ()
{
  if (view_hook != 0)
    return;
  expose_signal = g_signal_lookup ("expose-event", GTK_TYPE_WIDGET);
  if (expose_signal != 0)
    view_hook = g_signal_add_emission_hook (expose_signal, 0, view_expose_hook, nullptr, nullptr);
}

/* Replaces what is in the rectangle (GDK has filled it with the opaque
 * background colour) with the state's background colour at the surface's
 * opacity. */
void
paint_glass (GtkStyle *style, GdkDrawable *drawable, GtkStateType state, GdkRectangle *area,
             rgba_glass_surface surface, gint x, gint y, gint width, gint height)
{
  hook_views ();
  g_autoptr (cairo_t) cr = gdk_cairo_create (drawable);
  if (area != nullptr)
    {
      gdk_cairo_rectangle (cr, area);
      cairo_clip (cr);
    }
  cairo_rectangle (cr, x, y, width, height);
  cairo_clip (cr);
  set_source_color (cr, style->bg[valid_state (state)], surface_opacity (style, surface));
  cairo_set_operator (cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint (cr);
}

/* A tree view's row, as GTK paints each of its cells and the space below
 * the last, by the details "cell_even", "cell_odd_ruled_sorted" and so on. */
bool
is_tree_cell (GtkWidget *widget, const gchar *detail)
{
  return detail != nullptr && g_str_has_prefix (detail, "cell_") && GTK_IS_TREE_VIEW (widget);
}

void
draw_flat_box (GtkStyle *style, GdkWindow *window, GtkStateType state, GtkShadowType shadow,
               GdkRectangle *area, GtkWidget *widget, const gchar *detail, gint x, gint y,
               gint width, gint height)
{
  rgba_glass_surface surface;
  if (is_tree_cell (widget, detail) && state != GTK_STATE_SELECTED)
    {
      style_parent_class->draw_flat_box (style, window, state, shadow, area, widget, detail, x, y,
                                         width, height);
      const double opacity = surface_opacity (style, RGBA_GLASS_SURFACE_VIEW);
      if (opacity < 1.0 && has_alpha (window) && sanitize_size (window, &width, &height))
        {
          GdkRectangle cell = { x, y, width, height };
          g_autoptr (GdkRegion) region = gdk_region_rectangle (&cell);
          if (area != nullptr)
            {
              g_autoptr (GdkRegion) clip = gdk_region_rectangle (area);
              gdk_region_intersect (region, clip);
            }
          fade (window, region, opacity);
        }
      return;
    }
  if (!flat_box_surface (detail, &surface) || !has_alpha (window))
    {
      style_parent_class->draw_flat_box (style, window, state, shadow, area, widget, detail, x, y,
                                         width, height);
      return;
    }
  if (!sanitize_size (window, &width, &height))
    return;
  /* GTK paints a viewport's bin in the normal colour whatever its state. */
  if (std::strcmp (detail, "viewportbin") == 0)
    state = GTK_STATE_NORMAL;
  paint_glass (style, window, state, area, surface, x, y, width, height);

  if (surface == RGBA_GLASS_SURFACE_MENU)
    {
      /* GTK frames a tooltip with a black line; so do we, opaque. */
      g_autoptr (cairo_t) cr = gdk_cairo_create (window);
      if (area != nullptr)
        {
          gdk_cairo_rectangle (cr, area);
          cairo_clip (cr);
        }
      set_source_color (cr, style->black, 1.0);
      cairo_set_line_width (cr, 1.0);
      cairo_rectangle (cr, x + 0.5, y + 0.5, width - 1, height - 1);
      cairo_stroke (cr);
    }
}

void
draw_box (GtkStyle *style, GdkWindow *window, GtkStateType state, GtkShadowType shadow,
          GdkRectangle *area, GtkWidget *widget, const gchar *detail, gint x, gint y, gint width,
          gint height)
{
  rgba_glass_surface surface;
  if (!box_surface (detail, &surface) || !has_alpha (window))
    {
      style_parent_class->draw_box (style, window, state, shadow, area, widget, detail, x, y, width,
                                    height);
      return;
    }
  if (!sanitize_size (window, &width, &height))
    return;
  paint_glass (style, window, state, area, surface, x, y, width, height);
  gtk_paint_shadow (style, window, state, shadow, area, widget, detail, x, y, width, height);
}

/* A notebook's page, with the gap where its current tab joins it. */
void
draw_box_gap (GtkStyle *style, GdkWindow *window, GtkStateType state, GtkShadowType shadow,
              GdkRectangle *area, GtkWidget *widget, const gchar *detail, gint x, gint y,
              gint width, gint height, GtkPositionType gap_side, gint gap_x, gint gap_width)
{
  if (detail == nullptr || std::strcmp (detail, "notebook") != 0 || !has_alpha (window))
    {
      style_parent_class->draw_box_gap (style, window, state, shadow, area, widget, detail, x, y,
                                        width, height, gap_side, gap_x, gap_width);
      return;
    }
  if (!sanitize_size (window, &width, &height))
    return;
  paint_glass (style, window, state, area, RGBA_GLASS_SURFACE_WINDOW, x, y, width, height);
  gtk_paint_shadow_gap (style, window, state, shadow, area, widget, detail, x, y, width, height,
                        gap_side, gap_x, gap_width);
}

/* The widgets whose windows' background is part of a surface: nothing
 * paints some of their windows but GDK (a menu's item windows, the frame
 * of a viewport, the handle of a handle box).  Programs' own windows, which
 * they may paint only in part, keep GTK's opaque background. */
bool
background_surface (GdkWindow *window, rgba_glass_surface *surface)
{
  gpointer user_data = nullptr;
  if (GDK_IS_WINDOW (window))
    gdk_window_get_user_data (window, &user_data);
  if (user_data == nullptr)
    return false;
  if (GTK_IS_MENU (user_data))
    *surface = RGBA_GLASS_SURFACE_MENU;
  else if (GTK_IS_HANDLE_BOX (user_data))
    *surface = RGBA_GLASS_SURFACE_BAR;
  else if (GTK_IS_VIEWPORT (user_data))
    *surface = RGBA_GLASS_SURFACE_WINDOW;
  else
    return false;
  return true;
}

/* Blur behind a toplevel's glass: the engine paints the glass, knows the
 * user's blur option, and sets the background of every toplevel as it is
 * realized and whenever its style changes. Only in a chosen program, whose
 * default colormap the module made the RGBA one: GTK 2 gives tooltips the
 * RGBA visual in every program, and a program left out asks for nothing. */
void
follow_blur (GtkStyle *style, GdkWindow *window)
{
  gpointer user_data = nullptr;
  if (GDK_IS_WINDOW (window))
    gdk_window_get_user_data (window, &user_data);
  if (user_data == nullptr || !GTK_IS_WINDOW (user_data)
      || gtk_widget_get_window (GTK_WIDGET (user_data)) != window)
    return;
  const rgba_glass_style *glass = as_glass_style (style);
  GdkVisual *rgba = gdk_screen_get_rgba_visual (gdk_drawable_get_screen (window));
  const rgba_glass_surface surface = gdk_window_get_window_type (window) == GDK_WINDOW_TEMP
                                         ? RGBA_GLASS_SURFACE_MENU
                                         : RGBA_GLASS_SURFACE_WINDOW;
  GdkColormap *chosen = gdk_screen_get_rgba_colormap (gdk_drawable_get_screen (window));
  const bool wanted
      = glass != nullptr && rgba != nullptr && gdk_drawable_get_visual (window) == rgba
        && chosen != nullptr && gtk_widget_get_default_colormap () == chosen
        && rgba_glass_options_blur (&glass->options) && surface_opacity (style, surface) < 1.0;
  rgba_blur_gdk_follow (window, wanted);
}

/* GDK fills each paint buffer of a window with its background before GTK
 * draws, so there the background itself must be translucent: a tile of the
 * colour at the surface's opacity, which GDK and the X server copy as it
 * is, alpha included. */
void
set_background (GtkStyle *style, GdkWindow *window, GtkStateType state)
{
  follow_blur (style, window);
  rgba_glass_surface surface;
  if (!background_surface (window, &surface) || !has_alpha (window))
    {
      style_parent_class->set_background (style, window, state);
      return;
    }
  hook_views ();
  g_autoptr (GdkPixmap) tile = gdk_pixmap_new (window, 1, 1, -1);
  {
    g_autoptr (cairo_t) cr = gdk_cairo_create (tile);
    set_source_color (cr, style->bg[valid_state (state)], surface_opacity (style, surface));
    cairo_set_operator (cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint (cr);
  }
  gdk_window_set_back_pixmap (window, tile, FALSE);
}

void
style_init_from_rc (GtkStyle *style, GtkRcStyle *rc_style)
{
  style_parent_class->init_from_rc (style, rc_style);
  const rgba_glass_rc_style *glass_rc = as_glass_rc_style (rc_style);
  if (glass_rc != nullptr)
    as_glass_style (style)->options = glass_rc->options;
}

/* GTK copies a style for each colormap it is attached to (one for the
 * 24-bit windows of a program, one for the 32-bit ones). */
void
style_copy (GtkStyle *style, GtkStyle *src)
{
  style_parent_class->copy (style, src);
  const rgba_glass_style *glass_src = as_glass_style (src);
  if (glass_src != nullptr)
    as_glass_style (style)->options = glass_src->options;
}

/* The opacities in force, as read-only properties: for tests, and for
 * anyone who wants to know what a theme and the user's rc files made of
 * them. */
enum
{
  PROP_0,
  PROP_OPACITY,
  PROP_MENU_OPACITY,
  PROP_BAR_OPACITY,
  PROP_VIEW_OPACITY,
  PROP_BLUR,
};

void
style_get_property (GObject *object, guint property_id, GValue *value, GParamSpec *pspec)
{
  GtkStyle *style = reinterpret_cast<GtkStyle *> (object);
  switch (property_id)
    {
    case PROP_OPACITY:
      g_value_set_double (value, surface_opacity (style, RGBA_GLASS_SURFACE_WINDOW));
      break;
    case PROP_MENU_OPACITY:
      g_value_set_double (value, surface_opacity (style, RGBA_GLASS_SURFACE_MENU));
      break;
    case PROP_BAR_OPACITY:
      g_value_set_double (value, surface_opacity (style, RGBA_GLASS_SURFACE_BAR));
      break;
    case PROP_VIEW_OPACITY:
      g_value_set_double (value, surface_opacity (style, RGBA_GLASS_SURFACE_VIEW));
      break;
    case PROP_BLUR:
      {
        const rgba_glass_style *glass = as_glass_style (style);
        g_value_set_boolean (value, glass == nullptr || rgba_glass_options_blur (&glass->options));
      }
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, property_id, pspec);
    }
}

void
install_opacity_property (GObjectClass *object_class, guint id, rgba_glass_option option)
{
  const gchar *name = rgba_glass_option_name (option);
  const double fallback = option == RGBA_GLASS_VIEW_OPACITY ? rgba_glass_default_view_opacity
                                                            : rgba_glass_default_opacity;
  g_object_class_install_property (
      object_class, id,
      g_param_spec_double (name, name, "Opacity of the surfaces it governs, where there is alpha",
                           0.0, 1.0, fallback,
                           static_cast<GParamFlags> (G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
}

void
style_class_init (gpointer klass, gpointer data)
{
  (void) data;
  GtkStyleClass *style_class = static_cast<GtkStyleClass *> (klass);
  style_parent_class = static_cast<GtkStyleClass *> (g_type_class_peek_parent (klass));
  style_class->init_from_rc = style_init_from_rc;
  style_class->copy = style_copy;
  style_class->set_background = set_background;
  style_class->draw_flat_box = draw_flat_box;
  style_class->draw_box = draw_box;
  style_class->draw_box_gap = draw_box_gap;

  GObjectClass *object_class = static_cast<GObjectClass *> (klass);
  object_class->get_property = style_get_property;
  install_opacity_property (object_class, PROP_OPACITY, RGBA_GLASS_OPACITY);
  install_opacity_property (object_class, PROP_MENU_OPACITY, RGBA_GLASS_MENU_OPACITY);
  install_opacity_property (object_class, PROP_BAR_OPACITY, RGBA_GLASS_BAR_OPACITY);
  install_opacity_property (object_class, PROP_VIEW_OPACITY, RGBA_GLASS_VIEW_OPACITY);
  g_object_class_install_property (
      object_class, PROP_BLUR,
      g_param_spec_boolean ("blur", "blur", "Whether the compositor blurs behind glass windows",
                            TRUE,
                            static_cast<GParamFlags> (G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
}

} // namespace

/* ---- The engine's entry points, which GTK looks up by name ------------ */

extern "C" G_MODULE_EXPORT void
theme_init (GTypeModule *module)
{
  GTypeInfo rc_style_info = {};
  rc_style_info.class_size = sizeof (rgba_glass_rc_style_class);
  rc_style_info.class_init = rc_style_class_init;
  rc_style_info.instance_size = sizeof (rgba_glass_rc_style);
  rc_style_type = g_type_module_register_type (module, GTK_TYPE_RC_STYLE, "RgbaGlassRcStyle",
                                               &rc_style_info, static_cast<GTypeFlags> (0));

  GTypeInfo style_info = {};
  style_info.class_size = sizeof (rgba_glass_style_class);
  style_info.class_init = style_class_init;
  style_info.instance_size = sizeof (rgba_glass_style);
  style_type = g_type_module_register_type (module, GTK_TYPE_STYLE, "RgbaGlassStyle", &style_info,
                                            static_cast<GTypeFlags> (0));
}

extern "C" G_MODULE_EXPORT void
theme_exit (void)
{
  if (view_hook != 0)
    g_signal_remove_emission_hook (expose_signal, view_hook);
  view_hook = 0;
}

extern "C" G_MODULE_EXPORT GtkRcStyle *
theme_create_rc_style (void)
{
  return static_cast<GtkRcStyle *> (g_object_new (rc_style_type, nullptr));
}
