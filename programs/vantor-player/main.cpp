// vantor-player: the laserdisc player from a video file.
#include <cstdio>
#include <string>
#include <vector>

#include "player-video/disc_check.h"
#include "programs/vantor-player/help.h"
#include "programs/vantor-player/options.h"
#include "programs/vantor-player/player_run.h"
#include "programs/vantor-player/prepare.h"
#include "vantor_version.h"

using namespace vantor;
using namespace vantor::player_front;

int main(int argc, char** argv) {
  // Skips the program name. With argc 0 the range starts at argv itself, so it is empty instead of
  // running backwards.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string why;
  auto options = ParseOptions(args, &why);
  if (!options) {
    std::fprintf(stderr, "vantor-player: %s\n(vantor-player --help says how to use it)\n", why.c_str());
    return kExitUsage;
  }
  switch (options->action) {
    case PlayerOptions::Action::kHelp:
      std::fputs(kUsage, stdout);
      return 0;
    case PlayerOptions::Action::kVersion:
      std::printf("vantor-player %s\n", kVantorVersion);
      return 0;
    // ParseOptions lets this action through without a kind or a port, so neither may be relied on
    // here.
    case PlayerOptions::Action::kCheckDisc: {
      auto map = ReadFrameMap(*options, &why);
      if (!map) {
        std::fprintf(stderr, "vantor-player: %s\n", why.c_str());
        return kExitFailure;
      }
      // A nonzero result of any size becomes 1, which keeps 2 for a refused command line.
      return player_video::CheckDisc(map->files(), *map, options->edition, stdout, stderr) == 0 ? 0 : kExitFailure;
    }
    case PlayerOptions::Action::kRun:
      break;
  }
  // For this action ParseOptions has ensured a kind and exactly one of port and port_pty.
  return RunPlayer(*options);
}
