#include <type_traits>

#include <gtk/gtk.h>

#include "blur_gtk3.h"
#include "glass.h"
#include "glass_views.h"
#include "program.h"

namespace
{

/* Marks, as object data, the windows this module gave the RGBA visual, and
 * the screens whose composited-changed it follows. */
const char *const given_key = "rgba-colormap-given";
const char *const followed_key = "rgba-colormap-followed";

bool realize_overridden;

void
update_glass_class (GtkWidget *window, bool composited)
{
  GtkStyleContext *context = gtk_widget_get_style_context (window);
  if (composited)
    gtk_style_context_add_class (context, RGBA_GLASS_CLASS);
  else
    gtk_style_context_remove_class (context, RGBA_GLASS_CLASS);
}

void
composited_changed (GdkScreen *screen, gpointer)
{
  const bool composited = gdk_screen_is_composited (screen);
  /* The list is GTK's windows, not references: they live through the walk,
   * which runs no code of theirs. */
  g_autoptr (GList) windows = gtk_window_list_toplevels ();
  for (GList *l = windows; l != nullptr; l = l->next)
    {
      GtkWidget *window = GTK_WIDGET (l->data);
      if (g_object_get_data (G_OBJECT (window), given_key) != nullptr
          && gtk_widget_get_screen (window) == screen)
        update_glass_class (window, composited);
    }
}

/* Whether @window chose its visual itself: GTK keeps a visual set with
 * gtk_widget_set_visual as this object data (since 3.0), and only the
 * object data tells a window that asked for the system visual from one that
 * asked for nothing. */
bool
chose_own_visual (GtkWidget *window)
{
  const GQuark visual_quark = g_quark_try_string ("gtk-widget-visual");
  return visual_quark != 0 && g_object_get_qdata (G_OBJECT (window), visual_quark) != nullptr
         && g_object_get_data (G_OBJECT (window), given_key) == nullptr;
}

/* Whether @window is of the type named @type_name or one derived from it.
 * By name, so that a type no window of the program has is not registered
 * just to be asked about. */
bool
is_a (GtkWidget *window, const char *type_name)
{
  const GType type = g_type_from_name (type_name);
  return type != 0 && G_TYPE_CHECK_INSTANCE_TYPE (window, type);
}

void
give_rgba_visual (GtkWidget *window)
{
  /* A plug's window lives inside another program's, whose visual it should
   * match; an offscreen window is never on the screen. */
  if (is_a (window, "GtkPlug") || is_a (window, "GtkOffscreenWindow"))
    return;

  /* None without the Composite extension, or with XLIB_SKIP_ARGB_VISUALS. */
  GdkScreen *screen = gtk_widget_get_screen (window);
  GdkVisual *rgba = gdk_screen_get_rgba_visual (screen);
  if (rgba == nullptr)
    return;

  /* A window that chose its visual keeps it; one that chose the RGBA visual
   * (as GTK does for the windows it decorates itself, where the window
   * manager draws their shadows) has alpha all the same, and is glass like
   * the others. Set again on every realization, so that a window moved to
   * another screen takes that screen's visual. */
  if (!chose_own_visual (window))
    gtk_widget_set_visual (window, rgba);
  else if (gtk_widget_get_visual (window) != rgba)
    return;
  g_object_set_data (G_OBJECT (window), given_key, GINT_TO_POINTER (1));
  update_glass_class (window, gdk_screen_is_composited (screen));
  rgba_glass_views_follow (screen);

  if (g_object_get_data (G_OBJECT (screen), followed_key) == nullptr)
    {
      g_object_set_data (G_OBJECT (screen), followed_key, GINT_TO_POINTER (1));
      g_signal_connect (screen, "composited-changed", G_CALLBACK (composited_changed), nullptr);
    }
}

/* Runs in place of GtkWindow's realize handler, for every GtkWindow,
 * subclasses included, before any realize code of theirs: a class handler
 * overridden for a type serves all its subtypes that override none
 * themselves, whether their classes exist yet or not, and the chain then
 * reaches each class's own realize. */
void
window_realize (GtkWidget *window, gpointer)
{
  give_rgba_visual (window);
  g_signal_chain_from_overridden_handler (window);
  if (g_object_get_data (G_OBJECT (window), given_key) != nullptr)
    rgba_blur_gtk3_follow (window);
}

} // namespace

/* GTK calls this once it has loaded the module (GTK_MODULES, GTK3_MODULES,
 * --gtk-module or the gtk-modules setting) and opened the display. Each
 * call decides afresh and prints the notice; the handler it installs
 * stays for the rest of the process, and so does the module, linked not to
 * be unloaded: the gtk-modules setting unloads its modules when it
 * changes. */
extern "C" G_MODULE_EXPORT void
gtk_module_init (gint *, gchar ***)
{
  if (!rgba_program_chosen ())
    return;

  /* GTK 2 also calls a GTK 3 module that is loaded into it by some other
   * way than its module loader, which refuses one, and then its symbols
   * come before ours, names shared with GTK 3 too: no call into GTK is
   * safe. Without a display, GTK 3 has not started, and it is not the
   * program's toolkit either. */
  if (!rgba_program_runs (rgba_toolkit::gtk3) || gdk_display_get_default () == nullptr)
    return;

  rgba_announce (g_get_prgname ());

  if (realize_overridden)
    return;
  realize_overridden = true;
  /* The signal exists once GtkWidget's class does, which a program creates
   * with its first widget anyway; held for good, as GTK holds it. */
  g_type_class_ref (GTK_TYPE_WIDGET);
  g_signal_override_class_handler ("realize", GTK_TYPE_WINDOW, G_CALLBACK (window_realize));
}

static_assert (std::is_same<decltype (&gtk_module_init), GtkModuleInitFunc>::value,
               "GTK calls gtk_module_init through GtkModuleInitFunc");
