/*
 * Tests the rgba-glass engine's option handling: parsing the text after an engine section's
 * opening brace, merging one style's options into those of the styles above it, and the opacity
 * and blur the result gives each surface. Each parse case runs on a fresh GScanner set up with
 * rgba_glass_scanner_config. Its message handler collects warnings into a vector. Each case checks
 * the return value, the set mask, the values set, the scope handed back and where reading stopped.
 * Merge and opacity cases are built with make_options.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rgba_glass_options.h"

namespace
{

// One bit per option, in the layout rgba_glass_options.set uses; the cases combine them with |, as
// in menu | bar.
constexpr guint opacity = 1u << RGBA_GLASS_OPACITY;
constexpr guint menu = 1u << RGBA_GLASS_MENU_OPACITY;
constexpr guint bar = 1u << RGBA_GLASS_BAR_OPACITY;
constexpr guint view = 1u << RGBA_GLASS_VIEW_OPACITY;
constexpr guint blur = 1u << RGBA_GLASS_BLUR;

struct parse_case
{
  const char *input; // what follows "engine "rgba-glass" {" in an rc file
  guint set;         // the options it sets
  // Indexed by option. The aggregate initializer zero-fills the remaining entries, so { 0, 0.9 }
  // sets only the second one, and only entries whose bit is in set are compared.
  double value[RGBA_GLASS_N_OPTIONS];
  std::vector<std::string> warnings; // as GScanner prints them
  bool closed;                       // the closing brace is there
};

std::ostream &
operator<< (std::ostream &os, const parse_case &c)
{
  return os << '"' << c.input << '"';
}

// Collects what the scanner would print, in GScanner's FILE:LINE: form.
void
collect_message (GScanner *scanner, gchar *message, gboolean error)
{
  auto *messages = static_cast<std::vector<std::string> *> (scanner->user_data);
  // The 'error: ' prefix appears only for errors, and no expected message in the cases has it, so
  // every case expects warnings alone.
  messages->push_back (std::string (scanner->input_name) + ":" + std::to_string (scanner->line)
                       + ": " + (error ? "error: " : "") + message);
}

class parse_test : public testing::TestWithParam<parse_case>
{
};

TEST_P (parse_test, sets_or_warns)
{
  const parse_case &c = GetParam ();
  // What comes after the section must be left for GTK to read.
  const std::string text = std::string (c.input) + (c.closed ? " after" : "");
  std::vector<std::string> messages;
  GScanner *scanner = g_scanner_new (&rgba_glass_scanner_config);
  scanner->input_name = "theme.rc";
  scanner->user_data = &messages;
  scanner->msg_handler = collect_message;
  g_scanner_input_text (scanner, text.c_str (), static_cast<guint> (text.size ()));

  // Zeroed, so set starts empty and any bit in it after the call came from the input.
  rgba_glass_options options = {};
  const guint result = rgba_glass_options_parse (scanner, &options);

  // A closed section returns G_TOKEN_NONE. Input that ends before the brace returns
  // G_TOKEN_RIGHT_CURLY, the token still wanted; 'opacity = 0.5' with no brace is one such case.
  EXPECT_EQ (result, c.closed ? guint (G_TOKEN_NONE) : guint (G_TOKEN_RIGHT_CURLY));
  EXPECT_EQ (messages, c.warnings);
  EXPECT_EQ (options.set, c.set);
  for (int option = 0; option < RGBA_GLASS_N_OPTIONS; option++)
    {
      // Values of options left unset are not compared, whatever the parser leaves in them.
      if ((c.set & (1u << option)) != 0)
        {
          EXPECT_DOUBLE_EQ (options.value[option], c.value[option])
              << rgba_glass_option_name (static_cast<rgba_glass_option> (option));
        }
    }
  // Whatever scope the parser reads in, the scanner must be back in scope 0 when it returns, since
  // GTK's own rc reading continues there.
  EXPECT_EQ (scanner->scope_id, 0u) << "GTK's scope is given back";
  // The word 'after', appended to each closed input, must be the next token. A parser that read
  // past the closing brace would swallow it, and this check would fail.
  if (c.closed)
    {
      EXPECT_EQ (g_scanner_get_next_token (scanner), G_TOKEN_IDENTIFIER);
      EXPECT_STREQ (scanner->value.v_identifier, "after");
    }
  g_scanner_destroy (scanner);
}

const parse_case parse_cases[] = {
  // Good values, in every form a number takes.
  { "}", 0, {}, {}, true },
  { "opacity = 0.6 }", opacity, { 0.6 }, {}, true },
  { "opacity = 1 }", opacity, { 1.0 }, {}, true },
  { "opacity = 0 }", opacity, { 0.0 }, {}, true },
  { "opacity = -0 }", opacity, { 0.0 }, {}, true },
  { "opacity = .5 }", opacity, { 0.5 }, {}, true },
  { "opacity = 0x1 }", opacity, { 1.0 }, {}, true },
  { "opacity = 0.3\n  opacity = 0.4 }", opacity, { 0.4 }, {}, true },
  { "menu-opacity = 0.9\n bar-opacity = 0.8 }", menu | bar, { 0, 0.9, 0.8 }, {}, true },
  { "# opacity = 0.1\nopacity = 0.2 }", opacity, { 0.2 }, {}, true },
  { "opacity = 0.5", opacity, { 0.5 }, {}, false },
  { "opacity = 0.5 view-opacity = 0.9 }", opacity | view, { 0.5, 0, 0, 0.9 }, {}, true },
  { "view-opacity = 0.2 }", view, { 0, 0, 0, 0.2 }, {}, true },

  // Out of range, negative, not a number, missing: warned about, skipped.
  { "opacity = 1.5 }",
    0,
    {},
    { "theme.rc:1: rgba-glass: 'opacity = 1.5' is outside 0 to 1; ignored" },
    true },
  { "opacity = 2 }",
    0,
    {},
    { "theme.rc:1: rgba-glass: 'opacity = 2' is outside 0 to 1; ignored" },
    true },
  { "opacity = 1e999 }",
    0,
    {},
    { "theme.rc:1: rgba-glass: 'opacity = inf' is outside 0 to 1; ignored" },
    true },
  { "view-opacity = 0.9\nview-opacity = 2 }",
    view,
    { 0, 0, 0, 0.9 },
    { "theme.rc:2: rgba-glass: 'view-opacity = 2' is outside 0 to 1; ignored" },
    true },
  { "\n\nmenu-opacity = -0.2 }",
    0,
    {},
    { "theme.rc:3: rgba-glass: 'menu-opacity = -0.2' is negative, outside 0 to 1; ignored" },
    true },
  { "bar-opacity = lots }",
    0,
    {},
    { "theme.rc:1: rgba-glass: 'bar-opacity' takes a number from 0 to 1, not 'lots'; ignored" },
    true },
  { "opacity = \"0.5\" }",
    0,
    {},
    { "theme.rc:1: rgba-glass: 'opacity' takes a number from 0 to 1, not \"0.5\"; ignored" },
    true },
  { "opacity = shade (0.5, \"#fff\") menu-opacity = 0.7 }",
    menu,
    { 0, 0.7 },
    { "theme.rc:1: rgba-glass: 'opacity' takes a number from 0 to 1, not 'shade'; ignored" },
    true },
  { "opacity = { 0.5 } bar-opacity = 0.7 }",
    bar,
    { 0, 0, 0.7 },
    { "theme.rc:1: rgba-glass: 'opacity' takes a number from 0 to 1, not '{'; ignored" },
    true },
  { "opacity = - }",
    0,
    {},
    { "theme.rc:1: rgba-glass: 'opacity' takes a number from 0 to 1, not a lone '-'; ignored" },
    true },
  { "opacity = }", 0, {}, { "theme.rc:1: rgba-glass: no value after 'opacity ='; ignored" }, true },
  { "opacity =", 0, {}, { "theme.rc:1: rgba-glass: no value after 'opacity ='; ignored" }, false },
  { "opacity =\nmenu-opacity = 0.9 }",
    menu,
    { 0, 0.9 },
    { "theme.rc:1: rgba-glass: no value after 'opacity ='; ignored" },
    true },
  { "opacity =\nsparkle = 3 }",
    0,
    {},
    { "theme.rc:1: rgba-glass: no value after 'opacity ='; ignored",
      "theme.rc:2: rgba-glass: unknown option 'sparkle'; ignored" },
    true },
  { "opacity =\n0.5 }", opacity, { 0.5 }, {}, true },
  { "opacity = 60% }",
    0,
    {},
    { "theme.rc:1: rgba-glass: 'opacity = 60' is outside 0 to 1; ignored",
      "theme.rc:1: rgba-glass: an option name expected, not '%'; ignored" },
    true },
  { "opacity 0.5\nbar-opacity = 0.4 }",
    bar,
    { 0, 0, 0.4 },
    { "theme.rc:1: rgba-glass: '=' and a number expected after 'opacity'; ignored",
      "theme.rc:1: rgba-glass: an option name expected, not 0.5; ignored" },
    true },

  // blur, a boolean: TRUE or FALSE as GTK writes them, and lower case.
  { "blur = FALSE }", blur, { 0, 0, 0, 0.0 }, {}, true },
  { "blur = false opacity = 0.5 }", blur | opacity, { 0.5, 0, 0, 0.0 }, {}, true },
  { "blur = TRUE }", blur, { 0, 0, 0, 0, 1.0 }, {}, true },
  { "blur = FALSE\nblur = true }", blur, { 0, 0, 0, 0, 1.0 }, {}, true },
  { "blur = maybe }",
    0,
    {},
    { "theme.rc:1: rgba-glass: 'blur' takes TRUE or FALSE, not 'maybe'; ignored" },
    true },
  { "blur = 0 }",
    0,
    {},
    { "theme.rc:1: rgba-glass: 'blur' takes TRUE or FALSE, not 0; ignored" },
    true },
  { "blur = \"FALSE\" }",
    0,
    {},
    { "theme.rc:1: rgba-glass: 'blur' takes TRUE or FALSE, not \"FALSE\"; ignored" },
    true },
  { "blur = { FALSE } opacity = 0.5 }",
    opacity,
    { 0.5 },
    { "theme.rc:1: rgba-glass: 'blur' takes TRUE or FALSE, not '{'; ignored" },
    true },
  { "blur =\nopacity = 0.5 }",
    opacity,
    { 0.5 },
    { "theme.rc:1: rgba-glass: no value after 'blur ='; ignored" },
    true },
  { "blur FALSE }",
    0,
    {},
    { "theme.rc:1: rgba-glass: '=' and TRUE or FALSE expected after 'blur'; ignored",
      "theme.rc:1: rgba-glass: unknown option 'FALSE'; ignored" },
    true },

  // Options of other engines, or misspelt: warned about, their values
  // skipped whole, the options after them still read.
  { "sparkle = 3 opacity = 0.5 }",
    opacity,
    { 0.5 },
    { "theme.rc:1: rgba-glass: unknown option 'sparkle'; ignored" },
    true },
  { "roundness = { 1, 2 }\nopacity = 0.5 }",
    opacity,
    { 0.5 },
    { "theme.rc:1: rgba-glass: unknown option 'roundness'; ignored" },
    true },
  { "border = shade (1.1, \"#fff\")\nopacity = 0.5 }",
    opacity,
    { 0.5 },
    { "theme.rc:1: rgba-glass: unknown option 'border'; ignored" },
    true },
  { "contrast = -0.5 opacity = 0.5 }",
    opacity,
    { 0.5 },
    { "theme.rc:1: rgba-glass: unknown option 'contrast'; ignored" },
    true },
  { "rgba = TRUE\nOpacity = 0.5 }",
    0,
    {},
    { "theme.rc:1: rgba-glass: unknown option 'rgba'; ignored",
      "theme.rc:2: rgba-glass: unknown option 'Opacity'; ignored" },
    true },
  { "bg = 1 }", 0, {}, { "theme.rc:1: rgba-glass: unknown option 'bg'; ignored" }, true },
  { "sparkle }", 0, {}, { "theme.rc:1: rgba-glass: unknown option 'sparkle'; ignored" }, true },
  { "sparkle = { 1",
    0,
    {},
    { "theme.rc:1: rgba-glass: unknown option 'sparkle'; ignored" },
    false },
  { "= 0.5 }",
    0,
    {},
    { "theme.rc:1: rgba-glass: an option name expected, not '='; ignored",
      "theme.rc:1: rgba-glass: an option name expected, not 0.5; ignored" },
    true },
  { "{ opacity = 0.1 } opacity = 0.2 }",
    opacity,
    { 0.2 },
    { "theme.rc:1: rgba-glass: an option name expected, not '{'; ignored" },
    true },
};

INSTANTIATE_TEST_SUITE_P (cases, parse_test, testing::ValuesIn (parse_cases));

// Places each value at its option's index, so the cases need not spell out the order of value[];
// view and blur default to 0.
rgba_glass_options
make_options (guint set, double o, double m, double b, double v = 0, double blurred = 0)
{
  rgba_glass_options options = {};
  options.set = set;
  options.value[RGBA_GLASS_OPACITY] = o;
  options.value[RGBA_GLASS_MENU_OPACITY] = m;
  options.value[RGBA_GLASS_BAR_OPACITY] = b;
  options.value[RGBA_GLASS_VIEW_OPACITY] = v;
  options.value[RGBA_GLASS_BLUR] = blurred;
  return options;
}

struct merge_case
{
  const char *what;
  rgba_glass_options dest; // what the styles above have set
  rgba_glass_options src;  // the next style down
  rgba_glass_options merged;
};

std::ostream &
operator<< (std::ostream &os, const merge_case &c)
{
  return os << c.what;
}

class merge_test : public testing::TestWithParam<merge_case>
{
};

TEST_P (merge_test, merges)
{
  const merge_case &c = GetParam ();
  // Merged into a copy, because the case's own dest is const.
  rgba_glass_options dest = c.dest;
  rgba_glass_options_merge (&dest, &c.src);
  EXPECT_EQ (dest.set, c.merged.set);
  for (int option = 0; option < RGBA_GLASS_N_OPTIONS; option++)
    {
      if ((c.merged.set & (1u << option)) != 0)
        {
          EXPECT_DOUBLE_EQ (dest.value[option], c.merged.value[option]);
        }
    }
}

// These cases fix the merge rules. An option already set in dest stays, and one set only in src is
// taken. A general opacity in dest blocks src's menu and bar refinements: dest opacity 0.6 over
// src opacity 0.75, menu 0.9, bar 0.8 gives opacity 0.6 alone. A refinement in dest does not block
// src's opacity: dest menu 0.95 over src opacity 0.75, menu 0.9 gives 0.75 and 0.95. View opacity
// and blur are taken from src whatever dest's opacity.
const merge_case merge_cases[] = {
  { "into nothing, all that was set", make_options (0, 0, 0, 0),
    make_options (opacity | menu, 0.75, 0.9, 0), make_options (opacity | menu, 0.75, 0.9, 0) },
  { "nothing that was not set", make_options (0, 0, 0, 0), make_options (0, 0.1, 0.2, 0.3),
    make_options (0, 0, 0, 0) },
  { "the user's opacity over the theme's, and over its refinements",
    make_options (opacity, 0.6, 0, 0), make_options (opacity | menu | bar, 0.75, 0.9, 0.8),
    make_options (opacity, 0.6, 0, 0) },
  { "the user's refinement kept, the theme's opacity taken", make_options (menu, 0, 0.95, 0),
    make_options (opacity | menu, 0.75, 0.9, 0), make_options (opacity | menu, 0.75, 0.95, 0) },
  { "the theme's refinements where the user set none", make_options (bar, 0, 0, 0.5),
    make_options (menu, 0, 0.9, 0), make_options (menu | bar, 0, 0.9, 0.5) },
  { "a refinement below an opacity yields to it", make_options (opacity | menu, 0.6, 0.95, 0),
    make_options (bar, 0, 0, 0.5), make_options (opacity | menu, 0.6, 0.95, 0) },
  { "the theme's view opacity beside the user's opacity, which does not govern views",
    make_options (opacity, 0.6, 0, 0), make_options (opacity | view, 0.75, 0, 0, 0.9),
    make_options (opacity | view, 0.6, 0, 0, 0.9) },
  { "the user's view opacity over the theme's", make_options (view, 0, 0, 0, 0.3),
    make_options (opacity | view, 0.75, 0, 0, 0.9),
    make_options (opacity | view, 0.75, 0, 0, 0.3) },
  // blur is no refinement of opacity: the theme's holds below the user's
  // opacity, and the user's over the theme's.
  { "the theme's blur below the user's opacity", make_options (opacity, 0.6, 0, 0),
    make_options (blur, 0, 0, 0, 0, 0), make_options (opacity | blur, 0.6, 0, 0, 0, 0) },
  { "the user's blur over the theme's", make_options (blur, 0, 0, 0, 0, 1),
    make_options (opacity | blur, 0.75, 0, 0, 0, 0),
    make_options (opacity | blur, 0.75, 0, 0, 0, 1) },
};

INSTANTIATE_TEST_SUITE_P (cases, merge_test, testing::ValuesIn (merge_cases));

// A surface's opacity is its own refinement where one is set, else the general opacity, else
// rgba_glass_default_opacity. With opacity 0.6 and menu 0.9, a menu gets 0.9 and a bar falls back
// to 0.6.
TEST (opacity_test, refinements_over_opacity_over_default)
{
  const rgba_glass_options none = make_options (0, 0, 0, 0);
  const rgba_glass_options general = make_options (opacity, 0.6, 0, 0);
  const rgba_glass_options refined = make_options (opacity | menu, 0.6, 0.9, 0);
  for (rgba_glass_surface surface :
       { RGBA_GLASS_SURFACE_WINDOW, RGBA_GLASS_SURFACE_MENU, RGBA_GLASS_SURFACE_BAR })
    {
      // With nothing set, each of these three surfaces gets the default. With only the general
      // opacity set, each gets 0.6.
      EXPECT_DOUBLE_EQ (rgba_glass_options_opacity (&none, surface), rgba_glass_default_opacity);
      EXPECT_DOUBLE_EQ (rgba_glass_options_opacity (&general, surface), 0.6);
    }
  EXPECT_DOUBLE_EQ (rgba_glass_options_opacity (&refined, RGBA_GLASS_SURFACE_WINDOW), 0.6);
  EXPECT_DOUBLE_EQ (rgba_glass_options_opacity (&refined, RGBA_GLASS_SURFACE_MENU), 0.9);
  EXPECT_DOUBLE_EQ (rgba_glass_options_opacity (&refined, RGBA_GLASS_SURFACE_BAR), 0.6);
}

// Views are opaque, at 1.0, unless view-opacity is set. Opacity and the menu and bar refinements
// never reach them, while view 0.3 gives 0.3.
TEST (opacity_test, views_opaque_unless_set_whatever_the_opacity)
{
  for (const rgba_glass_options &options :
       { make_options (0, 0, 0, 0), make_options (opacity | menu | bar, 0.6, 0.9, 0.8) })
    EXPECT_DOUBLE_EQ (rgba_glass_options_opacity (&options, RGBA_GLASS_SURFACE_VIEW), 1.0);
  const rgba_glass_options set = make_options (opacity | view, 0.6, 0, 0, 0.3);
  EXPECT_DOUBLE_EQ (rgba_glass_options_opacity (&set, RGBA_GLASS_SURFACE_VIEW), 0.3);
}

// Blur is on when unset and off only when set to 0; set to 1 beside an opacity, it stays on.
TEST (blur_test, on_unless_set_off)
{
  const rgba_glass_options none = make_options (0, 0, 0, 0);
  const rgba_glass_options off = make_options (blur, 0, 0, 0, 0, 0);
  const rgba_glass_options on = make_options (blur | opacity, 0.5, 0, 0, 0, 1);
  EXPECT_TRUE (rgba_glass_options_blur (&none));
  EXPECT_FALSE (rgba_glass_options_blur (&off));
  EXPECT_TRUE (rgba_glass_options_blur (&on));
}

} // namespace
