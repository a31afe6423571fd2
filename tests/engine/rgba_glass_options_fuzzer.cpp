// Drives the engine's option parser with any text after the opening brace
// of an engine section, as GTK's rc scanner reads it: it must end, give
// GTK its scope back, stop right after the closing brace or at the end of
// the input, and keep only values from 0 to 1.

#include <cstddef>
#include <cstdint>

#include "rgba_glass_options.h"

namespace
{

void
count_message (GScanner *scanner, gchar *message, gboolean error)
{
  (void) message;
  (void) error;
  ++*static_cast<int *> (scanner->user_data);
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  int messages = 0;
  GScanner *scanner = g_scanner_new (&rgba_glass_scanner_config);
  scanner->input_name = "fuzz.rc";
  scanner->user_data = &messages;
  scanner->msg_handler = count_message;
  g_scanner_input_text (scanner, reinterpret_cast<const gchar *> (data), static_cast<guint> (size));

  rgba_glass_options options = {};
  const guint result = rgba_glass_options_parse (scanner, &options);

  if (scanner->scope_id != 0)
    __builtin_trap ();
  if (result == G_TOKEN_NONE ? scanner->token != G_TOKEN_RIGHT_CURLY : !g_scanner_eof (scanner))
    __builtin_trap ();
  for (int option = 0; option < RGBA_GLASS_N_OPTIONS; option++)
    if ((options.set & (1u << option)) != 0
        && !(options.value[option] >= 0.0 && options.value[option] <= 1.0))
      __builtin_trap ();
  if ((options.set >> RGBA_GLASS_N_OPTIONS) != 0)
    __builtin_trap ();

  g_scanner_destroy (scanner);
  return 0;
}
