// Blur behind the glass on X11: the request each toolkit's chosen window
// carries to the compositor (_KDE_NET_WM_BLUR_BEHIND_REGION), read off the
// window by a probe of its toolkit (blur_probe.h), on private X servers
// with and without a compositing manager. One table of toolkits, each with
// the way its glass comes and the user's off switch.

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <map>
#include <memory>
#include <set>

#include "probe_harness.h"

namespace
{

const std::string source_dir = RGBA_SOURCE_DIR;

std::string
dir_of (const std::string &path)
{
  g_autofree gchar *dir = g_path_get_dirname (path.c_str ());
  return dir;
}

// Deletes @path and everything in it.
void
remove_tree (GFile *file)
{
  g_autoptr (GFileEnumerator) children = g_file_enumerate_children (
      file, G_FILE_ATTRIBUTE_STANDARD_NAME, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
  if (children != nullptr)
    for (GFileInfo *info; (info = g_file_enumerator_next_file (children, nullptr, nullptr));)
      {
        g_autoptr (GFileInfo) owned = info;
        g_autoptr (GFile) child = g_file_get_child (file, g_file_info_get_name (info));
        remove_tree (child);
      }
  g_file_delete (file, nullptr, nullptr);
}

void
remove_tree (const std::string &path)
{
  g_autoptr (GFile) file = g_file_new_for_path (path.c_str ());
  remove_tree (file);
}

// The files a user writes, in a scratch folder for the whole test: GTK 2's
// rc files (the theme Frosted with a line of the user's), GTK 3's and 4's
// configuration folders (the glass stylesheet imported, with a line).
class user_files
{
public:
  user_files ()
  {
    g_autoptr (GError) error = nullptr;
    g_autofree gchar *dir = g_dir_make_tmp ("rgba-blur-XXXXXX", &error);
    if (dir == nullptr)
      g_error ("%s", error->message);
    dir_ = dir;
  }

  ~user_files () { remove_tree (dir_); }

  user_files (const user_files &) = delete;
  user_files &operator= (const user_files &) = delete;

  // An rc file that picks Frosted and then says @line.
  std::string gtkrc (const std::string &line)
  {
    const std::string path = dir_ + "/gtkrc-" + std::to_string (count_++);
    write (path, "include \"" + source_dir + "/themes/Frosted/gtk-2.0/gtkrc\"\n" + line + "\n");
    return path;
  }

  // A data folder with the theme Glassy for each toolkit: Frosted, or
  // the glass stylesheet over the background colour a theme defines (GTK
  // 4.24 takes the glass for opaque white without it); GTK 2 finds it in
  // <folder>/share/themes, GTK 3 and 4 in <folder>/themes as
  // XDG_DATA_HOME.
  std::string glassy_themes ()
  {
    const std::string share = dir_ + "/share", themes = share + "/themes/Glassy";
    for (const char *kit : { "gtk-2.0", "gtk-3.0", "gtk-4.0" })
      g_mkdir_with_parents ((themes + "/" + kit).c_str (), 0700);
    write (themes + "/gtk-2.0/gtkrc",
           "include \"" + source_dir + "/themes/Frosted/gtk-2.0/gtkrc\"\n");
    for (const char *version : { "3", "4" })
      write (themes + "/gtk-" + version + ".0/gtk.css",
             "@import url(\"file://" + source_dir + "/data/gtk-" + version
                 + ".0/glass.css\");\n@define-color theme_bg_color #f6f5f4;\n");
    return share;
  }

  // A configuration folder whose gtk.css for GTK @version (3 or 4) imports
  // the glass stylesheet, unless @import is false, and then says @line.
  std::string config (int version, const std::string &line, bool import = true)
  {
    const std::string home = dir_ + "/config-" + std::to_string (count_++);
    const std::string gtk = home + "/gtk-" + std::to_string (version) + ".0";
    g_mkdir_with_parents (gtk.c_str (), 0700);
    std::string css;
    if (import)
      css = "@import url(\"file://" + source_dir + "/data/gtk-" + std::to_string (version)
            + ".0/glass.css\");\n";
    write (gtk + "/gtk.css", css + line + "\n");
    return home;
  }

private:
  static void write (const std::string &path, const std::string &text)
  {
    g_autoptr (GError) error = nullptr;
    if (!g_file_set_contents (path.c_str (), text.c_str (), -1, &error))
      g_error ("%s", error->message);
  }

  std::string dir_;
  int count_ = 0;
};

user_files *files;

struct toolkit
{
  const char *name;
  const char *probe;
  // The environment that makes the probe's window glass, chosen or not,
  // with the user's @line where the toolkit's off switch goes.
  env_list (*env) (const char *apps, const std::string &line);
  // Lines of the user's that turn blur off, and that leave it on.
  std::vector<std::string> off;
  std::vector<std::string> on;
  // Whether it notices the compositor coming and going: GTK 4 on X11
  // looks only when it starts.
  bool follows_compositor;
};

env_list
gtk2_env (const char *apps, const std::string &line)
{
  return { { "GTK_MODULES", RGBA_GTK2_MODULE_PATH },
           { "GTK_PATH", RGBA_GTK2_ENGINES },
           { "GTK2_RC_FILES", files->gtkrc (line) },
           { "GTK_RGBA_APPS", apps } };
}

env_list
gtk3_env (const char *apps, const std::string &line)
{
  return { { "GTK_MODULES", RGBA_GTK3_MODULE_PATH },
           { "XDG_CONFIG_HOME", files->config (3, line) },
           { "GTK_RGBA_APPS", apps } };
}

env_list
gtk4_env (const char *apps, const std::string &line)
{
  return { { "GTK_PATH", RGBA_GTK4_PATH },
           { "XDG_CONFIG_HOME", files->config (4, line) },
           { "GTK_RGBA_APPS", apps },
           { "GTK_A11Y", "none" } };
}

const std::string gtk2_style = "style \"my-glass\" { engine \"rgba-glass\" { ";
const std::string gtk2_class = " } }\nclass \"GtkWidget\" style \"my-glass\"";

const toolkit gtk2 = {
  "gtk2",
  RGBA_GTK2_BLUR_PROBE,
  gtk2_env,
  { gtk2_style + "blur = FALSE" + gtk2_class, gtk2_style + "blur = false" + gtk2_class,
    // Opaque is no glass.
    gtk2_style + "opacity = 1" + gtk2_class },
  { gtk2_style + "blur = TRUE" + gtk2_class, gtk2_style + "opacity = 0.5" + gtk2_class },
  true,
};

const std::vector<std::string> css_off = {
  "@define-color rgba_glass_blur transparent;",
  "@define-color rgba_glass_blur alpha(black, 0);",
  "@define-color rgba_glass_blur rgba(255, 0, 0, 0);",
  // Nothing shows through opaque glass.
  "@define-color rgba_glass alpha(@theme_bg_color, 1);",
};
const std::vector<std::string> css_on = {
  "@define-color rgba_glass_blur red;",
  "@define-color rgba_glass_blur alpha(black, 0.01);",
};

const toolkit gtk3 = { "gtk3", RGBA_GTK3_BLUR_PROBE, gtk3_env, css_off, css_on, true };
const toolkit gtk4 = { "gtk4", RGBA_GTK4_BLUR_PROBE, gtk4_env, css_off, css_on, false };

const toolkit *const toolkits[] = { &gtk2, &gtk3, &gtk4 };

std::string
probe_name (const toolkit &kit)
{
  g_autofree gchar *name = g_path_get_basename (kit.probe);
  return name;
}

// The probe's lines less the module's notice.
std::string
requests (const std::string &out)
{
  std::string lines;
  g_auto (GStrv) split = g_strsplit (out.c_str (), "\n", -1);
  for (gchar **line = split; *line != nullptr; line++)
    if (**line != '\0' && !g_str_has_prefix (*line, "progname="))
      lines += std::string (*line) + "\n";
  return lines;
}

x_server *composited_server;

class blur : public testing::TestWithParam<const toolkit *>
{
};

INSTANTIATE_TEST_SUITE_P (toolkits, blur, testing::ValuesIn (toolkits),
                          [] (const testing::TestParamInfo<const toolkit *> &param) {
                            return std::string (param.param->name);
                          });

// Frame extents 10, 20, 5, 15 around a window of 200 by 100, then 300 by
// 150: the region is what lies inside them, and the whole window without.
const std::vector<std::string> steps
    = { "--extents=10,20,5,15", "--resize=300x150", "--extents=0,0,0,0", "--extents=200,100,0,0" };
const std::string asked = "blur=whole\n"
                          "blur=10,5,170,80\n"
                          "blur=10,5,270,130\n"
                          "blur=whole\n"
                          // Shadows that leave nothing of the window: no blur.
                          "blur=none\n";
const std::string never = "blur=none\nblur=none\nblur=none\nblur=none\nblur=none\n";

TEST_P (blur, is_asked_for_a_chosen_glass_window_only)
{
  const toolkit &kit = *GetParam ();
  const struct
  {
    const char *label;
    const x_server *server;
    std::string apps;
    std::string expected;
  } cases[] = {
    { "chosen, composited", composited_server, probe_name (kit), asked },
    { "left out, composited", composited_server, "allbut:" + probe_name (kit), never },
    { "chosen, no compositing manager", rgba_server, probe_name (kit), never },
    { "chosen, no Composite extension", plain_server, probe_name (kit), never },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.label);
      const probe_run run = run_command (*c.server, kit.env (c.apps.c_str (), ""), [&] {
        std::vector<std::string> command = { kit.probe };
        command.insert (command.end (), steps.begin (), steps.end ());
        return command;
      }());
      expect_clean_exit (run);
      EXPECT_EQ (requests (run.out), c.expected);
    }
}

// GTK 2 gives tooltips the RGBA visual in every program: the engine paints
// them as glass there too, but asks for blur only in chosen programs.
TEST (blur_gtk2, is_asked_only_in_a_chosen_program_for_a_window_with_its_own_rgba_colormap)
{
  for (const auto &[apps, expected] : { std::pair ("blur_probe_gtk2", "blur=whole\n"),
                                        std::pair ("allbut:blur_probe_gtk2", "blur=none\n") })
    {
      SCOPED_TRACE (apps);
      const probe_run run
          = run_command (*composited_server, gtk2_env (apps, ""), { gtk2.probe, "--own-rgba" });
      expect_clean_exit (run);
      EXPECT_EQ (requests (run.out), expected);
    }
}

// A theme that brings the glass, picked while the program runs: the
// window is glass from then on, and asks.
TEST_P (blur, follows_a_new_theme)
{
  const toolkit &kit = *GetParam ();
  const std::string share = files->glassy_themes ();
  env_list env;
  if (&kit == &gtk2)
    env = { { "GTK_MODULES", RGBA_GTK2_MODULE_PATH },
            { "GTK_PATH", RGBA_GTK2_ENGINES },
            { "GTK2_RC_FILES", "/dev/null" },
            { "GTK_DATA_PREFIX", dir_of (share) },
            { "GTK_RGBA_APPS", probe_name (kit) } };
  else
    {
      env = kit.env (probe_name (kit).c_str (), "");
      for (auto &[name, value] : env)
        if (std::string (name) == "XDG_CONFIG_HOME")
          value = files->config (&kit == &gtk3 ? 3 : 4, "", false);
      env.emplace_back ("XDG_DATA_HOME", share);
    }
  const probe_run run = run_command (*composited_server, env, { kit.probe, "--theme=Glassy" });
  expect_clean_exit (run);
  EXPECT_EQ (requests (run.out), "blur=none\nblur=whole\n");
}

TEST_P (blur, obeys_the_users_off_switch)
{
  const toolkit &kit = *GetParam ();
  for (const auto &[lines, expected] : { std::pair (kit.off, std::string ("blur=none\n")),
                                         std::pair (kit.on, std::string ("blur=whole\n")) })
    for (const std::string &line : lines)
      {
        SCOPED_TRACE (line);
        const probe_run run = run_command (
            *composited_server, kit.env (probe_name (kit).c_str (), line), { kit.probe });
        expect_clean_exit (run);
        EXPECT_EQ (requests (run.out), expected);
      }
}

TEST (blur_gtk2, keeps_blur_on_a_bad_value_and_says_where)
{
  for (const char *value : { "maybe", "1", "\"FALSE\"", "" })
    {
      SCOPED_TRACE (value);
      env_list env = gtk2_env ("blur_probe_gtk2", "");
      const std::string rc = files->gtkrc (
          "style \"my-glass\" {\n  engine \"rgba-glass\" {\n    blur = " + std::string (value)
          + "\n  }\n}\nclass \"GtkWidget\" style \"my-glass\"");
      env[2].second = rc;
      const probe_run run = run_command (*composited_server, env, { gtk2.probe });
      EXPECT_TRUE (run.exited);
      EXPECT_EQ (run.exit_status, 0);
      EXPECT_EQ (requests (run.out), "blur=whole\n");
      const std::string what
          = *value == '\0' ? "no value after 'blur ='" : "'blur' takes TRUE or FALSE, not ";
      EXPECT_NE (run.err.find (rc + ":4: rgba-glass: " + what), std::string::npos) << run.err;
    }
}

TEST_P (blur, follows_a_thousand_resizes_without_errors_or_leaks)
{
  const toolkit &kit = *GetParam ();
  const probe_run run
      = run_command (*composited_server, kit.env (probe_name (kit).c_str (), ""),
                     { "valgrind", "--tool=memcheck", "--leak-check=full",
                       "--show-leak-kinds=definite", "--num-callers=50", kit.probe,
                       "--extents=10,20,5,15", "--resizes=1000", "--resize=300x150" });
  EXPECT_TRUE (run.exited);
  EXPECT_EQ (run.exit_status, 0);
  EXPECT_NE (run.err.find ("ERROR SUMMARY"), std::string::npos) << run.err;
  // 1000 resizes end at 200 by 100, the last at 300 by 150.
  EXPECT_EQ (requests (run.out),
             "blur=whole\nblur=10,5,170,80\nblur=10,5,170,80\nblur=10,5,270,130\n");
  for (const std::string &report : memcheck_reports_on_module (run.err))
    ADD_FAILURE () << report;
}

// Reads the probe's next line, less the module's notice.
std::string
next_line (GDataInputStream *out)
{
  for (;;)
    {
      g_autofree gchar *line = g_data_input_stream_read_line (out, nullptr, nullptr, nullptr);
      if (line == nullptr)
        return "(end)";
      if (*line != '\0' && !g_str_has_prefix (line, "progname="))
        return line;
    }
}

TEST_P (blur, is_withdrawn_while_the_compositor_is_away)
{
  const toolkit &kit = *GetParam ();
  if (!kit.follows_compositor)
    GTEST_SKIP () << "GTK 4 on X11 looks for a compositing manager only when it starts";
  const x_server server ({});
  auto manager = std::make_unique<compositor> (server, RGBA_GTK4_PROBE_PATH);
  g_autoptr (GSubprocess) probe
      = start_command (server, kit.env (probe_name (kit).c_str (), ""),
                       { kit.probe, "--extents=10,20,5,15", "--watch=4" });
  g_autoptr (GDataInputStream) out = g_data_input_stream_new (g_subprocess_get_stdout_pipe (probe));
  EXPECT_EQ (next_line (out), "blur=whole");
  EXPECT_EQ (next_line (out), "blur=10,5,170,80");
  for (int round = 0; round < 2; round++)
    {
      SCOPED_TRACE (round);
      manager.reset ();
      EXPECT_EQ (next_line (out), "composited=no blur=none");
      manager = std::make_unique<compositor> (server, RGBA_GTK4_PROBE_PATH);
      EXPECT_EQ (next_line (out), "composited=yes blur=10,5,170,80");
    }
  EXPECT_TRUE (g_subprocess_wait (probe, nullptr, nullptr));
  EXPECT_TRUE (g_subprocess_get_if_exited (probe));
  EXPECT_EQ (g_subprocess_get_exit_status (probe), 0);
}

// KWin as a Wayland compositor on its virtual back end, its blur effect on
// (software rendering leaves it off by default), for the life of the
// object. A copy of the binary, without the capability it asks for, which
// a container may not grant.
class kwin_wayland
{
public:
  kwin_wayland ()
  {
    g_autoptr (GError) error = nullptr;
    g_autofree gchar *dir = g_dir_make_tmp ("rgba-kwin-XXXXXX", &error);
    if (dir == nullptr)
      g_error ("%s", error->message);
    dir_ = dir;
    g_autofree gchar *program = g_find_program_in_path ("kwin_wayland");
    if (program == nullptr)
      g_error ("no kwin_wayland (apt-get install kwin-wayland)");
    const std::string copy = dir_ + "/kwin_wayland", config = dir_ + "/config";
    g_autoptr (GFile) from = g_file_new_for_path (program);
    g_autoptr (GFile) to = g_file_new_for_path (copy.c_str ());
    g_mkdir_with_parents (config.c_str (), 0700);
    if (!g_file_copy (from, to, G_FILE_COPY_NONE, nullptr, nullptr, nullptr, &error)
        || !g_file_set_contents ((config + "/kwinrc").c_str (), "[Plugins]\nblurEnabled=true\n", -1,
                                 &error))
      g_error ("%s", error->message);
    g_chmod (copy.c_str (), 0700);

    gchar **envp = g_environ_unsetenv (g_get_environ (), "DBUS_SESSION_BUS_ADDRESS");
    envp = g_environ_setenv (envp, "XDG_RUNTIME_DIR", dir_.c_str (), TRUE);
    envp = g_environ_setenv (envp, "XDG_CONFIG_HOME", config.c_str (), TRUE);
    g_autoptr (GSubprocessLauncher) launcher = g_subprocess_launcher_new (
        GSubprocessFlags (G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    g_subprocess_launcher_set_environ (launcher, envp);
    g_strfreev (envp);
    process_ = g_subprocess_launcher_spawn (launcher, &error, copy.c_str (), "--virtual",
                                            "--no-lockscreen", "--socket", "rgba-blur", "--width",
                                            "640", "--height", "480", nullptr);
    if (process_ == nullptr)
      g_error ("cannot start kwin_wayland: %s", error->message);
    const std::string socket = dir_ + "/rgba-blur";
    for (int i = 0; i < 300 && !g_file_test (socket.c_str (), G_FILE_TEST_EXISTS); i++)
      g_usleep (100000);
    if (!g_file_test (socket.c_str (), G_FILE_TEST_EXISTS))
      g_error ("kwin_wayland made no socket within 30 s");
  }

  ~kwin_wayland ()
  {
    end_process (process_);
    remove_tree (dir_);
  }

  kwin_wayland (const kwin_wayland &) = delete;
  kwin_wayland &operator= (const kwin_wayland &) = delete;

  // @env and what a Wayland client of it needs, tracing its requests.
  env_list env (env_list env) const
  {
    env.insert (env.end (), { { "XDG_RUNTIME_DIR", dir_ },
                              { "WAYLAND_DISPLAY", "rgba-blur" },
                              { "GDK_BACKEND", "wayland" },
                              { "WAYLAND_DEBUG", "client" } });
    return env;
  }

  // Whether it offers a client, @probe run with @env, the global
  // @interface within 10 s.
  bool offers (const x_server &server, const char *probe, const env_list &env,
               const std::string &interface) const
  {
    for (int attempt = 0; attempt < 20; attempt++)
      {
        const probe_run run = run_command (server, this->env (env), { probe });
        if (run.err.find ("\"" + interface + "\"") != std::string::npos)
          return true;
        g_usleep (500000);
      }
    return false;
  }

private:
  GSubprocess *process_ = nullptr;
  std::string dir_;
};

// The blur requests in a client's protocol trace, in order, each less its
// time stamp and object numbers: what went to the compositor.
std::string
blur_requests (const std::string &trace)
{
  std::string requests;
  g_autoptr (GRegex) request
      = g_regex_new ("-> (?:wl_registry@\\d+\\.bind\\(\\d+, \"(org_kde_kwin_blur_manager)\"|"
                     "org_kde_kwin_blur_manager@\\d+\\.(create|unset)|org_kde_kwin_blur@\\d+\\.("
                     "set_region\\(nil\\)|set_region|commit))",
                     GRegexCompileFlags (0), GRegexMatchFlags (0), nullptr);
  g_auto (GStrv) lines = g_strsplit (trace.c_str (), "\n", -1);
  for (gchar **line = lines; *line != nullptr; line++)
    {
      g_autoptr (GMatchInfo) match = nullptr;
      if (!g_regex_match (request, *line, GRegexMatchFlags (0), &match))
        continue;
      for (int group = 1; group <= 3; group++)
        {
          g_autofree gchar *what = g_match_info_fetch (match, group);
          if (what != nullptr && *what != '\0')
            requests += std::string (what) + "\n";
        }
    }
  return requests;
}

// GTK 3 and 4 as Wayland clients of KWin ask through its blur protocol,
// for the whole window, which KWin takes for the window geometry GTK sets:
// shadows left out.
TEST (blur_wayland, is_asked_of_kwin_for_a_chosen_glass_window_only)
{
  const kwin_wayland kwin;
  // Every client is told of the compositor's globals, chosen or not: KWin
  // offers the blur manager once its effects have loaded, a moment after
  // its socket appears. Where it never does, its blur effect does not run
  // on this renderer (KWin 6, Debian 13's, composites with QPainter on the
  // virtual back end), and there is nothing to ask.
  if (!kwin.offers (*rgba_server, gtk3.probe, gtk3.env ("", ""), "org_kde_kwin_blur_manager"))
    GTEST_SKIP () << "KWin offers no blur manager here: its blur effect does not run on its "
                     "virtual back end's renderer";
  const std::string requested = "org_kde_kwin_blur_manager\ncreate\nset_region(nil)\ncommit\n";
  for (const toolkit *kit : { &gtk3, &gtk4 })
    {
      SCOPED_TRACE (kit->name);
      const struct
      {
        const char *label;
        std::string apps;
        std::string line;
        std::string expected;
      } cases[] = {
        { "chosen", probe_name (*kit), "", requested },
        { "left out", "allbut:" + probe_name (*kit), "", "" },
        { "blur off", probe_name (*kit), css_off[0], "" },
      };
      for (const auto &c : cases)
        {
          SCOPED_TRACE (c.label);
          const probe_run run = run_command (
              *rgba_server, kwin.env (kit->env (c.apps.c_str (), c.line)), { kit->probe });
          EXPECT_TRUE (run.exited);
          EXPECT_EQ (run.exit_status, 0);
          EXPECT_EQ (requests (run.out), "backend=wayland\n");
          EXPECT_EQ (blur_requests (run.err), c.expected);
        }
    }
}

// What a client's protocol trace shows of ext-background-effect-v1, up to
// the blur probe's mark: the blur regions it set, each its rectangles'
// bounds ("" for none), and what it did wrong.
struct background_effect_trace
{
  std::vector<std::string> regions;
  // The blur its surfaces still ask for at the mark, non-empty regions of
  // live background-effect objects on live surfaces.
  std::vector<std::string> standing;
  // The window geometry the client set last, "" if none.
  std::string geometry;
  // A second background-effect object for a surface, a region set for
  // blur and never destroyed, an error from the compositor.
  std::vector<std::string> faults;
  // The trace's lines of the protocol, for the failure's message.
  std::string lines;
};

background_effect_trace
background_effect_of (const std::string &trace)
{
  background_effect_trace found;
  g_autoptr (GRegex) request = g_regex_new ("-> (\\w+)[#@](\\d+)\\.(\\w+)\\((.*)\\)",
                                            GRegexCompileFlags (0), GRegexMatchFlags (0), nullptr);
  g_autoptr (GRegex) number
      = g_regex_new ("-?\\d+", GRegexCompileFlags (0), GRegexMatchFlags (0), nullptr);
  // The numbers in @args, object numbers included.
  auto numbers = [&] (const std::string &args) {
    std::vector<long> values;
    g_autoptr (GMatchInfo) match = nullptr;
    for (g_regex_match (number, args.c_str (), GRegexMatchFlags (0), &match);
         g_match_info_matches (match); g_match_info_next (match, nullptr))
      {
        g_autofree gchar *value = g_match_info_fetch (match, 0);
        values.push_back (std::atol (value));
      }
    return values;
  };
  // Live regions, each its bounds; the regions set for blur and not yet
  // destroyed; the surfaces with a background-effect object, by object.
  std::map<long, std::vector<long>> regions;
  std::set<long> blur_regions;
  std::map<long, long> effect_surfaces;
  std::map<long, std::string> effect_regions;
  g_auto (GStrv) lines = g_strsplit (trace.c_str (), "\n", -1);
  for (gchar **line = lines; *line != nullptr; line++)
    {
      const std::string text = *line;
      if (text == "blur probe: done")
        break;
      if (g_regex_match_simple ("wl_display[#@]1\\.error\\(", *line, GRegexCompileFlags (0),
                                GRegexMatchFlags (0)))
        found.faults.push_back (text);
      g_autoptr (GMatchInfo) match = nullptr;
      if (!g_regex_match (request, *line, GRegexMatchFlags (0), &match))
        continue;
      g_autofree gchar *interface = g_match_info_fetch (match, 1);
      g_autofree gchar *id_text = g_match_info_fetch (match, 2);
      g_autofree gchar *what = g_match_info_fetch (match, 3);
      g_autofree gchar *args_text = g_match_info_fetch (match, 4);
      const std::string object = interface, name = what, args = args_text;
      const long id = std::atol (id_text);
      const std::vector<long> values = numbers (args);
      if (object.rfind ("ext_background_effect", 0) == 0 || object == "wl_region"
          || name == "create_region" || name == "set_window_geometry")
        found.lines += text + "\n";
      if (name == "create_region")
        regions[values.at (0)] = {};
      else if (object == "wl_region" && name == "add" && values.size () == 4)
        {
          std::vector<long> &bounds = regions[id];
          const long x = values[0], y = values[1], right = x + values[2], bottom = y + values[3];
          if (bounds.empty ())
            bounds = { x, y, right, bottom };
          else
            bounds = { std::min (bounds[0], x), std::min (bounds[1], y),
                       std::max (bounds[2], right), std::max (bounds[3], bottom) };
        }
      else if (object == "wl_region" && name == "destroy")
        {
          regions.erase (id);
          blur_regions.erase (id);
        }
      else if (name == "get_background_effect")
        {
          const long surface = values.at (1);
          for (const auto &[effect, other] : effect_surfaces)
            if (other == surface)
              found.faults.push_back ("a second background effect: " + text);
          effect_surfaces[values.at (0)] = surface;
        }
      else if (object == "ext_background_effect_surface_v1" && name == "destroy")
        {
          effect_surfaces.erase (id);
          effect_regions.erase (id);
        }
      else if (object == "wl_surface" && name == "destroy")
        for (auto effect = effect_surfaces.begin (); effect != effect_surfaces.end ();)
          if (effect->second == id)
            {
              effect_regions.erase (effect->first);
              effect = effect_surfaces.erase (effect);
            }
          else
            effect++;
      else if (name == "set_blur_region")
        {
          std::string bounds;
          if (!values.empty ())
            {
              blur_regions.insert (values[0]);
              const std::vector<long> &b = regions[values[0]];
              if (!b.empty ())
                bounds = std::to_string (b[0]) + "," + std::to_string (b[1]) + ","
                         + std::to_string (b[2] - b[0]) + "," + std::to_string (b[3] - b[1]);
            }
          found.regions.push_back (bounds);
          effect_regions[id] = bounds;
        }
      else if (name == "set_window_geometry" && values.size () == 4)
        found.geometry = std::to_string (values[0]) + "," + std::to_string (values[1]) + ","
                         + std::to_string (values[2]) + "," + std::to_string (values[3]);
    }
  for (long region : blur_regions)
    found.faults.push_back ("wl_region " + std::to_string (region) + " never destroyed");
  for (const auto &[effect, bounds] : effect_regions)
    if (!bounds.empty ())
      found.standing.push_back (bounds);
  return found;
}

// GTK 3 and 4 as Wayland clients of a compositor that offers
// ext-background-effect-v1 (KWin 6.4 and later; KWin 6.7's virtual back
// end says it cannot blur, and takes the region all the same): a chosen
// glass window asks for blur behind its glass, the window geometry GTK
// sets, its shadows left out; through a thousand resizes, with every
// region it made destroyed, and again on the new surface GTK 3 makes when
// it shows the window again. GTK 3's module asks itself; GTK 4.24 asks for
// every window's surface itself and blurs by the window's style, the
// module's. A surface never has two background-effect objects, and the
// compositor never reports an error.
TEST (blur_wayland, is_asked_through_ext_background_effect_for_a_chosen_glass_window_only)
{
  const kwin_wayland kwin;
  if (!kwin.offers (*rgba_server, gtk3.probe, gtk3.env ("", ""),
                    "ext_background_effect_manager_v1"))
    GTEST_SKIP () << "no compositor here offers ext_background_effect_manager_v1 (KWin offers it "
                     "from 6.4 on)";
  if (!RGBA_BACKGROUND_EFFECT_BUILT)
    GTEST_SKIP () << "built without ext-background-effect-v1: the build's wayland-protocols "
                     "lacks it (1.45 on have it)";
  for (const toolkit *kit : { &gtk3, &gtk4 })
    {
      SCOPED_TRACE (kit->name);
      const struct
      {
        const char *label;
        std::string apps;
        std::string line;
        bool asked;
        std::string arg;
      } cases[] = {
        { "chosen", probe_name (*kit), "", true, "" },
        { "chosen, resized 1000 times", probe_name (*kit), "", true, "--resizes=1000" },
        { "chosen, hidden and shown again", probe_name (*kit), "", true, "--remap" },
        { "left out", "allbut:" + probe_name (*kit), "", false, "" },
        { "blur off", probe_name (*kit), css_off[0], false, "" },
        { "opaque", probe_name (*kit), css_off.back (), false, "" },
      };
      for (const auto &c : cases)
        {
          SCOPED_TRACE (c.label);
          std::vector<std::string> command = { kit->probe };
          if (!c.arg.empty ())
            command.push_back (c.arg);
          const bool resizes = c.arg.rfind ("--resizes", 0) == 0;
          const probe_run run
              = run_command (*rgba_server, kwin.env (kit->env (c.apps.c_str (), c.line)), command);
          EXPECT_TRUE (run.exited);
          EXPECT_EQ (run.exit_status, 0);
          EXPECT_EQ (requests (run.out),
                     resizes ? "backend=wayland\nresized=1000\n" : "backend=wayland\n");
          const background_effect_trace trace = background_effect_of (run.err);
          for (const std::string &fault : trace.faults)
            ADD_FAILURE () << fault;
          size_t blurred = 0;
          for (const std::string &region : trace.regions)
            blurred += !region.empty ();
          if (c.asked)
            {
              ASSERT_FALSE (trace.regions.empty ()) << trace.lines;
              // The glass, where the window ends up: the last window
              // geometry, on the surface it shows.
              EXPECT_NE (trace.geometry, "") << trace.lines;
              EXPECT_EQ (trace.standing, std::vector<std::string>{ trace.geometry }) << trace.lines;
              if (resizes)
                {
                  EXPECT_GE (blurred, 1000u) << "regions asked for";
                }
            }
          else
            EXPECT_EQ (blurred, 0u) << trace.lines;
        }
    }
}

} // namespace

int
main (int argc, char **argv)
{
  testing::InitGoogleTest (&argc, argv);
  files = new user_files;
  int status;
  {
    const test_servers servers;
    composited_server = new x_server ({});
    {
      const compositor manager (*composited_server, RGBA_GTK4_PROBE_PATH);
      status = RUN_ALL_TESTS ();
    }
    delete composited_server;
  }
  delete files;
  return status;
}
