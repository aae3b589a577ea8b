// Every process a test starts ends with the test: killed for a timeout or
// crashed, a test leaves nothing running (a program left behind keeps its
// port, its pseudo-terminals' names or a CPU). The child asks the kernel
// for SIGKILL when its parent goes; the signal follows the thread that
// forked, so children are started from the test's own thread.
#ifndef VANTOR_TESTS_SUPPORT_CHILD_PROCESS_H
#define VANTOR_TESTS_SUPPORT_CHILD_PROCESS_H

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace vantor::testing {

// The first thing a child does after fork(), given the test's pid from
// before the fork; again after a change of user, which clears the request.
// When the test ended before the request was made, the child ends at once.
// Async-signal-safe.
inline void EndWithTheTest(pid_t test) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != test) _exit(127);
}

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_CHILD_PROCESS_H
