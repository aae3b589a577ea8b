/*
 * Runs the player from its prepared disc to the exit status. RunPlayer opens a pseudo-terminal or
 * a serial device as a DeviceLink, builds a PlayerSession on it and lets the DeviceLoop run until
 * g_stop is set. The signal handler and the link's gone callback both set that flag, but only the
 * callback turns the status into a failure.
 */
#include "programs/vantor-player/player_run.h"

#include <csignal>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "programs/vantor-player/player_session.h"
#include "programs/vantor-player/prepare.h"
#include "programs/vantor-player/pty_port.h"
#include "sim/device_link.h"
#include "sim/device_loop.h"
#include "tty/printable_name.h"

namespace vantor::player_front {

namespace {

// The type that a signal handler may write while the main code reads it.
volatile std::sig_atomic_t g_stop = 0;

void OnStop(int signo) {
  // A second stop signal ends the program at once.
  if (g_stop) {
    // The signal is blocked while its handler runs, so the raised one takes effect with the
    // default action once the handler returns.
    signal(signo, SIG_DFL);
    raise(signo);
  }
  g_stop = 1;
}

}  // namespace

int RunPlayer(const PlayerOptions& options) {
  Prepared prepared;
  std::string why;
  if (!Prepare(options, &prepared, &why)) {
    std::fprintf(stderr, "vantor-player: %s\n", why.c_str());
    return kExitFailure;
  }
  sim::DeviceLoop loop;
  PtyPort pty;
  std::unique_ptr<sim::DeviceLink> link;
  std::string port;
  if (!options.port_pty.empty()) {
    if (!pty.Open(options.port_pty, &why)) {
      std::fprintf(stderr, "vantor-player: %s\n", why.c_str());
      return kExitFailure;
    }
    link = std::make_unique<sim::DeviceLink>(loop, pty.slave());
    link->OpenMaster(pty.master());
    port = "the pseudo-terminal '" + tty::PrintableName(options.port_pty) + "' (" + pty.slave() + ")";
  } else {
    link = std::make_unique<sim::DeviceLink>(loop, options.port);
    if (!link->Open(&why)) {
      std::fprintf(stderr, "vantor-player: the port '%s': %s\n", link->name().c_str(), why.c_str());
      return kExitFailure;
    }
    port = "'" + link->name() + "'";
  }
  int status = 0;
  link->OnGone([&] {
    std::fprintf(stderr, "vantor-player: the port %s went away (%s)\n", port.c_str(), link->gone_reason().c_str());
    status = kExitFailure;
    g_stop = 1;
  });
  // Declared after the loop, the link and prepared, so it is destroyed before them while its
  // references still hold.
  PlayerSession session(options, prepared, *link, stderr);
  if (!link->settings_error().empty()) {
    std::fprintf(stderr, "vantor-player: the port %s: %s\n", port.c_str(), link->settings_error().c_str());
    return kExitFailure;
  }
  loop.Watch(prepared.screen->wake_fd(), [&prepared] { prepared.screen->Service(); });

  // Zeroed flags leave out SA_RESTART, so a blocked read is interrupted by the signal instead of
  // being resumed.
  struct sigaction stop = {};
  stop.sa_handler = OnStop;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGHUP, &stop, nullptr);
  std::fprintf(stderr, "vantor-player: the %s player on %s at %u bit/s, the %s disc from frame %d to %d\n",
               session.player().Name(), port.c_str(), static_cast<unsigned>(options.rate), options.edition.name,
               static_cast<int>(prepared.map.ranges().front().first_disc_frame),
               static_cast<int>(prepared.map.LastFrame()));
  std::fflush(stderr);
  loop.RunUntil([] { return g_stop != 0; }, std::numeric_limits<sim::Nanos>::max());
  link->Close(sim::kSecond);
  return status;
}

}  // namespace vantor::player_front
