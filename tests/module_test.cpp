// Runs the module inside a real GTK 2 program (rgba_probe) on private X
// servers: one that offers a 32-bit RGBA visual, as Xvfb does by default,
// and one started without the Composite extension, which offers none.

#include "probe_harness.h"

namespace
{

const char *const module_path = RGBA_MODULE_PATH;
const char *const probe_path = RGBA_PROBE_PATH;

// The colormap depths the probe reports: only a switched program gets 32-bit colormaps with the
// default marked RGBA, and any other keeps 24.
const char *const rgba_colormaps = "widget=32 default=32 default-is-rgba=yes window=32\n";
const char *const plain_colormaps = "widget=24 default=24 default-is-rgba=no window=24\n";

probe_run
run_probe (const x_server &server, const env_list &env, const std::vector<std::string> &args)
{
  return run_probe_at (probe_path, server, env, args);
}

// What the probe prints after the module ran once: the notice and the RGBA
// colormaps when @prgname was selected, the plain colormaps otherwise.
std::string
probe_output (bool selected, const std::string &prgname, const std::string &args = "")
{
  // The notice comes before the probe's own lines, so probe_output (true, "viewer", "a") gives
  // notice ("viewer") + "args=a\n" + rgba_colormaps; when not selected, @prgname is ignored.
  if (selected)
    return notice (prgname) + "args=" + args + "\n" + rgba_colormaps;
  return "args=" + args + "\n" + plain_colormaps;
}

// How GTK is told to load the module.
enum class loader
{
  gtk_modules,
  gtk2_modules,
  option,
};

struct selection_case
{
  const char *apps;        // GTK_RGBA_APPS, nullptr when unset
  const char *name;        // --name=NAME, nullptr to keep the file's name
  const char *notice_name; // the name in the notice, nullptr for no notice
};

// Lets googletest print a failing case's selection in readable form instead of raw bytes.
std::ostream &
operator<< (std::ostream &os, const selection_case &c)
{
  return os << "GTK_RGBA_APPS=" << (c.apps ? c.apps : "(unset)")
            << " --name=" << (c.name ? c.name : "(none)");
}

// The list is colon-separated and matched against the program name, whole and exact:
// "editor::viewer" selects the empty name given by --name=, and "allbut:" selects every name
// except those listed, so "allbut:editor" with --name=editor selects nothing.
const selection_case selection_cases[] = {
  { nullptr, nullptr, nullptr },
  { "", nullptr, nullptr },
  { "editor:rgba_probe", nullptr, "rgba_probe" },
  { "editor:viewer", "viewer", "viewer" },
  { "editor::viewer", "", "" },
  { "editor:viewer", nullptr, nullptr },
  { "allbut:editor", nullptr, "rgba_probe" },
  { "allbut:editor:rgba_probe", nullptr, nullptr },
  { "allbut:editor", "editor", nullptr },
};

class module_test : public testing::TestWithParam<std::tuple<loader, selection_case>>
{
};

TEST_P (module_test, switches_only_selected_programs)
{
  const auto &[how, c] = GetParam ();

  env_list env;
  std::vector<std::string> args;
  // Each of the three loaders is tried with every selection case, so 27 runs in all.
  switch (how)
    {
    case loader::gtk_modules:
      env.emplace_back ("GTK_MODULES", module_path);
      break;
    case loader::gtk2_modules:
      env.emplace_back ("GTK2_MODULES", module_path);
      break;
    case loader::option:
      args.push_back (std::string ("--gtk-module=") + module_path);
      break;
    }
  if (c.apps != nullptr)
    env.emplace_back ("GTK_RGBA_APPS", c.apps);
  if (c.name != nullptr)
    args.push_back (std::string ("--name=") + c.name);
  // Arguments that are not GTK's must reach the program untouched.
  args.insert (args.end (), { "one", "--two", "3" });

  const probe_run run = run_probe (*rgba_server, env, args);

  expect_clean_exit (run);
  // When not selected, the name passed is "", which probe_output ignores.
  const bool selected = c.notice_name != nullptr;
  EXPECT_EQ (run.out, probe_output (selected, selected ? c.notice_name : "", "one --two 3"));
}

// Combine takes the cross product of loaders and selection cases.
INSTANTIATE_TEST_SUITE_P (cases, module_test,
                          testing::Combine (testing::Values (loader::gtk_modules,
                                                             loader::gtk2_modules, loader::option),
                                            testing::ValuesIn (selection_cases)));

// One server lacks Composite and so offers no 32-bit visual; on the other, XLIB_SKIP_ARGB_VISUALS
// hides the visual it has. The program is still chosen, so the notice is expected, but the
// colormaps stay 24-bit.
TEST (module_without_rgba_visual, prints_the_notice_and_keeps_the_colormaps)
{
  struct
  {
    const x_server *server;
    env_list env;
  } screens[] = {
    { plain_server, { { "GTK_MODULES", module_path }, { "GTK_RGBA_APPS", "rgba_probe" } } },
    { rgba_server,
      { { "GTK_MODULES", module_path },
        { "GTK_RGBA_APPS", "rgba_probe" },
        { "XLIB_SKIP_ARGB_VISUALS", "1" } } },
  };
  for (const auto &screen : screens)
    {
      const probe_run run = run_probe (*screen.server, screen.env, {});
      expect_clean_exit (run);
      EXPECT_EQ (run.out, notice ("rgba_probe") + probe_output (false, ""));
    }
}

// With "allbut" and nothing after it, no name is excluded, so even a program with no name is
// selected and the notice shows "(null)".
TEST (module_entry, names_an_absent_program_null)
{
  // Only exclusion mode lets a program without a name through.
  const probe_run run = run_probe (*rgba_server, { { "GTK_RGBA_APPS", "allbut" } },
                                   { "--no-prgname", std::string ("--load=") + module_path });
  expect_clean_exit (run);
  EXPECT_EQ (run.out, probe_output (true, "(null)"));
}

// The module is loaded twice, by GTK_MODULES and by --load, so two notices are expected before the
// single set of colormap lines.
TEST (module_entry, repeats_everything_on_each_call)
{
  const probe_run run = run_probe (
      *rgba_server, { { "GTK_MODULES", module_path }, { "GTK_RGBA_APPS", "rgba_probe" } },
      { std::string ("--load=") + module_path });
  expect_clean_exit (run);
  EXPECT_EQ (run.out, notice ("rgba_probe") + probe_output (true, "rgba_probe"));
}

// Names are compared byte for byte: spaces, control characters, a newline and bytes outside ASCII
// all count, and a list entry that is only a prefix of the name does not select it.
TEST (module_input, decides_right_on_any_bytes)
{
  struct
  {
    std::string prgname;
    std::string apps;
    bool selected;
  } cases[] = {
    { "rgba_probe", longest_list ("", "rgba_probe"), true },
    { "rgba_probe", longest_list ("allbut:", "rgba_probe"), false },
    { "rgba_probe", longest_list ("allbut:", "rgba_probe_"), true },
    { "\xff\xfe\xc3(", "editor:\xff\xfe\xc3(", true },
    { "\xff\xfe\xc3(", "editor:\xff\xfe", false },
    { " spaced name ", "editor: spaced name ", true },
    { " spaced name ", "editor:spaced name", false },
    { "tab\tbell\a", "allbut:tab\tbell\a", false },
    { "esc\x1b[31m", "allbut:editor", true },
    { "line\nbreak", "line\nbreak", true },
  };

  // GTK names a program after the file it was started as, so each name is
  // a link to the probe.
  g_autoptr (GError) error = nullptr;
  g_autofree gchar *dir = g_dir_make_tmp ("rgba-names-XXXXXX", &error);
  ASSERT_NE (dir, nullptr) << error->message;

  for (const auto &c : cases)
    {
      // Escaping keeps control characters out of the trace message.
      g_autofree gchar *escaped = g_strescape (c.prgname.c_str (), "");
      SCOPED_TRACE (testing::Message ()
                    << "prgname \"" << escaped << "\", list of " << c.apps.size () << " bytes");
      g_autofree gchar *link = g_build_filename (dir, c.prgname.c_str (), nullptr);
      // The program takes its name from the link, so a name that cannot be made into a file stops
      // the test here.
      ASSERT_EQ (symlink (probe_path, link), 0);

      const probe_run run = run_command (
          *rgba_server, { { "GTK_MODULES", module_path }, { "GTK_RGBA_APPS", c.apps } }, { link });
      // Removed right after the run, because rmdir at the end only removes an empty folder.
      unlink (link);

      expect_clean_exit (run);
      EXPECT_EQ (run.out, probe_output (c.selected, c.prgname));
    }
  rmdir (dir);
}

TEST (module_under_memcheck, leaves_no_errors_or_leaks_of_its_own)
{
  for (const char *apps : { "rgba_probe", "editor:viewer" })
    {
      SCOPED_TRACE (apps);
      const probe_run run = run_command (
          *rgba_server, { { "GTK_MODULES", module_path }, { "GTK_RGBA_APPS", apps } },
          { "valgrind", "--tool=memcheck", "--leak-check=full", "--show-leak-kinds=definite",
            "--num-callers=50", probe_path });
      EXPECT_TRUE (run.exited);
      EXPECT_EQ (run.exit_status, 0);
      // The summary line shows that valgrind really ran the probe.
      EXPECT_NE (run.err.find ("ERROR SUMMARY"), std::string::npos) << run.err;
      // Only the list "rgba_probe" selects the probe; "editor:viewer" leaves it unswitched.
      EXPECT_EQ (run.out, probe_output (g_strcmp0 (apps, "rgba_probe") == 0, "rgba_probe"));
      // Each memcheck report that concerns the module becomes a separate failure.
      for (const std::string &report : memcheck_reports_on_module (run.err))
        ADD_FAILURE () << report;
    }
}

} // namespace

int
main (int argc, char **argv)
{
  testing::InitGoogleTest (&argc, argv);
  // The servers are made after googletest has taken its own flags and before any test dereferences
  // them.
  rgba_server = new x_server ({});
  // Without Composite the server offers no 32-bit RGBA visual.
  plain_server = new x_server ({ "-extension", "Composite" });
  const int status = RUN_ALL_TESTS ();
  // Deleted only after every test has finished with them.
  delete plain_server;
  delete rgba_server;
  return status;
}
