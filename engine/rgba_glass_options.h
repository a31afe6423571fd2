#ifndef RGBA_GLASS_OPTIONS_H
#define RGBA_GLASS_OPTIONS_H

#include <glib.h>

/* The options of the rgba-glass engine, as an rc style's engine section
 * sets them:
 *
 *   engine "rgba-glass" { opacity = 0.75  menu-opacity = 0.9 }
 *
 * opacity sets every translucent surface; menu-opacity (menus, tooltips)
 * and bar-opacity (menu bars, tool bars, handle boxes) refine it.
 * view-opacity stands apart: the views (tree, icon and text views) are
 * opaque unless it is set, whatever opacity says. blur (TRUE or FALSE,
 * TRUE unless set) asks the compositor to blur behind glass windows. */

enum rgba_glass_option
{
  RGBA_GLASS_OPACITY,
  RGBA_GLASS_MENU_OPACITY,
  RGBA_GLASS_BAR_OPACITY,
  RGBA_GLASS_VIEW_OPACITY,
  RGBA_GLASS_BLUR, /* a boolean: 1.0 or 0.0 */
  RGBA_GLASS_N_OPTIONS
};

/* What a surface is drawn as, for the option that governs it. */
enum rgba_glass_surface
{
  RGBA_GLASS_SURFACE_WINDOW, /* window backgrounds, event boxes, viewports, notebooks */
  RGBA_GLASS_SURFACE_MENU,   /* menus, tooltips */
  RGBA_GLASS_SURFACE_BAR,    /* menu bars, tool bars, handle boxes */
  RGBA_GLASS_SURFACE_VIEW,   /* tree, icon and text views, but their selection */
};

struct rgba_glass_options
{
  /* Bit (1 << option) is on for each option an rc style set. */
  guint set;
  double value[RGBA_GLASS_N_OPTIONS];
};

/* Opacity of every translucent surface when no rc style sets one: about a
 * quarter of the desktop through each pixel. */
constexpr double rgba_glass_default_opacity = 0.75;

/* Opacity of the views when no rc style sets one: opaque, as they were
 * before they could be glass. */
constexpr double rgba_glass_default_view_opacity = 1.0;

/* The option's name in an rc file. */
const gchar *rgba_glass_option_name (rgba_glass_option option);

/* Parses an engine section from @scanner, which GTK has just read the
 * opening brace of, up to and including the closing brace, into @options.
 * A bad value or an unknown option gets a warning through @scanner
 * (FILE:LINE: message) and is skipped; what was set before stays.  Returns
 * G_TOKEN_NONE, or G_TOKEN_RIGHT_CURLY when the input ends before the
 * closing brace.  @scanner must be configured as GTK's rc scanner is (see
 * rgba_glass_scanner_config). */
guint rgba_glass_options_parse (GScanner *scanner, rgba_glass_options *options);

/* Merges @src, an rc style of lower priority, into @dest: copies only the
 * options @src set and @dest did not.  A refinement that @src sets yields
 * to an opacity that @dest already has from a style above it, so that the
 * user's one number reaches every surface, whatever the theme refines;
 * view-opacity, which opacity does not govern, yields to nothing. */
void rgba_glass_options_merge (rgba_glass_options *dest, const rgba_glass_options *src);

/* The opacity a @surface is painted with. */
double rgba_glass_options_opacity (const rgba_glass_options *options, rgba_glass_surface surface);

/* Whether blur behind the glass is wanted. */
bool rgba_glass_options_blur (const rgba_glass_options *options);

/* GTK 2's rc scanner configuration, for driving the parser outside GTK. */
extern const GScannerConfig rgba_glass_scanner_config;

#endif /* RGBA_GLASS_OPTIONS_H */
