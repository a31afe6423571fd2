/*
 * Starts private Xvfb servers and picom as child processes, and runs probe programs against them
 * with a scrubbed environment, gathering stdout, stderr and exit status into a probe_run. x_server
 * learns its display from a number Xvfb writes on a pipe given to it as fd 3. start_command and
 * run_command point each child at that display and add the caller's variables. The expected-output
 * helpers read files under RGBA_EXPECTED_DIR and cut them into the pieces tests compare against.
 * rgba_server and plain_server are set by test_servers or by a test's main, and must exist before
 * any test runs a probe.
 */
#include "probe_harness.h"

#include <glib-unix.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace
{

// Copies exactly size bytes instead of stopping at a NUL, so probe output with embedded zero bytes
// is compared whole.
std::string
bytes_to_string (GBytes *bytes)
{
  gsize size;
  const char *data = static_cast<const char *> (g_bytes_get_data (bytes, &size));
  return std::string (data != nullptr ? data : "", size);
}

} // namespace

x_server *rgba_server;
x_server *plain_server;

void
end_process (GSubprocess *process)
{
  // The process is waited for after the signal, so it is reaped before the last reference is
  // dropped.
  g_subprocess_send_signal (process, SIGTERM);
  g_subprocess_wait (process, nullptr, nullptr);
  g_object_unref (process);
}

// Both pipe ends are close-on-exec; only the write end is passed on, as fd 3, to match "-displayfd
// 3". Caller options follow the fixed arguments.
x_server::x_server (const std::vector<const char *> &options)
{
  int fds[2];
  g_autoptr (GError) error = nullptr;
  if (!g_unix_open_pipe (fds, FD_CLOEXEC, &error))
    g_error ("pipe: %s", error->message);

  std::vector<const char *> argv = { "Xvfb", "-displayfd", "3", "-nolisten", "tcp" };
  argv.insert (argv.end (), options.begin (), options.end ());
  argv.push_back (nullptr);

  g_autoptr (GSubprocessLauncher) launcher = g_subprocess_launcher_new (
      GSubprocessFlags (G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  // The launcher now owns fds[1] and maps it to fd 3 in the child.
  g_subprocess_launcher_take_fd (launcher, fds[1], 3);
  process_ = g_subprocess_launcher_spawnv (launcher, argv.data (), &error);
  if (process_ == nullptr)
    g_error ("cannot start Xvfb (apt-get install xvfb): %s", error->message);
  g_clear_object (&launcher); // closes our copy of the write end

  // Xvfb writes the display number once it accepts connections.
  char c;
  std::string number;
  // Reads one byte at a time up to the newline. If Xvfb exits first, read returns 0 because no
  // write end is left open, and the loop ends with whatever was read. For example, "99\n" gives
  // display ":99".
  while (read (fds[0], &c, 1) == 1 && c != '\n')
    number += c;
  close (fds[0]);
  if (number.empty ())
    g_error ("Xvfb exited without taking a display");
  display_ = ":" + number;
}

GSubprocess *
start_command (const x_server &server, const env_list &env, const std::vector<std::string> &command)
{
  // Removes module lists, the app list, debug flags and Wayland or backend choices inherited from
  // the test runner, so only what this function and @env set can affect the probe. @env is applied
  // last and can override DISPLAY and G_DEBUG.
  gchar **envp = g_get_environ ();
  for (const char *name :
       { "GTK_MODULES", "GTK2_MODULES", "GTK3_MODULES", "GTK_RGBA_APPS", "GTK_PATH",
         "XLIB_SKIP_ARGB_VISUALS", "G_DEBUG", "WAYLAND_DISPLAY", "GDK_BACKEND" })
    envp = g_environ_unsetenv (envp, name);
  envp = g_environ_setenv (envp, "DISPLAY", server.display ().c_str (), TRUE);
  envp = g_environ_setenv (envp, "G_DEBUG", "fatal-criticals", TRUE);
  for (const auto &[name, value] : env)
    envp = g_environ_setenv (envp, name, value.c_str (), TRUE);

  // These pointers borrow from the strings in @command, which outlive the spawn below.
  std::vector<const char *> argv;
  for (const std::string &arg : command)
    argv.push_back (arg.c_str ());
  argv.push_back (nullptr);

  g_autoptr (GSubprocessLauncher) launcher = g_subprocess_launcher_new (
      GSubprocessFlags (G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
  g_subprocess_launcher_set_environ (launcher, envp);
  // The launcher keeps its own copy of the environment, so the array is freed here.
  g_strfreev (envp);

  g_autoptr (GError) error = nullptr;
  GSubprocess *process = g_subprocess_launcher_spawnv (launcher, argv.data (), &error);
  if (process == nullptr)
    g_error ("cannot run %s: %s", argv[0], error->message);
  // The caller owns the process and must drain its piped output.
  return process;
}

probe_run
run_command (const x_server &server, const env_list &env, const std::vector<std::string> &command)
{
  g_autoptr (GSubprocess) process = start_command (server, env, command);
  g_autoptr (GError) error = nullptr;
  g_autoptr (GBytes) out = nullptr;
  g_autoptr (GBytes) err = nullptr;
  // communicate reads both pipes to EOF and then waits, so a child that fills one pipe cannot
  // block while the other pipe is being read.
  if (!g_subprocess_communicate (process, nullptr, nullptr, &out, &err, &error))
    g_error ("cannot run %s: %s", command[0].c_str (), error->message);

  probe_run run;
  run.out = bytes_to_string (out);
  run.err = bytes_to_string (err);
  run.exited = g_subprocess_get_if_exited (process);
  // exit_status stays -1 when the child was ended by a signal, for example an abort from a fatal
  // critical.
  if (run.exited)
    run.exit_status = g_subprocess_get_exit_status (process);
  return run;
}

probe_run
run_probe_at (const char *probe, const x_server &server, const env_list &env,
              const std::vector<std::string> &args)
{
  std::vector<std::string> command = { probe };
  command.insert (command.end (), args.begin (), args.end ());
  return run_command (server, env, command);
}

void
expect_clean_exit (const probe_run &run)
{
  EXPECT_TRUE (run.exited);
  EXPECT_EQ (run.exit_status, 0);
  // Any warning the probe prints fails this, even when it exits with 0.
  EXPECT_EQ (run.err, "");
}

std::string
expected_output (const std::string &probe, const std::string &state)
{
  // For example, probe "rgba_probe_gtk2" and state "chosen" read
  // RGBA_EXPECTED_DIR/rgba_probe_gtk2.chosen. A missing file aborts the whole test program through
  // g_error.
  const std::string path = std::string (RGBA_EXPECTED_DIR) + "/" + probe + "." + state;
  g_autofree gchar *text = nullptr;
  g_autoptr (GError) error = nullptr;
  if (!g_file_get_contents (path.c_str (), &text, nullptr, &error))
    g_error ("%s", error->message);
  return text;
}

std::string
expected_state (const std::string &probe, const std::string &state)
{
  const std::string output = expected_output (probe, state);
  const std::size_t args = output.find ("args=");
  // Everything after the newline that ends the "args=" line. If "args=" is absent, both finds give
  // npos, and npos + 1 wraps to 0, so the whole output is returned.
  return output.substr (output.find ('\n', args) + 1);
}

std::string
notice (const std::string &prgname)
{
  const std::string probe = "rgba_probe_gtk2", chosen = expected_output (probe, "chosen");
  // The notice is everything before "args=" in the GTK 2 probe's chosen output. Its first
  // occurrence of the probe's name is replaced by @prgname.
  const std::string line = chosen.substr (0, chosen.find ("args="));
  const std::size_t name = line.find (probe);
  return line.substr (0, name) + prgname + line.substr (name + probe.size ());
}

std::string
longest_list (const std::string &first, const std::string &last)
{
  // sizeof counts the NUL, so room is 131072 - 15 - last.size(). Each "app%05d:" entry adds 9
  // bytes, and the loop stops once value.size() + 10 >= room. The full NAME=value string with its
  // NUL therefore ends between 131062 and 131070 bytes. With last "rgba_probe_gtk3", room is
  // 131042.
  const std::size_t room = 128 * 1024 - sizeof "GTK_RGBA_APPS=" - last.size ();
  std::string value = first;
  char entry[16];
  for (int i = 0; value.size () + 10 < room; i++)
    {
      std::snprintf (entry, sizeof entry, "app%05d:", i);
      value += entry;
    }
  return value + last;
}

std::vector<std::string>
memcheck_reports_on_module (const std::string &log)
{
  std::vector<std::string> reports;
  // Only lines up to the last prefix-only line are grouped into reports. Text after it is never
  // checked.
  g_auto (GStrv) lines = g_strsplit (log.c_str (), "\n", -1);
  std::string report;
  for (gchar **line = lines; *line != nullptr; line++)
    {
      // A report ends at a line that holds nothing but valgrind's prefix.
      const bool blank = g_regex_match_simple ("^==\\d+==\\s*$", *line, GRegexCompileFlags (0),
                                               GRegexMatchFlags (0));
      if (!blank)
        {
          report += *line;
          report += '\n';
          continue;
        }
      // A report is kept if any of these names of the modules' or engine's files and libraries
      // occurs in it. The report is cleared whether it was kept or not.
      for (const char *needle :
           { "librgba-colormap", "gtk2_module.cpp", "gtk3_module.cpp", "gtk4_module.cpp",
             "rgba_apps_selects", "program.cpp", "librgba-glass", "rgba_glass_engine.cpp",
             "blur_x11.cpp", "blur_gdk.cpp", "blur_gtk.cpp", "blur_gtk3.cpp", "blur_gtk4.cpp",
             "blur_wayland.cpp", "glass_views.cpp" })
        if (report.find (needle) != std::string::npos)
          {
            reports.push_back (report);
            break;
          }
      report.clear ();
    }
  return reports;
}

compositor::compositor (const x_server &server, const char *gtk4_probe)
{
  // picom runs with an empty config and the xrender backend, and only DISPLAY changed from the
  // test runner's environment.
  gchar **envp = g_environ_setenv (g_get_environ (), "DISPLAY", server.display ().c_str (), TRUE);
  g_autoptr (GSubprocessLauncher) launcher = g_subprocess_launcher_new (
      GSubprocessFlags (G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  g_subprocess_launcher_set_environ (launcher, envp);
  g_strfreev (envp);
  g_autoptr (GError) error = nullptr;
  process_ = g_subprocess_launcher_spawn (launcher, &error, "picom", "--config", "/dev/null",
                                          "--backend", "xrender", nullptr);
  if (process_ == nullptr)
    g_error ("cannot start picom (apt-get install picom): %s", error->message);
  // The constructor returns only after the GTK 4 probe reports composited=yes. Otherwise g_error
  // aborts, so a test never runs against a display that is not yet composited.
  const probe_run run
      = run_command (server, { { "GTK_A11Y", "none" } }, { gtk4_probe, "--wait-composited" });
  if (run.out.find ("composited=yes") == std::string::npos)
    g_error ("picom did not start compositing on %s: %s", server.display ().c_str (),
             run.out.c_str ());
}

test_servers::test_servers ()
{
  // Xvfb's "-extension Composite" turns the extension off. The destructor deletes the servers in
  // reverse order.
  rgba_server = new x_server ({});
  plain_server = new x_server ({ "-extension", "Composite" });
}

test_servers::~test_servers ()
{
  delete plain_server;
  delete rgba_server;
}
