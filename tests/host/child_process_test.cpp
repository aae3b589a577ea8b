// A test that is killed (CTest's timeout, a crash) takes the programs it
// started with it, however it started them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "tests/host/vantor_process.h"

namespace vantor::hosttest {
namespace {

using namespace std::chrono_literals;

TEST(TestChildren, EndWhenTheTestIsKilled) {
  // Orphans come to this process instead of init, so it sees them end.
  // qemu's user-mode emulation does not pass this request on (EINVAL).
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    ASSERT_EQ(errno, EINVAL) << strerror(errno);
    GTEST_SKIP() << "this kernel or emulator takes no child subreaper: orphans can't be seen to end";
  }
  PtyPeer keyboard(PtyPeer::kTerminal);
  StartOptions session, terminal, stderr_terminal, nobody;
  session.new_session = true;
  terminal.terminal = keyboard.device();
  stderr_terminal.stderr_terminal = true;
  nobody.as_nobody = true;
  struct Case {
    const char* name;
    StartOptions options;
  } cases[] = {
      {"its own process group", {}},
      {"a session of its own", session},
      {"a terminal of its own", terminal},
      {"standard error a terminal", stderr_terminal},
      {"as another user", nobody},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.options.as_nobody && geteuid() != 0) continue;  // only root becomes another user
    c.options.machine_program = true;
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    // The test that is killed: it starts a program as the tests do, and
    // says its pid once the program runs.
    pid_t test = fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
      close(report[0]);
      try {
        VantorProcess program("/bin/sleep", {"600"}, {}, c.options);
        pid_t pid = program.pid();
        const std::string comm = "/proc/" + std::to_string(pid) + "/comm";
        for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
          std::ifstream file(comm);
          std::string name;
          if (std::getline(file, name) && name == "sleep") break;
          std::this_thread::sleep_for(1ms);
        }
        if (write(report[1], &pid, sizeof pid) != sizeof pid) _exit(1);
        pause();
      } catch (...) {
      }
      _exit(1);
    }
    close(report[1]);
    pid_t program = -1;
    const bool started = read(report[0], &program, sizeof program) == sizeof program;
    close(report[0]);
    kill(test, SIGKILL);
    waitpid(test, nullptr, 0);
    ASSERT_TRUE(started) << "the test did not start the program";

    int status = 0;
    bool ended = false;
    for (auto deadline = std::chrono::steady_clock::now() + 20s;
         !ended && std::chrono::steady_clock::now() < deadline;) {
      ended = waitpid(program, &status, WNOHANG) == program;
      if (!ended) std::this_thread::sleep_for(10ms);
    }
    if (!ended) {
      kill(program, SIGKILL);
      waitpid(program, &status, 0);
    }
    EXPECT_TRUE(ended) << "the program still ran 20 s after its test was killed";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace vantor::hosttest
