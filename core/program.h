#ifndef RGBA_PROGRAM_H
#define RGBA_PROGRAM_H

#include <glib.h>

/* What every module learns of the program it is loaded into. */

enum class rgba_toolkit
{
  gtk2,
  gtk3,
  gtk4,
};

/* Whether the program runs @toolkit, the calling module's. A module of one
 * toolkit can be loaded into a program of another by hand, and then its
 * toolkit's symbols, which the module's scope resolves to, would drive a
 * toolkit that never started. The program's own toolkit is the one in the
 * global scope, where GTK 2 and GTK 3 each look for a symbol of the other
 * at start-up: a module sees its own toolkit's symbols in its own scope
 * too, so only the other toolkits' are asked about. GTK 4 has none to ask
 * about: a program with neither of the others runs it. */
bool rgba_program_runs (rgba_toolkit toolkit);

/* Whether GTK_RGBA_APPS chooses the program, by the name GLib has for it
 * now. */
bool rgba_program_chosen ();

/* Prints the notice that a chosen program has its glass, for the program
 * called @prgname; NULL, which only exclusion mode lets through, prints as
 * "(null)". */
void rgba_announce (const gchar *prgname);

#endif /* RGBA_PROGRAM_H */
