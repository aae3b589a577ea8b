// The Linux program's exit statuses. The bridge itself ends with 0 (a
// normal end) or 1 (a refused command line, a missing or unusable port, an
// incompatible disc); on DOS a start-up that did not succeed is a normal
// end as well. Here a service manager or a script must tell that failure
// from a stop, so a run whose start-up wait ran out by itself gets a status
// of its own and one line on standard error, and so does a command line the
// bridge refuses: a service manager must not start that one again.
#ifndef VANTOR_PROGRAMS_VANTOR_EXIT_STATUS_H
#define VANTOR_PROGRAMS_VANTOR_EXIT_STATUS_H

#include <string>

namespace vantor::host {

inline constexpr int kExitUsage = 2;            // a refused command line (systemd's INVALIDARGUMENT)
inline constexpr int kExitBoardNotReady = 10;   // no CTS on COM2 within 180 s
inline constexpr int kExitPlayerNotReady = 11;  // the player did not answer its power-up

// The status to end with when the bridge ends with `status`, given to the
// host as HostSetup::exit_status; `stopped` says whether a key, a stop
// signal or the end of standard output came. Reads the bridge's start-up
// flags; reports a failed start-up on standard error, with what to try:
// `wire_log` names this run's wire log, empty for none.
int HostExitStatus(int status, bool stopped, const std::string& wire_log);

// Why the bridge will refuse its command line, as the front knows before
// the bridge runs. The bridge prints its usage and ends with status 1; the
// program then says why on standard error and ends with kExitUsage.
void SetCommandLineRefusal(const std::string& reason);

}  // namespace vantor::host

#endif  // VANTOR_PROGRAMS_VANTOR_EXIT_STATUS_H
