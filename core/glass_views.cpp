#include "glass_views.h"

namespace
{

/* Object data on the screen or display: the provider of the layer's
 * colour, and the stylesheet text it holds. */
const char *const provider_key = "rgba-colormap-views-provider";
const char *const css_key = "rgba-colormap-views-css";
const char *const asked_key = "rgba-colormap-views-asked";
const char *const followed_key = "rgba-colormap-views-followed";

/* The amounts last warned about, so that a program warns once, not for
 * each window it opens. */
double warned_window = -1.0;
double warned_view = -1.0;

#if GTK_CHECK_VERSION(4, 0, 0)
using target = GdkDisplay;
#else
using target = GdkScreen;
#endif

/* The alpha of the named colour @name as the stylesheets on @where define
 * it, or @fallback where none does. GTK 4 makes style contexts only for
 * widgets: it asks one of its own, never shown, on @where. */
double
named_alpha (target *where, const char *name, double fallback)
{
  GdkRGBA colour;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
#if GTK_CHECK_VERSION(4, 0, 0)
  GtkWidget *asked = GTK_WIDGET (g_object_get_data (G_OBJECT (where), asked_key));
  if (asked == nullptr)
    {
      asked = GTK_WIDGET (g_object_ref_sink (gtk_label_new (nullptr)));
      g_object_set_data_full (G_OBJECT (where), asked_key, asked, g_object_unref);
    }
  GtkStyleContext *context = gtk_widget_get_style_context (asked);
  gtk_style_context_set_display (context, where);
  const bool found = gtk_style_context_lookup_color (context, name, &colour);
#else
  g_autoptr (GtkStyleContext) context = gtk_style_context_new ();
  gtk_style_context_set_screen (context, where);
  const bool found = gtk_style_context_lookup_color (context, name, &colour);
#endif
  G_GNUC_END_IGNORE_DEPRECATIONS
  return found ? colour.alpha : fallback;
}

void
update (target *where)
{
  const double window = named_alpha (where, "rgba_glass", 1.0);
  const double view = named_alpha (where, "rgba_glass_view", 1.0);
  bool clamped = false;
  const double layer = rgba_glass_view_layer (window, view, &clamped);
  if (clamped && (window != warned_window || view != warned_view))
    {
      warned_window = window;
      warned_view = view;
      g_message ("rgba-colormap: the views' amount %g (rgba_glass_view) is below the window's "
                 "%g (rgba_glass): views lie on the window's glass and cannot be clearer, so "
                 "they take %g",
                 view, window, window);
    }

  /* The layer as rgba_glass_view's colour at alpha x: alpha() multiplies
   * the alpha it is given. Where that is 1, the stylesheets' own
   * rgba_glass_view_layer is already right: no provider, and no restyle,
   * until the amounts say otherwise. */
  const double alpha = view > 0.0 ? layer / view : 0.0;
  GtkCssProvider *provider = GTK_CSS_PROVIDER (g_object_get_data (G_OBJECT (where), provider_key));
  if (provider == nullptr && alpha >= 1.0)
    return;
  char factor[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd (factor, sizeof factor, "%.6f", alpha);
  g_autofree gchar *css = g_strdup_printf (
      "@define-color rgba_glass_view_layer alpha(@rgba_glass_view, %s);\n", factor);
  const gchar *current = static_cast<const gchar *> (g_object_get_data (G_OBJECT (where), css_key));
  if (g_strcmp0 (current, css) == 0)
    return;
  const bool added = provider != nullptr;
  if (!added)
    {
      provider = gtk_css_provider_new ();
      g_object_set_data_full (G_OBJECT (where), provider_key, provider, g_object_unref);
    }
#if GTK_CHECK_VERSION(4, 0, 0)
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_css_provider_load_from_data (provider, css, -1);
  G_GNUC_END_IGNORE_DEPRECATIONS
#else
  gtk_css_provider_load_from_data (provider, css, -1, nullptr);
#endif
  g_object_set_data_full (G_OBJECT (where), css_key, g_steal_pointer (&css), g_free);
  /* Added above the user's gtk.css, which the shipped stylesheet is
   * imported into, with its own rgba_glass_view_layer for programs without
   * this module; filled before it is added: one restyle of what is there. */
  if (added)
    return;
#if GTK_CHECK_VERSION(4, 0, 0)
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_style_context_add_provider_for_display (where, GTK_STYLE_PROVIDER (provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_USER + 1);
  G_GNUC_END_IGNORE_DEPRECATIONS
#else
  gtk_style_context_add_provider_for_screen (where, GTK_STYLE_PROVIDER (provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_USER + 1);
#endif
}

void
theme_changed (GtkSettings *, GParamSpec *, gpointer where)
{
  update (static_cast<target *> (where));
}

} // namespace

double
rgba_glass_view_layer (double window, double view, bool *clamped)
{
  *clamped = view < window;
  if (*clamped)
    view = window;
  /* Opaque glass leaves nothing to see through, whatever the layer. */
  if (window >= 1.0)
    return 1.0;
  return CLAMP (1.0 - (1.0 - view) / (1.0 - window), 0.0, 1.0);
}

/* The two amounts are the screen's, not a window's: worked out at the first
 * window, and again when the theme changes. Asking at each window would
 * make a style context and resolve both colours for every one of them. */
void
rgba_glass_views_follow (target *where)
{
  if (g_object_get_data (G_OBJECT (where), followed_key) != nullptr)
    return;
  g_object_set_data (G_OBJECT (where), followed_key, GINT_TO_POINTER (1));
#if GTK_CHECK_VERSION(4, 0, 0)
  GtkSettings *settings = gtk_settings_get_for_display (where);
#else
  GtkSettings *settings = gtk_settings_get_for_screen (where);
#endif
  g_signal_connect (settings, "notify::gtk-theme-name", G_CALLBACK (theme_changed), where);
  g_signal_connect (settings, "notify::gtk-application-prefer-dark-theme",
                    G_CALLBACK (theme_changed), where);
  update (where);
}
