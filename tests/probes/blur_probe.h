/* What the blur probes of each toolkit share: they read the blur request
 * off their own window, as a compositor would, and drive its size, frame
 * extents and the compositor's coming and going.
 *
 * Each probe shows one window, 200 by 100, and prints its request:
 *   blur=<none|whole|X,Y,WIDTH,HEIGHT>
 * none when the window has no _KDE_NET_WM_BLUR_BEHIND_REGION, whole when
 * it has an empty one, and the rectangle it holds otherwise. Then, for
 * each option in turn, it acts, waits for the window to settle and prints
 * the request again:
 *   --extents=L,R,T,B  sets _GTK_FRAME_EXTENTS, as a window that draws its
 *                      own shadows has it
 *   --resize=WxH       resizes the window
 *   --resizes=N        resizes it N times, by one pixel back and forth
 *   --theme=NAME       sets GTK's theme to NAME, as a theme switcher does
 *   --watch=N          waits for the display's compositing to change N
 *                      times (30 s at most), printing at each change
 *                      composited=<yes|no> blur=<...>
 *
 * As a Wayland client, where only the compositor knows the request, the
 * GTK 3 and 4 probes show the window for a second, resize it as
 * --resizes=N says, hide it and show it again with --remap, print
 *   backend=wayland
 *   resized=<how many of the N resizes the window took>   (with --resizes)
 * and leave the rest to whoever traces the protocol (WAYLAND_DEBUG). */
#ifndef BLUR_PROBE_H
#define BLUR_PROBE_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtk/gtk.h>

static Display *probe_display;
static Window probe_window;

/* Lets X events and the toolkit's handlers of them run, a few times over:
 * the request follows an event, and the event follows a request of ours. */
static void
settle (void)
{
  for (int round = 0; round < 5; round++)
    {
      XSync (probe_display, False);
      while (g_main_context_pending (NULL))
        g_main_context_iteration (NULL, FALSE);
      g_usleep (20000);
    }
}

static void
print_blur (void)
{
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char *data = NULL;
  Atom atom = XInternAtom (probe_display, "_KDE_NET_WM_BLUR_BEHIND_REGION", False);
  XGetWindowProperty (probe_display, probe_window, atom, 0, 64, False, AnyPropertyType, &type,
                      &format, &items, &after, &data);
  if (type == None)
    printf ("blur=none");
  else if (type != XA_CARDINAL || format != 32)
    printf ("blur=bad-type");
  else if (items == 0)
    printf ("blur=whole");
  else
    {
      const long *values = (const long *) data;
      printf ("blur=");
      for (unsigned long i = 0; i < items; i++)
        printf ("%s%ld", i > 0 ? "," : "", values[i]);
    }
  printf ("\n");
  fflush (stdout);
  if (data != NULL)
    XFree (data);
}

static void
set_extents (const char *text)
{
  long extents[4] = { 0, 0, 0, 0 };
  sscanf (text, "%ld,%ld,%ld,%ld", &extents[0], &extents[1], &extents[2], &extents[3]);
  XChangeProperty (probe_display, probe_window,
                   XInternAtom (probe_display, "_GTK_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                   PropModeReplace, (const unsigned char *) extents, 4);
}

static int changes_left;
static gboolean (*probe_composited) (void);

/* Sets GTK's theme, as a theme switcher does. */
static void
set_theme (const char *name)
{
  g_object_set (gtk_settings_get_default (), "gtk-theme-name", name, NULL);
}

static gboolean
print_change (gpointer data)
{
  (void) data;
  settle ();
  printf ("composited=%s ", probe_composited () ? "yes" : "no");
  print_blur ();
  changes_left--;
  return G_SOURCE_REMOVE;
}

/* For the toolkit's probe to call when its display's compositing changes:
 * the module's own handlers may come after the probe's. */
static void
composited_changed (void)
{
  g_idle_add (print_change, NULL);
}

static gboolean
time_out (gpointer data)
{
  (void) data;
  printf ("timed out\n");
  fflush (stdout);
  changes_left = 0;
  return G_SOURCE_REMOVE;
}

/* Runs the probe's steps on @window of @display, shown; @composited tells
 * whether the display is. */
static void
run_steps (Display *display, Window window, gboolean (*composited) (void), int argc, char **argv)
{
  probe_display = display;
  probe_window = window;
  probe_composited = composited;
  settle ();
  print_blur ();
  for (int i = 1; i < argc; i++)
    {
      const char *arg = argv[i];
      if (strncmp (arg, "--extents=", 10) == 0)
        set_extents (arg + 10);
      else if (strncmp (arg, "--theme=", 8) == 0)
        set_theme (arg + 8);
      else if (strncmp (arg, "--resize=", 9) == 0)
        {
          unsigned width = 0, height = 0;
          sscanf (arg + 9, "%ux%u", &width, &height);
          XResizeWindow (display, window, width, height);
        }
      else if (strncmp (arg, "--resizes=", 10) == 0)
        for (int n = atoi (arg + 10), k = 0; k < n; k++)
          {
            XResizeWindow (display, window, k % 2 == 0 ? 201u : 200u, 100u);
            XSync (display, False);
            while (g_main_context_pending (NULL))
              g_main_context_iteration (NULL, FALSE);
          }
      else if (strncmp (arg, "--watch=", 8) == 0)
        {
          changes_left = atoi (arg + 8);
          guint timer = g_timeout_add_seconds (30, time_out, NULL);
          while (changes_left > 0)
            g_main_context_iteration (NULL, TRUE);
          g_source_remove (timer);
          continue;
        }
      else
        {
          fprintf (stderr, "blur probe: unknown option %s\n", arg);
          exit (2);
        }
      settle ();
      print_blur ();
    }
}

/* Lets the main loop run for @rounds times 20 ms. */
static void
run_for (int rounds)
{
  for (int round = 0; round < rounds; round++)
    {
      while (g_main_context_pending (NULL))
        g_main_context_iteration (NULL, FALSE);
      g_usleep (20000);
    }
}

/* Lets a Wayland client's window show and its requests go out, then acts
 * as the options say: --resizes=N resizes it to 201 by 100 and back, N
 * times, each time until the window has the size (@resize asks for a size,
 * @width tells the window's width now); --remap hides it and shows it
 * again (@show). Marks the end in its standard error, where the protocol
 * trace goes, before the window goes. */
static void run_wayland (int argc, char **argv, void (*resize) (int width, int height),
                         int (*width) (void), void (*show) (gboolean shown)) G_GNUC_UNUSED;
static void
run_wayland (int argc, char **argv, void (*resize) (int width, int height), int (*width) (void),
             void (*show) (gboolean shown))
{
  run_for (50);
  int resized = 0;
  for (int i = 1; i < argc; i++)
    if (strcmp (argv[i], "--remap") == 0)
      {
        show (FALSE);
        run_for (25);
        show (TRUE);
        run_for (25);
      }
    else if (strncmp (argv[i], "--resizes=", 10) == 0)
      for (int n = atoi (argv[i] + 10), k = 0; k < n; k++)
        {
          const int target = k % 2 == 0 ? 201 : 200;
          resize (target, 100);
          const gint64 give_up = g_get_monotonic_time () + G_USEC_PER_SEC;
          while (width () != target && g_get_monotonic_time () < give_up)
            g_main_context_iteration (NULL, FALSE);
          resized += width () == target;
        }
  run_for (25);
  fprintf (stderr, "blur probe: done\n");
  printf ("backend=wayland\n");
  if (resized > 0)
    printf ("resized=%d\n", resized);
  fflush (stdout);
}

#endif /* BLUR_PROBE_H */
