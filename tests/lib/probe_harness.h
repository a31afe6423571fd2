// What the module tests share: private X servers and a compositing
// manager, running a probe on one with a clean environment, and what the
// probes print, from tests/lib/expected.
#ifndef PROBE_HARNESS_H
#define PROBE_HARNESS_H

#include <gio/gio.h>

#include <string>
#include <utility>
#include <vector>

// Ends a process the tests started, and lets go of it.
void end_process (GSubprocess *process);

// A private Xvfb on a display it picks itself, for the life of the object.
class x_server
{
public:
  explicit x_server (const std::vector<const char *> &options);
  ~x_server () { end_process (process_); }

  x_server (const x_server &) = delete;
  x_server &operator= (const x_server &) = delete;

  const std::string &display () const { return display_; }

private:
  GSubprocess *process_ = nullptr;
  std::string display_;
};

struct probe_run
{
  std::string out;
  std::string err;
  bool exited = false;
  int exit_status = -1;
};

using env_list = std::vector<std::pair<const char *, std::string>>;

// Starts @command (the probe, or a wrapper around it) with a clean
// environment plus @env, under fatal criticals so that any GTK critical
// ends it, with pipes for its output.
GSubprocess *start_command (const x_server &server, const env_list &env,
                            const std::vector<std::string> &command);

// Runs @command as start_command starts it, to its end.
probe_run run_command (const x_server &server, const env_list &env,
                       const std::vector<std::string> &command);

probe_run run_probe_at (const char *probe, const x_server &server, const env_list &env,
                        const std::vector<std::string> &args);

void expect_clean_exit (const probe_run &run);

// What @probe prints in @state (a file of tests/lib/expected: chosen,
// left-out, ...), all of it: the notice when chosen, its arguments' line,
// and its state line.
std::string expected_output (const std::string &probe, const std::string &state);

// The state line alone of expected_output, ending in a newline.
std::string expected_state (const std::string &probe, const std::string &state);

// The module's notice, for a program called @prgname: as the chosen GTK 2
// probe prints it, for its name.
std::string notice (const std::string &prgname);

// The longest list one environment string holds on Linux (128 KiB with the
// "NAME=" and the NUL), of numbered entries, with @last as the final entry.
std::string longest_list (const std::string &first, const std::string &last);

// Valgrind's reports of errors and of definitely lost blocks whose stacks
// pass through the modules or the engine.
std::vector<std::string> memcheck_reports_on_module (const std::string &log);

// picom on @server for the life of the object, once @gtk4_probe, a GTK 4
// program that waits for it, sees the display composited.
class compositor
{
public:
  compositor (const x_server &server, const char *gtk4_probe);
  ~compositor () { end_process (process_); }

  compositor (const compositor &) = delete;
  compositor &operator= (const compositor &) = delete;

private:
  GSubprocess *process_ = nullptr;
};

// The tests' X servers, which test_servers starts: one that offers a
// 32-bit RGBA visual, as Xvfb does by default, and one started without the
// Composite extension, which offers none.
extern x_server *rgba_server;
extern x_server *plain_server;

// rgba_server and plain_server, for the life of the object (a test
// program's main).
class test_servers
{
public:
  test_servers ();
  ~test_servers ();

  test_servers (const test_servers &) = delete;
  test_servers &operator= (const test_servers &) = delete;
};

#endif /* PROBE_HARNESS_H */
