/*
 * Sorts the arguments in one pass into an action, device paths and keywords. Later code decides
 * what the keywords and paths are worth; the one error found here is a device option at the end of
 * the line with no value.
 */
#include "programs/vantor/options.h"

#include <string.h>

namespace vantor::host::cli {

namespace {

// The port (1-4) a device option names, or 0 when `name` is none.
int PortOption(const std::string& name) {
  if (name == "--player") return 1;
  if (name == "--board") return 2;
  // "--com3" gives 3; "--com5" gives 0 and so ends up among the keywords.
  if (name.size() == 6 && name.compare(0, 5, "--com") == 0 && name[5] >= '1' && name[5] <= '4') {
    return name[5] - '0';
  }
  return 0;
}

}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* why) {
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options_ended || arg.empty() || arg[0] != '-') {
      options->keywords.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    // The first of --help and --version wins over everything else.
    if (arg == "--help" || arg == "-h" || arg == "--version") {
      if (options->action != Action::kHelp && options->action != Action::kVersion) {
        options->action = arg == "--version" ? Action::kVersion : Action::kHelp;
      }
      continue;
    }
    if (arg == "--list" || arg == "--check") {
      // Only the default gives way, so the first of --list and --check stays.
      if (options->action == Action::kRun) options->action = arg == "--list" ? Action::kList : Action::kCheck;
      continue;
    }
    // For "--com2=/dev/ttyS1" the name is "--com2" and the device starts at index 7. Without '='
    // the name is the whole argument and the next one is taken as the device, whatever it looks
    // like.
    std::string name = arg.substr(0, arg.find('='));
    if (int com = PortOption(name)) {
      if (name.size() < arg.size()) {
        options->device[com - 1] = arg.substr(name.size() + 1);
      } else if (i + 1 < argc) {
        options->device[com - 1] = argv[++i];
      } else {
        *why = "option '" + name + "' needs a device, for example " + name + " /dev/ttyUSB0";
        return false;
      }
      continue;
    }
    options->keywords.push_back(arg);
  }
  return true;
}

}  // namespace vantor::host::cli
