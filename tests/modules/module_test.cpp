// Runs each toolkit's module inside a real program of that toolkit (the
// probes) on private X servers: one that offers a 32-bit RGBA visual, as
// Xvfb does by default, under a compositing manager, and one started
// without the Composite extension, which offers none. The same cases go
// through every toolkit; what a toolkit's probe prints, and the ways GTK
// finds its module, are the toolkit's entry in one table.

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include "probe_harness.h"

namespace
{

// How a GTK is told to load a module: variables and options.
struct way
{
  const char *label;
  env_list env;
  std::vector<std::string> args;
};

struct toolkit
{
  const char *name;
  const char *probe;
  const char *module;
  std::vector<way> ways;
  std::string chosen; // what the probe prints after its arguments, chosen
  std::string plain;  // and left out, or with no RGBA visual
  // Everything the test runs it with, besides a way.
  env_list env;
};

const std::string gtk2_module = RGBA_GTK2_MODULE_PATH;
const std::string gtk3_module = RGBA_GTK3_MODULE_PATH;
const std::string gtk4_module_dir = RGBA_GTK4_MODULE_DIR;
// GTK 4 looks in <entry>/4.0.0/immodules for each entry of GTK_PATH.
const std::string gtk4_path = RGBA_GTK4_PATH;

const toolkit gtk2 = {
  "gtk2",
  RGBA_GTK2_PROBE_PATH,
  RGBA_GTK2_MODULE_PATH,
  { { "GTK_MODULES", { { "GTK_MODULES", gtk2_module } }, {} },
    { "GTK2_MODULES", { { "GTK2_MODULES", gtk2_module } }, {} },
    { "--gtk-module", {}, { "--gtk-module=" + gtk2_module } },
    // Opened and run by the program itself.
    { "--load", {}, { "--load=" + gtk2_module } } },
  expected_state ("rgba_probe_gtk2", "chosen"),
  expected_state ("rgba_probe_gtk2", "left-out"),
  {},
};

const toolkit gtk3 = {
  "gtk3",
  RGBA_GTK3_PROBE_PATH,
  RGBA_GTK3_MODULE_PATH,
  { { "GTK_MODULES", { { "GTK_MODULES", gtk3_module } }, {} },
    { "GTK3_MODULES", { { "GTK3_MODULES", gtk3_module } }, {} },
    { "--gtk-module", {}, { "--gtk-module=" + gtk3_module } },
    // Opened, run and closed again, as the gtk-modules setting does, once
    // the probe's windows exist.
    { "--load", {}, { "--load=" + gtk3_module } } },
  expected_state ("rgba_probe_gtk3", "chosen-composited"),
  expected_state ("rgba_probe_gtk3", "left-out"),
  {},
};

const toolkit gtk4 = {
  "gtk4",
  RGBA_GTK4_PROBE_PATH,
  RGBA_GTK4_MODULE_PATH,
  { { "GTK_PATH", { { "GTK_PATH", gtk4_path } }, {} },
    { "GTK_PATH among others", { { "GTK_PATH", "/nonexistent:" + gtk4_path + ":" } }, {} },
    // Loaded by the program itself once its display and a window exist.
    { "--load", {}, { "--load=" + gtk4_module_dir } } },
  expected_state ("rgba_probe_gtk4", "chosen-composited"),
  expected_state ("rgba_probe_gtk4", "left-out-composited"),
  // GTK 4 asks the accessibility bus for a session bus, and says so on
  // stderr when there is none.
  { { "GTK_A11Y", "none" } },
};

const toolkit *const toolkits[] = { &gtk2, &gtk3, &gtk4 };

std::string
probe_name (const toolkit &kit)
{
  g_autofree gchar *name = g_path_get_basename (kit.probe);
  return name;
}

probe_run
run_kit (const toolkit &kit, const x_server &server, env_list env,
         const std::vector<std::string> &args)
{
  env.insert (env.end (), kit.env.begin (), kit.env.end ());
  return run_probe_at (kit.probe, server, env, args);
}

// What the probe prints when the module ran once: the notice and the
// chosen state when @prgname was chosen, the plain state otherwise.
std::string
probe_output (const toolkit &kit, bool chosen, const std::string &prgname,
              const std::string &args = "")
{
  if (chosen)
    return notice (prgname) + "args=" + args + "\n" + kit.chosen;
  return "args=" + args + "\n" + kit.plain;
}

struct selection_case
{
  const char *apps;        // GTK_RGBA_APPS, nullptr when unset; %p stands for the probe's name
  const char *name;        // --name=NAME, nullptr to keep the file's name
  const char *notice_name; // the name in the notice, nullptr for no notice; %p as above
};

std::string
with_probe (const char *text, const std::string &probe)
{
  std::string s = text;
  for (std::size_t at; (at = s.find ("%p")) != std::string::npos;)
    s.replace (at, 2, probe);
  return s;
}

const selection_case selection_cases[] = {
  { nullptr, nullptr, nullptr },
  { "", nullptr, nullptr },
  { "editor:%p", nullptr, "%p" },
  { "editor:viewer", "viewer", "viewer" },
  { "editor::viewer", "", "" },
  { "editor:viewer", nullptr, nullptr },
  { "%p_other", nullptr, nullptr },
  { "allbut:editor", nullptr, "%p" },
  { "allbut:editor:%p", nullptr, nullptr },
  { "allbut:editor", "editor", nullptr },
};

struct selection_param
{
  const toolkit *kit;
  std::size_t way;
  selection_case c;
};

std::ostream &
operator<< (std::ostream &os, const selection_param &p)
{
  return os << p.kit->name << " by " << p.kit->ways[p.way].label
            << ", GTK_RGBA_APPS=" << (p.c.apps ? p.c.apps : "(unset)")
            << " --name=" << (p.c.name ? p.c.name : "(none)");
}

std::vector<selection_param>
selection_params ()
{
  std::vector<selection_param> params;
  for (const toolkit *kit : toolkits)
    for (std::size_t way = 0; way < kit->ways.size (); way++)
      for (const selection_case &c : selection_cases)
        params.push_back ({ kit, way, c });
  return params;
}

class module_selection : public testing::TestWithParam<selection_param>
{
};

TEST_P (module_selection, acts_only_in_chosen_programs)
{
  const toolkit &kit = *GetParam ().kit;
  const way &how = kit.ways[GetParam ().way];
  const selection_case &c = GetParam ().c;
  const std::string probe = probe_name (kit);

  env_list env = how.env;
  std::vector<std::string> args;
  if (c.apps != nullptr)
    env.emplace_back ("GTK_RGBA_APPS", with_probe (c.apps, probe));
  if (c.name != nullptr)
    args.push_back (std::string ("--name=") + c.name);
  args.insert (args.end (), how.args.begin (), how.args.end ());
  // Arguments that are not GTK's must reach the program untouched.
  args.insert (args.end (), { "one", "--two", "3" });

  const probe_run run = run_kit (kit, *rgba_server, env, args);

  expect_clean_exit (run);
  const bool chosen = c.notice_name != nullptr;
  EXPECT_EQ (run.out, probe_output (kit, chosen, chosen ? with_probe (c.notice_name, probe) : "",
                                    "one --two 3"));
}

INSTANTIATE_TEST_SUITE_P (cases, module_selection, testing::ValuesIn (selection_params ()));

class module_entry : public testing::TestWithParam<const toolkit *>
{
};

INSTANTIATE_TEST_SUITE_P (toolkits, module_entry, testing::ValuesIn (toolkits),
                          [] (const testing::TestParamInfo<const toolkit *> &param) {
                            return std::string (param.param->name);
                          });

// What GLib printed on stderr, less the program's name, process and the
// time, which differ from run to run.
std::string
gtk_messages (const std::string &err)
{
  g_autoptr (GRegex) stamp
      = g_regex_new ("^\\([^:]*:\\d+\\): ([\\w-]+) \\*\\*: [\\d:.]+: ", G_REGEX_MULTILINE,
                     GRegexMatchFlags (0), nullptr);
  g_autofree gchar *text
      = g_regex_replace (stamp, err.c_str (), -1, 0, "\\1: ", GRegexMatchFlags (0), nullptr);
  return text;
}

TEST_P (module_entry, prints_the_notice_without_an_rgba_visual)
{
  const toolkit &kit = *GetParam ();
  // Without the Composite extension; and with it, where Xlib is told to
  // hide the visuals with alpha.
  std::string plain = kit.plain;
  if (&kit == &gtk4)
    plain = "composited=no toplevel=no dialog=no subclass=no\n";
  for (const auto &[server, skip] :
       { std::pair (plain_server, false), std::pair (rgba_server, true) })
    {
      SCOPED_TRACE (skip ? "XLIB_SKIP_ARGB_VISUALS" : "no Composite extension");
      env_list env = { kit.ways[0].env[0] };
      if (skip)
        env.emplace_back ("XLIB_SKIP_ARGB_VISUALS", "1");
      const probe_run alone = run_kit (kit, *server, env, {});
      env.emplace_back ("GTK_RGBA_APPS", probe_name (kit));
      const probe_run run = run_kit (kit, *server, env, {});
      EXPECT_TRUE (run.exited);
      EXPECT_EQ (run.exit_status, 0);
      EXPECT_EQ (run.out, notice (probe_name (kit)) + "args=\n" + plain);
      // GTK 4.18 warns of the hidden visual by itself: what the module
      // must not add to.
      EXPECT_EQ (gtk_messages (run.err), gtk_messages (alone.err));
    }
}

TEST_P (module_entry, names_an_absent_program_null)
{
  // Only exclusion mode lets a program without a name through.
  const toolkit &kit = *GetParam ();
  const way &how = kit.ways.back ();
  std::vector<std::string> args = { "--no-prgname" };
  args.insert (args.end (), how.args.begin (), how.args.end ());
  const probe_run run = run_kit (kit, *rgba_server, { { "GTK_RGBA_APPS", "allbut" } }, args);
  expect_clean_exit (run);
  EXPECT_EQ (run.out, probe_output (kit, true, "(null)"));
}

TEST_P (module_entry, decides_right_on_any_bytes)
{
  const toolkit &kit = *GetParam ();
  const std::string probe = probe_name (kit);
  struct
  {
    std::string prgname;
    std::string apps;
    bool chosen;
  } cases[] = {
    { probe, longest_list ("", probe), true },
    { probe, longest_list ("allbut:", probe), false },
    { probe, longest_list ("allbut:", probe + "_"), true },
    { "\xff\xfe\xc3(", "editor:\xff\xfe\xc3(", true },
    { "\xff\xfe\xc3(", "editor:\xff\xfe", false },
    { " spaced name ", "editor: spaced name ", true },
    { " spaced name ", "editor:spaced name", false },
    { "tab\tbell\a", "allbut:tab\tbell\a", false },
    { "esc\x1b[31m", "allbut:editor", true },
    { "line\nbreak", "line\nbreak", true },
    { "%s%n%s", "allbut", true },
  };

  // Each name is a link to the probe: GTK 2 and 3 name a program after
  // the file it was started as, and GApplication does so for GTK 4.
  g_autoptr (GError) error = nullptr;
  g_autofree gchar *dir = g_dir_make_tmp ("rgba-names-XXXXXX", &error);
  ASSERT_NE (dir, nullptr) << error->message;

  for (const auto &c : cases)
    {
      g_autofree gchar *escaped = g_strescape (c.prgname.c_str (), "");
      SCOPED_TRACE (testing::Message ()
                    << "prgname \"" << escaped << "\", list of " << c.apps.size () << " bytes");
      g_autofree gchar *link = g_build_filename (dir, c.prgname.c_str (), nullptr);
      ASSERT_EQ (symlink (kit.probe, link), 0);

      env_list env = kit.ways[0].env;
      env.emplace_back ("GTK_RGBA_APPS", c.apps);
      env.insert (env.end (), kit.env.begin (), kit.env.end ());
      const probe_run run = run_command (*rgba_server, env, { link });
      unlink (link);

      expect_clean_exit (run);
      EXPECT_EQ (run.out, probe_output (kit, c.chosen, c.prgname));
    }
  rmdir (dir);
}

TEST_P (module_entry, leaves_no_errors_or_leaks_of_its_own_under_memcheck)
{
  const toolkit &kit = *GetParam ();
  const std::string probe = probe_name (kit);
  for (const std::string &apps : { probe, std::string ("editor:viewer") })
    {
      SCOPED_TRACE (apps);
      env_list env = kit.ways[0].env;
      env.emplace_back ("GTK_RGBA_APPS", apps);
      env.insert (env.end (), kit.env.begin (), kit.env.end ());
      const probe_run run
          = run_command (*rgba_server, env,
                         { "valgrind", "--tool=memcheck", "--leak-check=full",
                           "--show-leak-kinds=definite", "--num-callers=50", kit.probe });
      EXPECT_TRUE (run.exited);
      EXPECT_EQ (run.exit_status, 0);
      EXPECT_NE (run.err.find ("ERROR SUMMARY"), std::string::npos) << run.err;
      EXPECT_EQ (run.out, probe_output (kit, apps == probe, probe));
      for (const std::string &report : memcheck_reports_on_module (run.err))
        ADD_FAILURE () << report;
    }
}

TEST (module_entry_again, acts_as_each_toolkit_loads_it_twice)
{
  // GTK 2's module repeats everything on each call; GTK 3's prints the
  // notice each time and hooks once (a second hook would be a critical);
  // GTK 4's, which GIO may load again, acts once.
  const struct
  {
    const toolkit *kit;
    std::string out;
  } cases[] = {
    { &gtk2, notice ("rgba_probe_gtk2") + probe_output (gtk2, true, "rgba_probe_gtk2") },
    { &gtk3, notice ("rgba_probe_gtk3") + probe_output (gtk3, true, "rgba_probe_gtk3") },
    { &gtk4, probe_output (gtk4, true, "rgba_probe_gtk4") },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.kit->name);
      env_list env = c.kit->ways[0].env;
      env.emplace_back ("GTK_RGBA_APPS", probe_name (*c.kit));
      const probe_run run = run_kit (*c.kit, *rgba_server, env, c.kit->ways.back ().args);
      expect_clean_exit (run);
      EXPECT_EQ (run.out, c.out);
    }
}

// GTK's own words when it refuses a module of another toolkit.
bool
refused_by_gtk (const std::string &err)
{
  return err.find ("Failed to load module") != std::string::npos;
}

TEST (modules_across_toolkits, do_nothing_in_another_toolkit)
{
  struct
  {
    const toolkit *kit;
    env_list env;
    std::vector<std::string> args;
    bool refused; // GTK says it will not load the module; else stderr is empty
    std::string notice_of;
  } cases[] = {
    // The GTK 3 module in a GTK 2 program: GTK 2 refuses it by every
    // variable and option; opened by the program itself, it must notice.
    { &gtk2, { { "GTK_MODULES", gtk3_module } }, {}, true, "" },
    { &gtk2, { { "GTK2_MODULES", gtk3_module } }, {}, true, "" },
    { &gtk2, {}, { "--gtk-module=" + gtk3_module }, true, "" },
    { &gtk2, {}, { "--load=" + gtk3_module }, false, "" },
    // GTK 2 does not read GTK3_MODULES at all.
    { &gtk2, { { "GTK3_MODULES", gtk3_module } }, {}, false, "" },
    // The GTK 2 module in a GTK 3 program, the same way.
    { &gtk3, { { "GTK_MODULES", gtk2_module } }, {}, true, "" },
    { &gtk3, { { "GTK3_MODULES", gtk2_module } }, {}, true, "" },
    { &gtk3, {}, { "--gtk-module=" + gtk2_module }, true, "" },
    { &gtk3, {}, { "--load=" + gtk2_module }, false, "" },
    { &gtk3, { { "GTK2_MODULES", gtk2_module } }, {}, false, "" },
    // Both listed, either order: each toolkit runs its own.
    { &gtk2, { { "GTK_MODULES", gtk3_module + ":" + gtk2_module } }, {}, true, "rgba_probe_gtk2" },
    { &gtk2, { { "GTK_MODULES", gtk2_module + ":" + gtk3_module } }, {}, true, "rgba_probe_gtk2" },
    { &gtk3, { { "GTK_MODULES", gtk3_module + ":" + gtk2_module } }, {}, true, "rgba_probe_gtk3" },
    { &gtk3, { { "GTK_MODULES", gtk2_module + ":" + gtk3_module } }, {}, true, "rgba_probe_gtk3" },
    // The GTK 4 module, which only GTK 4 looks for where it lies, named
    // to GTK 2 and GTK 3 as a module: both refuse it.
    { &gtk2, { { "GTK_MODULES", gtk4.module } }, {}, true, "" },
    { &gtk3, { { "GTK_MODULES", gtk4.module } }, {}, true, "" },
    { &gtk2, { { "GTK_PATH", gtk4_path } }, {}, false, "" },
    { &gtk3, { { "GTK_PATH", gtk4_path } }, {}, false, "" },
    // Loaded by a GTK 2 or GTK 3 program itself, through GIO, it must
    // notice that GTK 4 does not run the program.
    { &gtk2, {}, { "--gio-load=" + gtk4_module_dir }, false, "" },
    { &gtk3, {}, { "--gio-load=" + gtk4_module_dir }, false, "" },
    // GTK 4 reads none of the module variables.
    { &gtk4, { { "GTK_MODULES", gtk2_module + ":" + gtk3_module } }, {}, false, "" },
    { &gtk4, { { "GTK3_MODULES", gtk3_module } }, {}, false, "" },
    { &gtk4,
      { { "GTK_MODULES", gtk3_module }, { "GTK_PATH", gtk4_path } },
      {},
      false,
      "rgba_probe_gtk4" },
  };
  for (auto &c : cases)
    {
      std::string env_text;
      for (const auto &[name, value] : c.env)
        env_text += std::string (name) + "=" + value + " ";
      SCOPED_TRACE (testing::Message ()
                    << c.kit->name << " " << env_text << (c.args.empty () ? "" : c.args[0]));
      c.env.emplace_back ("GTK_RGBA_APPS", probe_name (*c.kit));

      const probe_run run = run_kit (*c.kit, *rgba_server, c.env, c.args);

      EXPECT_TRUE (run.exited);
      EXPECT_EQ (run.exit_status, 0);
      if (c.refused)
        EXPECT_TRUE (refused_by_gtk (run.err)) << run.err;
      else
        EXPECT_EQ (run.err, "");
      const bool chosen = !c.notice_of.empty ();
      EXPECT_EQ (run.out, probe_output (*c.kit, chosen, c.notice_of));
    }
}

// gtk4-broadwayd on a display of its own for the life of the object.
class broadway_server
{
public:
  broadway_server ()
  {
    for (int number = 40 + getpid () % 200; process_ == nullptr && number < 300; number++)
      {
        display_ = ":" + std::to_string (number);
        g_autoptr (GSubprocessLauncher) launcher = g_subprocess_launcher_new (
            GSubprocessFlags (G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
        g_autoptr (GError) error = nullptr;
        process_ = g_subprocess_launcher_spawn (launcher, &error, "gtk4-broadwayd",
                                                display_.c_str (), nullptr);
        if (process_ == nullptr)
          g_error ("cannot start gtk4-broadwayd (apt-get install libgtk-4-bin): %s",
                   error->message);
        // It says where it listens once it does, and fails at once on a
        // display taken.
        g_autoptr (GDataInputStream) out
            = g_data_input_stream_new (g_subprocess_get_stdout_pipe (process_));
        g_autofree char *line = g_data_input_stream_read_line (out, nullptr, nullptr, nullptr);
        if (line == nullptr || strstr (line, "Listening") == nullptr)
          {
            g_subprocess_wait (process_, nullptr, nullptr);
            g_clear_object (&process_);
          }
      }
    if (process_ == nullptr)
      g_error ("gtk4-broadwayd found no free display");
  }

  ~broadway_server () { end_process (process_); }

  broadway_server (const broadway_server &) = delete;
  broadway_server &operator= (const broadway_server &) = delete;

  const std::string &display () const { return display_; }

private:
  GSubprocess *process_ = nullptr;
  std::string display_;
};

// Programs that call gtk_init before GApplication names them (gtkmm's,
// file-roller, pavucontrol) have no name when GTK 4 loads the module: it
// decides on their first window.
TEST (module_gtk4_entry, decides_on_the_first_window_of_a_program_named_late)
{
  const struct
  {
    const char *apps;
    bool chosen;
  } cases[] = {
    { "editor:late", true },  { "editor", false }, { "allbut", true },
    { "allbut:late", false }, { "", false },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.apps);
      for (const way &how : gtk4.ways)
        {
          SCOPED_TRACE (how.label);
          env_list env = how.env;
          env.emplace_back ("GTK_RGBA_APPS", c.apps);
          std::vector<std::string> args = { "--name-later=late" };
          args.insert (args.end (), how.args.begin (), how.args.end ());
          const probe_run run = run_kit (gtk4, *rgba_server, env, args);
          expect_clean_exit (run);
          EXPECT_EQ (run.out, probe_output (gtk4, c.chosen, "late"));
        }
    }
}

// Once installed, the GTK 4 module is in every GTK 4 program of every user:
// where there is no X server, and in tools that print what they make.
TEST (module_gtk4_everywhere, acts_only_in_chosen_programs_on_any_backend)
{
  const broadway_server broadway;
  for (const char *apps : { "rgba_probe_gtk4", "allbut:rgba_probe_gtk4" })
    {
      SCOPED_TRACE (apps);
      const probe_run run = run_kit (gtk4, *rgba_server,
                                     { { "GTK_PATH", gtk4_path },
                                       { "GTK_RGBA_APPS", apps },
                                       { "GDK_BACKEND", "broadway" },
                                       { "BROADWAY_DISPLAY", broadway.display () } },
                                     {});
      expect_clean_exit (run);
      EXPECT_EQ (run.out, probe_output (gtk4, apps[0] == 'r', "rgba_probe_gtk4"));
    }
}

TEST (module_gtk4_everywhere, changes_nothing_in_a_tool_without_a_display)
{
  g_autoptr (GError) error = nullptr;
  g_autofree gchar *dir = g_dir_make_tmp ("rgba-tool-XXXXXX", &error);
  ASSERT_NE (dir, nullptr) << error->message;
  g_autofree gchar *ui = g_build_filename (dir, "window.ui", nullptr);
  ASSERT_TRUE (g_file_set_contents (ui,
                                    "<interface><object class=\"GtkWindow\"><property "
                                    "name=\"title\">t</property></object></interface>",
                                    -1, &error));

  const std::vector<std::string> tool = { "gtk4-builder-tool", "simplify", ui };
  const env_list no_display = { { "DISPLAY", "" }, { "GTK_A11Y", "none" } };
  const probe_run alone = run_command (*rgba_server, no_display, tool);
  ASSERT_TRUE (alone.exited);
  ASSERT_EQ (alone.exit_status, 0) << alone.err;
  ASSERT_NE (alone.out, "");
  for (const char *apps : { "allbut", "gtk-builder-tool:gtk4-builder-tool" })
    {
      SCOPED_TRACE (apps);
      env_list env = no_display;
      env.emplace_back ("GTK_PATH", gtk4_path);
      env.emplace_back ("GTK_RGBA_APPS", apps);
      const probe_run run = run_command (*rgba_server, env, tool);
      EXPECT_TRUE (run.exited);
      EXPECT_EQ (run.exit_status, 0);
      EXPECT_EQ (run.out, alone.out);
      EXPECT_EQ (run.err, alone.err);
    }
  unlink (ui);
  rmdir (dir);
}

// Debian's packages register a GIO module folder with gio-querymodules,
// which opens each module and asks it for the extension points it
// implements. This one implements none, and GTK 4 still loads it.
TEST (module_gtk4_everywhere, loads_in_a_folder_gio_querymodules_has_listed)
{
  g_autoptr (GError) error = nullptr;
  g_autofree gchar *dir = g_dir_make_tmp ("rgba-gio-XXXXXX", &error);
  ASSERT_NE (dir, nullptr) << error->message;
  g_autofree gchar *modules = g_build_filename (dir, "4.0.0", "immodules", nullptr);
  ASSERT_EQ (g_mkdir_with_parents (modules, 0700), 0);
  g_autofree gchar *copy = g_build_filename (modules, "librgba-colormap.so", nullptr);
  g_autofree gchar *cache = g_build_filename (modules, "giomodule.cache", nullptr);
  g_autoptr (GFile) from = g_file_new_for_path (gtk4.module);
  g_autoptr (GFile) to = g_file_new_for_path (copy);
  ASSERT_TRUE (g_file_copy (from, to, G_FILE_COPY_NONE, nullptr, nullptr, nullptr, &error))
      << error->message;

  const probe_run query = run_command (*rgba_server, {}, { RGBA_GIO_QUERYMODULES, modules });
  EXPECT_TRUE (query.exited);
  EXPECT_EQ (query.exit_status, 0);
  EXPECT_EQ (query.out + query.err, "");

  // A cache that lists other modules, as a folder shared with input methods
  // has, does not keep GTK from loading one it does not list.
  for (const char *listed :
       { static_cast<const char *> (nullptr), "libim-other.so: gtk-im-module\n" })
    {
      SCOPED_TRACE (listed ? listed : "cache as gio-querymodules wrote it");
      if (listed != nullptr)
        {
          ASSERT_TRUE (g_file_set_contents (cache, listed, -1, &error));
        }
      const probe_run run = run_kit (
          gtk4, *rgba_server, { { "GTK_PATH", dir }, { "GTK_RGBA_APPS", "rgba_probe_gtk4" } }, {});
      expect_clean_exit (run);
      EXPECT_EQ (run.out, probe_output (gtk4, true, "rgba_probe_gtk4"));
    }
  for (const char *file : { cache, copy, modules })
    g_remove (file);
  g_autofree gchar *version = g_path_get_dirname (modules);
  g_remove (version);
  g_remove (dir);
}

} // namespace

int
main (int argc, char **argv)
{
  testing::InitGoogleTest (&argc, argv);
  const test_servers servers;
  // Glass needs a compositing manager: picom, as the tests' other screens
  // have it.
  const compositor manager (*rgba_server, RGBA_GTK4_PROBE_PATH);
  return RUN_ALL_TESTS ();
}
