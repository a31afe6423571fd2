#include "blur_gtk3.h"

#include "blur_gdk.h"

namespace
{

const char *const style_followed_key = "rgba-colormap-blur-style";

/* Blur is on where the glass stylesheet is in and the user's gtk.css leaves
 * its colour rgba_glass_blur with some alpha: "@define-color
 * rgba_glass_blur transparent;" turns it off. Without the stylesheet
 * nothing paints glass, and nothing is blurred. */
bool
blur_wanted (GtkWidget *window)
{
  GdkRGBA colour;
  return gtk_style_context_lookup_color (gtk_widget_get_style_context (window), "rgba_glass_blur",
                                         &colour)
         && colour.alpha > 0.0;
}

void
apply (GtkWidget *window)
{
  GdkWindow *gdk_window = gtk_widget_get_window (window);
  if (gtk_widget_get_realized (window) && gdk_window != nullptr)
    rgba_blur_gdk_follow (gdk_window, blur_wanted (window));
}

/* A new theme or stylesheet. */
void
style_changed (GtkStyleContext *, gpointer window)
{
  apply (GTK_WIDGET (window));
}

} // namespace

void
rgba_blur_gtk3_follow (GtkWidget *window)
{
  if (g_object_get_data (G_OBJECT (window), style_followed_key) == nullptr)
    {
      g_object_set_data (G_OBJECT (window), style_followed_key, GINT_TO_POINTER (1));
      /* The context is the window's, and goes with it. */
      g_signal_connect_object (gtk_widget_get_style_context (window), "changed",
                               G_CALLBACK (style_changed), window, GConnectFlags (0));
    }
  apply (window);
}
