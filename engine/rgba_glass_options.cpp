#include "rgba_glass_options.h"

#include <cstring>

namespace
{

const gchar *const option_names[RGBA_GLASS_N_OPTIONS] = {
  "opacity", "menu-opacity", "bar-opacity", "view-opacity", "blur",
};

/* Scanner symbols of our own scope: the option names come back as these
 * tokens, which no other kind of token can be. */
constexpr guint first_option_token = G_TOKEN_LAST + 1;

guint
option_token (int option)
{
  return first_option_token + static_cast<guint> (option);
}

bool
is_option_token (guint token)
{
  return token >= first_option_token && token < first_option_token + RGBA_GLASS_N_OPTIONS;
}

/* Puts the scanner in the engine's own symbol scope while it lives, so that
 * GTK's keywords are plain identifiers here and ours are symbols, and gives
 * GTK its scope back on every way out. */
class scanner_scope
{
public:
  explicit scanner_scope (GScanner *scanner)
      : scanner_ (scanner),
        previous_ (g_scanner_set_scope (scanner, g_quark_from_static_string ("rgba-glass")))
  {
    if (g_scanner_lookup_symbol (scanner_, option_names[0]) == nullptr)
      for (int option = 0; option < RGBA_GLASS_N_OPTIONS; option++)
        g_scanner_scope_add_symbol (scanner_, scanner_->scope_id, option_names[option],
                                    GUINT_TO_POINTER (option_token (option)));
  }
  ~scanner_scope () { g_scanner_set_scope (scanner_, previous_); }
  scanner_scope (const scanner_scope &) = delete;
  scanner_scope &operator= (const scanner_scope &) = delete;

private:
  GScanner *scanner_;
  guint previous_;
};

/* What the token just read looks like, for a message. */
gchar *
describe_current_token (GScanner *scanner)
{
  const GTokenValue &value = scanner->value;
  const guint token = scanner->token;
  switch (token)
    {
    case G_TOKEN_IDENTIFIER:
      return g_strdup_printf ("'%s'", value.v_identifier);
    case G_TOKEN_STRING:
      return g_strdup_printf ("\"%s\"", value.v_string);
    case G_TOKEN_INT:
      return g_strdup_printf ("%lu", value.v_int);
    case G_TOKEN_FLOAT:
      return g_strdup_printf ("%g", value.v_float);
    case G_TOKEN_EOF:
      return g_strdup ("the end of the input");
    case G_TOKEN_ERROR:
      return g_strdup ("a malformed token");
    default:
      if (is_option_token (token))
        return g_strdup_printf ("'%s'", option_names[token - first_option_token]);
      if (token < 128 && g_ascii_isprint (static_cast<gchar> (token)))
        return g_strdup_printf ("'%c'", static_cast<gchar> (token));
      return g_strdup ("an unexpected token");
    }
}

/* Reads tokens up to and including the brace that closes an opening one
 * just read.  False when the input ends first. */
bool
skip_block (GScanner *scanner, guint open, guint close)
{
  int depth = 1;
  while (depth > 0)
    {
      const guint token = g_scanner_get_next_token (scanner);
      if (token == G_TOKEN_EOF)
        return false;
      if (token == open)
        depth++;
      else if (token == close)
        depth--;
    }
  return true;
}

/* Skips the value of an option we do not know, as other engines write
 * theirs: a number (with a sign), a string, a word, a word with arguments
 * in parentheses, or a list in braces.  False when the input ends; the end
 * is then the token just read, for GTK to report. */
bool
skip_value (GScanner *scanner)
{
  guint token = g_scanner_peek_next_token (scanner);
  if (token == G_TOKEN_RIGHT_CURLY || is_option_token (token))
    return true;
  token = g_scanner_get_next_token (scanner);
  if (token == G_TOKEN_EOF)
    return false;
  if (token == '-' || token == '+')
    {
      const guint next = g_scanner_peek_next_token (scanner);
      if (next == G_TOKEN_INT || next == G_TOKEN_FLOAT)
        g_scanner_get_next_token (scanner);
      return true;
    }
  if (token == G_TOKEN_LEFT_CURLY)
    return skip_block (scanner, G_TOKEN_LEFT_CURLY, G_TOKEN_RIGHT_CURLY);
  if (token == G_TOKEN_IDENTIFIER && g_scanner_peek_next_token (scanner) == G_TOKEN_LEFT_PAREN)
    {
      g_scanner_get_next_token (scanner);
      return skip_block (scanner, G_TOKEN_LEFT_PAREN, G_TOKEN_RIGHT_PAREN);
    }
  return true;
}

/* Reads the number after "NAME =".  Warns and returns false when there is
 * none, or it lies outside 0..1; reads what stands in its place so that
 * parsing can go on at the next option. */
bool
parse_opacity (GScanner *scanner, const gchar *name, double *result)
{
  guint token = g_scanner_peek_next_token (scanner);
  /* A word on a line of its own after "NAME =" is the next option. */
  const bool next_option = is_option_token (token)
                           || (token == G_TOKEN_IDENTIFIER && scanner->next_line > scanner->line);
  if (token == G_TOKEN_RIGHT_CURLY || token == G_TOKEN_EOF || next_option)
    {
      g_scanner_warn (scanner, "rgba-glass: no value after '%s ='; ignored", name);
      return false;
    }

  bool negative = false;
  token = g_scanner_get_next_token (scanner);
  if (token == '-' || token == '+')
    {
      negative = token == '-';
      const guint next = g_scanner_peek_next_token (scanner);
      if (next != G_TOKEN_INT && next != G_TOKEN_FLOAT)
        {
          g_scanner_warn (scanner,
                          "rgba-glass: '%s' takes a number from 0 to 1, not a lone '%c'; "
                          "ignored",
                          name, static_cast<char> (token));
          return false;
        }
      token = g_scanner_get_next_token (scanner);
    }

  double value;
  if (token == G_TOKEN_INT)
    value = static_cast<double> (scanner->value.v_int);
  else if (token == G_TOKEN_FLOAT)
    value = scanner->value.v_float;
  else
    {
      g_autofree gchar *what = describe_current_token (scanner);
      g_scanner_warn (scanner, "rgba-glass: '%s' takes a number from 0 to 1, not %s; ignored", name,
                      what);
      /* A word with arguments, shade (...) say, goes as a whole. */
      if (token == G_TOKEN_IDENTIFIER && g_scanner_peek_next_token (scanner) == G_TOKEN_LEFT_PAREN)
        {
          g_scanner_get_next_token (scanner);
          skip_block (scanner, G_TOKEN_LEFT_PAREN, G_TOKEN_RIGHT_PAREN);
        }
      else if (token == G_TOKEN_LEFT_CURLY)
        skip_block (scanner, G_TOKEN_LEFT_CURLY, G_TOKEN_RIGHT_CURLY);
      return false;
    }

  if (negative && value != 0.0)
    {
      g_scanner_warn (scanner, "rgba-glass: '%s = -%g' is negative, outside 0 to 1; ignored", name,
                      value);
      return false;
    }
  if (!(value >= 0.0 && value <= 1.0))
    {
      g_scanner_warn (scanner, "rgba-glass: '%s = %g' is outside 0 to 1; ignored", name, value);
      return false;
    }
  *result = value;
  return true;
}

/* Reads the TRUE or FALSE after "NAME =", as parse_opacity reads a
 * number. */
bool
parse_boolean (GScanner *scanner, const gchar *name, double *result)
{
  const guint token = g_scanner_peek_next_token (scanner);
  const bool next_option = is_option_token (token)
                           || (token == G_TOKEN_IDENTIFIER && scanner->next_line > scanner->line);
  if (token == G_TOKEN_RIGHT_CURLY || token == G_TOKEN_EOF || next_option)
    {
      g_scanner_warn (scanner, "rgba-glass: no value after '%s ='; ignored", name);
      return false;
    }
  g_scanner_get_next_token (scanner);
  if (token == G_TOKEN_IDENTIFIER)
    {
      const gchar *word = scanner->value.v_identifier;
      if (std::strcmp (word, "TRUE") == 0 || std::strcmp (word, "true") == 0)
        {
          *result = 1.0;
          return true;
        }
      if (std::strcmp (word, "FALSE") == 0 || std::strcmp (word, "false") == 0)
        {
          *result = 0.0;
          return true;
        }
    }
  g_autofree gchar *what = describe_current_token (scanner);
  g_scanner_warn (scanner, "rgba-glass: '%s' takes TRUE or FALSE, not %s; ignored", name, what);
  if (token == G_TOKEN_LEFT_CURLY)
    skip_block (scanner, G_TOKEN_LEFT_CURLY, G_TOKEN_RIGHT_CURLY);
  return false;
}

} // namespace

const GScannerConfig rgba_glass_scanner_config = {
  const_cast<gchar *> (" \t\r\n"),
  const_cast<gchar *> ("_" G_CSET_a_2_z G_CSET_A_2_Z),
  const_cast<gchar *> (G_CSET_DIGITS "-_" G_CSET_a_2_z G_CSET_A_2_Z),
  const_cast<gchar *> ("#\n"),
  TRUE,  /* case_sensitive */
  TRUE,  /* skip_comment_multi */
  TRUE,  /* skip_comment_single */
  TRUE,  /* scan_comment_multi */
  TRUE,  /* scan_identifier */
  FALSE, /* scan_identifier_1char */
  FALSE, /* scan_identifier_NULL */
  TRUE,  /* scan_symbols */
  TRUE,  /* scan_binary */
  TRUE,  /* scan_octal */
  TRUE,  /* scan_float */
  TRUE,  /* scan_hex */
  TRUE,  /* scan_hex_dollar */
  TRUE,  /* scan_string_sq */
  TRUE,  /* scan_string_dq */
  TRUE,  /* numbers_2_int */
  FALSE, /* int_2_float */
  FALSE, /* identifier_2_string */
  TRUE,  /* char_2_token */
  TRUE,  /* symbol_2_token */
  FALSE, /* scope_0_fallback */
  FALSE, /* store_int64 */
  0,     /* padding_dummy */
};

const gchar *
rgba_glass_option_name (rgba_glass_option option)
{
  return option_names[option];
}

guint
rgba_glass_options_parse (GScanner *scanner, rgba_glass_options *options)
{
  const scanner_scope scope (scanner);

  for (;;)
    {
      const guint token = g_scanner_get_next_token (scanner);
      if (token == G_TOKEN_RIGHT_CURLY)
        return G_TOKEN_NONE;
      if (token == G_TOKEN_EOF)
        return G_TOKEN_RIGHT_CURLY;

      if (is_option_token (token))
        {
          const int option = static_cast<int> (token - first_option_token);
          const gchar *name = option_names[option];
          if (g_scanner_peek_next_token (scanner) != G_TOKEN_EQUAL_SIGN)
            {
              g_scanner_warn (scanner, "rgba-glass: '=' and %s expected after '%s'; ignored",
                              option == RGBA_GLASS_BLUR ? "TRUE or FALSE" : "a number", name);
              continue;
            }
          g_scanner_get_next_token (scanner);
          double value;
          if (option == RGBA_GLASS_BLUR ? parse_boolean (scanner, name, &value)
                                        : parse_opacity (scanner, name, &value))
            {
              options->value[option] = value;
              options->set |= 1u << option;
            }
        }
      else if (token == G_TOKEN_IDENTIFIER)
        {
          g_scanner_warn (scanner, "rgba-glass: unknown option '%s'; ignored",
                          scanner->value.v_identifier);
          if (g_scanner_peek_next_token (scanner) == G_TOKEN_EQUAL_SIGN)
            {
              g_scanner_get_next_token (scanner);
              if (!skip_value (scanner))
                return G_TOKEN_RIGHT_CURLY;
            }
        }
      else
        {
          g_autofree gchar *what = describe_current_token (scanner);
          g_scanner_warn (scanner, "rgba-glass: an option name expected, not %s; ignored", what);
          if (token == G_TOKEN_LEFT_CURLY
              && !skip_block (scanner, G_TOKEN_LEFT_CURLY, G_TOKEN_RIGHT_CURLY))
            return G_TOKEN_RIGHT_CURLY;
        }
    }
}

void
rgba_glass_options_merge (rgba_glass_options *dest, const rgba_glass_options *src)
{
  const guint general = 1u << RGBA_GLASS_OPACITY;
  const bool dest_has_general = (dest->set & general) != 0;
  for (int option = 0; option < RGBA_GLASS_N_OPTIONS; option++)
    {
      const guint bit = 1u << option;
      if ((src->set & bit) == 0 || (dest->set & bit) != 0)
        continue;
      const bool refinement = option == RGBA_GLASS_MENU_OPACITY || option == RGBA_GLASS_BAR_OPACITY;
      if (refinement && dest_has_general)
        continue;
      dest->value[option] = src->value[option];
      dest->set |= bit;
    }
}

double
rgba_glass_options_opacity (const rgba_glass_options *options, rgba_glass_surface surface)
{
  if (surface == RGBA_GLASS_SURFACE_VIEW)
    return (options->set & (1u << RGBA_GLASS_VIEW_OPACITY)) != 0
               ? options->value[RGBA_GLASS_VIEW_OPACITY]
               : rgba_glass_default_view_opacity;
  int refinement = -1;
  if (surface == RGBA_GLASS_SURFACE_MENU)
    refinement = RGBA_GLASS_MENU_OPACITY;
  else if (surface == RGBA_GLASS_SURFACE_BAR)
    refinement = RGBA_GLASS_BAR_OPACITY;
  if (refinement >= 0 && (options->set & (1u << refinement)) != 0)
    return options->value[refinement];
  if ((options->set & (1u << RGBA_GLASS_OPACITY)) != 0)
    return options->value[RGBA_GLASS_OPACITY];
  return rgba_glass_default_opacity;
}

bool
rgba_glass_options_blur (const rgba_glass_options *options)
{
  return (options->set & (1u << RGBA_GLASS_BLUR)) == 0 || options->value[RGBA_GLASS_BLUR] != 0.0;
}
