/*
 * Holds the text that main() prints on stdout for --help. It is a single string made of adjacent
 * literals that the compiler joins, so every output line needs its own \n inside the quotes.
 * Nothing here is read by the parser: the options are decided in options.cpp and the exit codes in
 * options.h, so a change there has to be repeated here by hand.
 */
#include "programs/vantor-player/help.h"

namespace vantor::player_front {

// The extern declaration in help.h gives this const array external linkage; without that include
// it would be local to this file and main.cpp would not link. The defaults for rate, first frame,
// video, audio and search time repeat the initializers of PlayerOptions.
const char kUsage[] =
    "usage: vantor-player --kind KIND (--port DEVICE | --port-pty PATH) --disc FILE [options]\n"
    "       vantor-player --check-disc FILE [--edition EDITION] [--first-frame F0]\n"
    "       vantor-player --check-disc --frame-map MAP [--edition EDITION]\n"
    "\n"
    "The laserdisc player on a serial port, its disc a video file: it answers as the\n"
    "player KIND does and shows the disc's picture.\n"
    "\n"
    "  --kind KIND          PHILIPS, PHILIPS_OLD, PIONEER or SONY\n"
    "  --port DEVICE        the serial device the bridge's player cable is on\n"
    "  --port-pty PATH      a pseudo-terminal instead, with a link to it at PATH\n"
    "                       (for vantor on this computer: VANTOR_COM1=PATH)\n"
    "  --rate N             the link's bit rate, 8N1 (default 9600)\n"
    "  --disc FILE          the disc's video file\n"
    "  --first-frame F0     the disc frame of the file's first picture (default 1)\n"
    "  --frame-map MAP      the disc in several files or with gaps (see the manual)\n"
    "  --edition EDITION    PAL (the Philips 1983 disc, default), SC, NTSC_1983 or\n"
    "                       NTSC_1991: 25 frames a second for PAL and SC, 29.97 for NTSC\n"
    "  --video OUT          auto (default: full screen on DRM/KMS without a desktop,\n"
    "                       a window on one), drm, window or none\n"
    "  --audio OUT          auto (default) or none\n"
    "  --search-time PACE   fast (default: answered once the picture is shown) or deck\n"
    "                       (also no sooner than a real player would)\n"
    "  --stills DIR         each still picture written to DIR as FRAME.png\n"
    "  --metrics-file FILE  the player's state and counters, Prometheus text format\n"
    "  --check-disc FILE    says whether FILE can be the disc, and how fast it seeks\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 stopped by a signal, 1 bad input (disc, display, port),\n"
    "2 a refused command line.\n";

}  // namespace vantor::player_front
