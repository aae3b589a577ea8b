// vantor: the bridge on the Linux host's serial devices. --help and
// --version are the Linux program's own; every other argument goes to the
// bridge unchanged.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "bridge/bridge_main.h"
#include "platform/host/exit_status.h"
#include "vantor_version.h"

namespace {

// Both %-3d fields take their numbers from the arguments after the text, in the same order: board
// first, then player. Left-aligned to three columns, they keep the descriptions in line with those
// of 0 and 1. A literal percent sign added to this text has to be doubled.
void PrintHelp() {
  printf(
      "Usage: vantor KEYWORD...\n"
      "       vantor --help | --version\n"
      "The Vantor bridge: the game board on COM2, the laserdisc player on COM1.\n"
      "\n"
      "Keywords (each in capitals or all in lower case):\n"
      "  PHILIPS, PHILIPS_OLD, PIONEER or SONY  the player (required)\n"
      "  SC, NTSC_1983 or NTSC_1991             the disc in the player\n"
      "                                         (default: the Philips 1983 PAL disc)\n"
      "  LDP_BR_600, LDP_BR_1200, LDP_BR_2400, LDP_BR_4800, LDP_BR_9600,\n"
      "  LDP_BR_19200, LDP_BR_38400, LDP_BR_57600, LDP_BR_115200\n"
      "                                         the player's bit rate (default: 9600)\n"
      "  DEBUG                                  trace every message on standard output\n"
      "\n"
      "Environment:\n"
      "  VANTOR_COM1 ... VANTOR_COM4  the devices of COM1 to COM4\n"
      "                               (default: /dev/ttyS0 ... /dev/ttyS3)\n"
      "  VANTOR_WIRE_LOG              the wire log file (default: none)\n"
      "  VANTOR_METRICS_FILE          the metrics file, for vantor-web or Prometheus\n"
      "                               (default: none)\n"
      "  VANTOR_LOCK_DIR              the folder of the UUCP lock files\n"
      "                               (default: /run/lock)\n"
      "\n"
      "A key, SIGINT, SIGTERM or SIGHUP stops the bridge: the ports are given back\n"
      "and the player gets its stop sequence.\n"
      "\n"
      "Exit status:\n"
      "  0   stopped by a key, a signal or the end of standard output\n"
      "  1   refused command line, a missing or unusable port, an incompatible disc\n"
      "  %-3d the board did not signal ready (CTS on COM2) within 180 s\n"
      "  %-3d the player on COM1 did not answer its power-up\n"
      "\n"
      "The manual: man vantor\n",
      vantor::host::kExitBoardNotReady, vantor::host::kExitPlayerNotReady);
}

// Standard input, output and error closed at start would let a serial
// device take one of their numbers, and the console would go to the player.
void OpenStandardDescriptors() {
  // Upwards from 0, because open() returns the lowest free descriptor: with 0 open and 1 closed,
  // /dev/null lands on 1. By the time fd is tested, every number below it is taken, so the new
  // descriptor is fd itself.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) == -1) {
      // Standard error may be one of the descriptors that could not be filled, so the exit status
      // alone tells of the failure.
      _exit(1);
    }
  }
}

}  // namespace

// The descriptors are filled before anything else can open a file. All arguments are then searched
// before the bridge starts, so "vantor SONY --help" prints the help and touches no port.
int main(int argc, char** argv) {
  OpenStandardDescriptors();
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      PrintHelp();
      // Output to a file or pipe is buffered, so a full disk may show only at the flush; the
      // status then becomes 1.
      return fflush(stdout) == 0 ? 0 : 1;
    }
    if (strcmp(argv[i], "--version") == 0) {
      printf("vantor %s\n", vantor::kVantorVersion);
      return fflush(stdout) == 0 ? 0 : 1;
    }
  }
  BridgeMain(argc, argv);
}
