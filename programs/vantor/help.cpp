/*
 * Holds the usage text as one format string and writes it to the stream it is given. The text is
 * kept by hand beside the code it describes: the port options must agree with ParseOptions, and
 * the start-up failures with HostExitStatus.
 */
#include "programs/vantor/help.h"

#include "programs/vantor/exit_status.h"

namespace vantor::host::cli {

// Returns nothing and does not look at fprintf's result. The caller finds a failed write when it
// flushes the stream, as main does for standard output, where a failed flush turns the status into
// 1.
void PrintHelp(FILE* out) {
  // The three %-3d take the exit statuses in the order of the arguments at the end, so a line
  // added or moved there needs its argument moved too. Each number is set to the left in three
  // columns: 2 becomes "2" and two spaces, 10 becomes "10" and one, which lines their texts up
  // with the hand-written rows for 0 and 1. A percent sign meant as text must be doubled, since
  // this is a format string.
  fprintf(out,
          "Usage: vantor [PORT OPTIONS] KEYWORD...\n"
          "       vantor --check [PORT OPTIONS] KEYWORD...\n"
          "       vantor --list | --help | --version\n"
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
          "Port options (in place of VANTOR_COM1 ... VANTOR_COM4):\n"
          "  --com1 DEVICE ... --com4 DEVICE  the device of COM1 to COM4\n"
          "  --player DEVICE                  the same as --com1\n"
          "  --board DEVICE                   the same as --com2\n"
          "\n"
          "  --list     the serial devices of this machine: names, driver, USB\n"
          "             identity, who holds them, whether you may open them\n"
          "  --check    everything a run does before its first byte, then the board's\n"
          "             CTS; sends nothing; status 0 when a run could start\n"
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
          "  0   stopped by a key, a signal or the end of standard output; --check: a run\n"
          "      could start\n"
          "  1   a missing or unusable port, an incompatible disc; --check: an item failed\n"
          "  %-3d refused command line (the reason on standard error)\n"
          "  %-3d the board did not signal ready (CTS on COM2) within 180 s\n"
          "  %-3d the player on COM1 did not answer its power-up\n"
          "\n"
          "The manual: man vantor\n",
          kExitUsage, kExitBoardNotReady, kExitPlayerNotReady);
}

}  // namespace vantor::host::cli
