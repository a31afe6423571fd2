// Runs the GTK 3 module inside a real GTK 3 program (rgba_probe_gtk3) on
// private X servers, with and without an RGBA visual; and each toolkit's
// module inside the other toolkit's program, where it must do nothing.

#include "probe_harness.h"

namespace
{

// Build-time paths. The GTK 2 module and probe are used only by the cross-toolkit test.
const char *const module_path = RGBA_GTK3_MODULE_PATH;
const char *const probe_path = RGBA_GTK3_PROBE_PATH;
const char *const gtk2_module_path = RGBA_MODULE_PATH;
const char *const gtk2_probe_path = RGBA_PROBE_PATH;

// State line of a chosen GTK 3 program: every window kind at 32, and the window with its own
// visual keeps it.
const char *const rgba_windows
    = "toplevel=32 popup=32 dialog=32 menu=32 subclass=32 own-visual=kept glass=no\n";
const char *const plain_windows
    = "toplevel=24 popup=24 dialog=24 menu=24 subclass=24 own-visual=kept glass=no\n";
// The GTK 2 probe prints colormap depths instead of window depths.
const char *const gtk2_plain_colormaps = "widget=24 default=24 default-is-rgba=no window=24\n";
const char *const gtk2_rgba_colormaps = "widget=32 default=32 default-is-rgba=yes window=32\n";

probe_run
run_probe (const x_server &server, const env_list &env, const std::vector<std::string> &args)
{
  return run_probe_at (probe_path, server, env, args);
}

// What the probe prints after the module ran once: the notice and RGBA
// windows when @prgname was chosen, plain windows otherwise.
std::string
probe_output (bool selected, const std::string &prgname, const std::string &args = "")
{
  // For example, probe_output(true, "viewer", "one --two 3") is notice("viewer"), then "args=one
  // --two 3\n", then rgba_windows.
  if (selected)
    return notice (prgname) + "args=" + args + "\n" + rgba_windows;
  return "args=" + args + "\n" + plain_windows;
}

enum class loader
{
  // The four ways the module can reach the program: two environment variables, the --gtk-module
  // option, or the program opening it itself.
  gtk_modules,
  gtk3_modules,
  option,
  load, // opened, run and closed again, as the gtk-modules setting does
};

struct selection_case
{
  const char *apps;        // GTK_RGBA_APPS, nullptr when unset
  const char *name;        // --name=NAME, nullptr to keep the file's name
  // An empty notice_name still means chosen, as in the "editor::viewer" case, where the empty
  // entry matches an empty --name.
  const char *notice_name; // the name in the notice, nullptr for no notice
};

std::ostream &
operator<< (std::ostream &os, const selection_case &c)
{
  return os << "GTK_RGBA_APPS=" << (c.apps ? c.apps : "(unset)")
            << " --name=" << (c.name ? c.name : "(none)");
}

// Unset or empty lists choose nothing. "rgba_probe" does not choose rgba_probe_gtk3, since entries
// match whole names only. "allbut:" chooses every program except those listed, including a name
// set by --name.
const selection_case selection_cases[] = {
  { nullptr, nullptr, nullptr },
  { "", nullptr, nullptr },
  { "editor:rgba_probe_gtk3", nullptr, "rgba_probe_gtk3" },
  { "editor:viewer", "viewer", "viewer" },
  { "editor::viewer", "", "" },
  { "editor:viewer", nullptr, nullptr },
  { "rgba_probe", nullptr, nullptr },
  { "allbut:editor", nullptr, "rgba_probe_gtk3" },
  { "allbut:editor:rgba_probe_gtk3", nullptr, nullptr },
  { "allbut:editor", "editor", nullptr },
};

// Combine gives 4 loaders × 10 selection cases, 40 runs of the one test body.
class module_gtk3_test : public testing::TestWithParam<std::tuple<loader, selection_case>>
{
};

TEST_P (module_gtk3_test, gives_rgba_only_to_chosen_programs)
{
  const auto &[how, c] = GetParam ();

  env_list env;
  std::vector<std::string> args;
  switch (how)
    {
    case loader::gtk_modules:
      env.emplace_back ("GTK_MODULES", module_path);
      break;
    case loader::gtk3_modules:
      env.emplace_back ("GTK3_MODULES", module_path);
      break;
    case loader::option:
      args.push_back (std::string ("--gtk-module=") + module_path);
      break;
    // Nothing goes into env here. The --load argument is added below, after any --name.
    case loader::load:
      break;
    }
  if (c.apps != nullptr)
    env.emplace_back ("GTK_RGBA_APPS", c.apps);
  if (c.name != nullptr)
    args.push_back (std::string ("--name=") + c.name);
  // The probe's windows exist, unrealized, before a module it loads runs.
  if (how == loader::load)
    args.push_back (std::string ("--load=") + module_path);
  // Arguments that are not GTK's must reach the program untouched.
  args.insert (args.end (), { "one", "--two", "3" });

  // Run on rgba_server, since without a 32-bit visual every case would print 24 whatever was
  // chosen.
  const probe_run run = run_probe (*rgba_server, env, args);

  expect_clean_exit (run);
  const bool selected = c.notice_name != nullptr;
  EXPECT_EQ (run.out, probe_output (selected, selected ? c.notice_name : "", "one --two 3"));
}

INSTANTIATE_TEST_SUITE_P (cases, module_gtk3_test,
                          testing::Combine (testing::Values (loader::gtk_modules,
                                                             loader::gtk3_modules, loader::option,
                                                             loader::load),
                                            testing::ValuesIn (selection_cases)));

// Neither screen offers a 32-bit visual. plain_server lacks Composite, and XLIB_SKIP_ARGB_VISUALS
// hides the visual on rgba_server. The program is chosen, so the notice is printed, yet the
// windows stay at 24.
TEST (module_gtk3_without_rgba_visual, prints_the_notice_and_keeps_the_visuals)
{
  struct
  {
    const x_server *server;
    env_list env;
  } screens[] = {
    { plain_server, { { "GTK_MODULES", module_path }, { "GTK_RGBA_APPS", "rgba_probe_gtk3" } } },
    { rgba_server,
      { { "GTK_MODULES", module_path },
        { "GTK_RGBA_APPS", "rgba_probe_gtk3" },
        { "XLIB_SKIP_ARGB_VISUALS", "1" } } },
  };
  for (const auto &screen : screens)
    {
      const probe_run run = run_probe (*screen.server, screen.env, {});
      expect_clean_exit (run);
      EXPECT_EQ (run.out, notice ("rgba_probe_gtk3") + probe_output (false, ""));
    }
}

TEST (module_gtk3_entry, names_an_absent_program_null)
{
  // With no program name set, the bare "allbut" list chooses the program, and the notice names it
  // "(null)".
  const probe_run run = run_probe (*rgba_server, { { "GTK_RGBA_APPS", "allbut" } },
                                   { "--no-prgname", std::string ("--load=") + module_path });
  expect_clean_exit (run);
  EXPECT_EQ (run.out, probe_output (true, "(null)"));
}

TEST (module_gtk3_entry, prints_the_notice_on_each_call_and_hooks_once)
{
  // A second hook on the same class handler would be a critical.
  const probe_run run = run_probe (
      *rgba_server, { { "GTK_MODULES", module_path }, { "GTK_RGBA_APPS", "rgba_probe_gtk3" } },
      { std::string ("--load=") + module_path });
  expect_clean_exit (run);
  // The module runs twice, from GTK_MODULES and from --load, so two notices are expected. With
  // fatal criticals, a second hook would abort the probe.
  EXPECT_EQ (run.out, notice ("rgba_probe_gtk3") + probe_output (true, "rgba_probe_gtk3"));
}

TEST (module_gtk3_input, decides_right_on_any_bytes)
{
  struct
  {
    std::string prgname;
    std::string apps;
    bool selected;
  } cases[] = {
    { "rgba_probe_gtk3", longest_list ("", "rgba_probe_gtk3"), true },
    { "rgba_probe_gtk3", longest_list ("allbut:", "rgba_probe_gtk3"), false },
    { "\xff\xfe\xc3(", "editor:\xff\xfe\xc3(", true },
    { "\xff\xfe\xc3(", "editor:\xff\xfe", false },
    { " spaced name ", "editor: spaced name ", true },
    { "tab\tbell\a", "allbut:tab\tbell\a", false },
    { "line\nbreak", "line\nbreak", true },
  };

  g_autoptr (GError) error = nullptr;
  g_autofree gchar *dir = g_dir_make_tmp ("rgba-names-XXXXXX", &error);
  ASSERT_NE (dir, nullptr) << error->message;

  for (const auto &c : cases)
    {
      g_autofree gchar *escaped = g_strescape (c.prgname.c_str (), "");
      SCOPED_TRACE (testing::Message ()
                    << "prgname \"" << escaped << "\", list of " << c.apps.size () << " bytes");
      g_autofree gchar *link = g_build_filename (dir, c.prgname.c_str (), nullptr);
      // ASSERT_EQ returns from the test on failure, which leaves the directory behind.
      ASSERT_EQ (symlink (probe_path, link), 0);

      const probe_run run = run_command (
          *rgba_server, { { "GTK_MODULES", module_path }, { "GTK_RGBA_APPS", c.apps } }, { link });
      // Unlinked before any check, so the next case can reuse the directory and rmdir finds it
      // empty.
      unlink (link);

      expect_clean_exit (run);
      EXPECT_EQ (run.out, probe_output (c.selected, c.prgname));
    }
  rmdir (dir);
}

// GTK's own words when it refuses a module of the other toolkit.
bool
refused_by_gtk (const std::string &err)
{
  // Both phrases are required, so an unrelated error on stderr is not taken for a refusal.
  return err.find ("GTK+ 2.x symbols detected") != std::string::npos
         && err.find ("Failed to load module") != std::string::npos;
}

TEST (modules_across_toolkits, do_nothing_in_the_other_toolkit)
{
  const std::string gtk3_module = module_path, gtk2_module = gtk2_module_path;
  struct
  {
    const char *probe;
    const char *apps; // chooses the probe
    env_list env;
    std::vector<std::string> args;
    bool refused; // GTK says it will not load the module; else stderr is empty
    std::string out;
  } cases[] = {
    // The GTK 3 module in a GTK 2 program: GTK 2 refuses it by every
    // variable and option; opened by the program itself, it must notice.
    { gtk2_probe_path, "rgba_probe", { { "GTK_MODULES", gtk3_module } }, {}, true, "" },
    { gtk2_probe_path, "rgba_probe", { { "GTK2_MODULES", gtk3_module } }, {}, true, "" },
    { gtk2_probe_path, "rgba_probe", {}, { "--gtk-module=" + gtk3_module }, true, "" },
    { gtk2_probe_path, "rgba_probe", {}, { "--load=" + gtk3_module }, false, "" },
    // GTK 2 does not read GTK3_MODULES at all.
    { gtk2_probe_path, "rgba_probe", { { "GTK3_MODULES", gtk3_module } }, {}, false, "" },
    // The GTK 2 module in a GTK 3 program, the same way.
    { probe_path, "rgba_probe_gtk3", { { "GTK_MODULES", gtk2_module } }, {}, true, "" },
    { probe_path, "rgba_probe_gtk3", { { "GTK3_MODULES", gtk2_module } }, {}, true, "" },
    { probe_path, "rgba_probe_gtk3", {}, { "--gtk-module=" + gtk2_module }, true, "" },
    { probe_path, "rgba_probe_gtk3", {}, { "--load=" + gtk2_module }, false, "" },
    { probe_path, "rgba_probe_gtk3", { { "GTK2_MODULES", gtk2_module } }, {}, false, "" },
    // Both listed, either order: each toolkit runs its own.
    { gtk2_probe_path,
      "rgba_probe",
      { { "GTK_MODULES", gtk3_module + ":" + gtk2_module } },
      {},
      true,
      notice ("rgba_probe") },
    { gtk2_probe_path,
      "rgba_probe",
      { { "GTK_MODULES", gtk2_module + ":" + gtk3_module } },
      {},
      true,
      notice ("rgba_probe") },
    { probe_path,
      "rgba_probe_gtk3",
      { { "GTK_MODULES", gtk3_module + ":" + gtk2_module } },
      {},
      true,
      notice ("rgba_probe_gtk3") },
    { probe_path,
      "rgba_probe_gtk3",
      { { "GTK_MODULES", gtk2_module + ":" + gtk3_module } },
      {},
      true,
      notice ("rgba_probe_gtk3") },
  };
  for (auto &c : cases)
    {
      // Compares pointers. This works because each case stores one of the two constants
      // themselves.
      const bool gtk2 = c.probe == gtk2_probe_path;
      std::string env_text;
      for (const auto &[name, value] : c.env)
        env_text += std::string (name) + "=" + value + " ";
      SCOPED_TRACE (testing::Message ()
                    << c.probe << " " << env_text << (c.args.empty () ? "" : c.args[0]));
      // GTK_RGBA_APPS is added after the trace, so the trace shows only what sets each case apart.
      c.env.emplace_back ("GTK_RGBA_APPS", c.apps);

      const probe_run run = run_probe_at (c.probe, *rgba_server, c.env, c.args);

      EXPECT_TRUE (run.exited);
      EXPECT_EQ (run.exit_status, 0);
      if (c.refused)
        EXPECT_TRUE (refused_by_gtk (run.err)) << run.err;
      else
        EXPECT_EQ (run.err, "");
      // A case is chosen when it expects a notice. The rest of the output is an empty args line
      // and then the GTK 2 colormaps or the GTK 3 windows, RGBA or plain.
      const bool chosen = !c.out.empty ();
      EXPECT_EQ (run.out, c.out + "args=\n"
                              + (gtk2 ? (chosen ? gtk2_rgba_colormaps : gtk2_plain_colormaps)
                                      : (chosen ? rgba_windows : plain_windows)));
    }
}

TEST (module_gtk3_under_memcheck, leaves_no_errors_or_leaks_of_its_own)
{
  // One list chooses the probe and one does not, covering both paths through the module.
  for (const char *apps : { "rgba_probe_gtk3", "editor:viewer" })
    {
      SCOPED_TRACE (apps);
      const probe_run run = run_command (
          *rgba_server, { { "GTK_MODULES", module_path }, { "GTK_RGBA_APPS", apps } },
          { "valgrind", "--tool=memcheck", "--leak-check=full", "--show-leak-kinds=definite",
            "--num-callers=50", probe_path });
      EXPECT_TRUE (run.exited);
      EXPECT_EQ (run.exit_status, 0);
      // This checks that valgrind itself ran and finished its summary. Without that, an empty
      // report list would prove nothing.
      EXPECT_NE (run.err.find ("ERROR SUMMARY"), std::string::npos) << run.err;
      EXPECT_EQ (run.out,
                 probe_output (g_strcmp0 (apps, "rgba_probe_gtk3") == 0, "rgba_probe_gtk3"));
      // Only reports whose stacks name the modules or engine fail the test. Errors inside GTK or
      // other libraries are ignored.
      for (const std::string &report : memcheck_reports_on_module (run.err))
        ADD_FAILURE () << report;
    }
}

} // namespace

int
main (int argc, char **argv)
{
  testing::InitGoogleTest (&argc, argv);
  // The same servers test_servers would start, created after gtest has taken its own arguments and
  // deleted in reverse order once all tests have run.
  rgba_server = new x_server ({});
  plain_server = new x_server ({ "-extension", "Composite" });
  const int status = RUN_ALL_TESTS ();
  delete plain_server;
  delete rgba_server;
  return status;
}
