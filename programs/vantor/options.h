// The Linux program's own command line: what it is asked to do, the
// devices given by option, and the bridge's keywords, which go to the
// bridge unchanged. Options may stand anywhere among the keywords; "--"
// ends them. An argument that begins with '-' and is no option of the
// program's is left among the keywords, so the bridge refuses it as it
// refuses any other.
#ifndef VANTOR_PROGRAMS_VANTOR_OPTIONS_H
#define VANTOR_PROGRAMS_VANTOR_OPTIONS_H

#include <optional>
#include <string>
#include <vector>

namespace vantor::host::cli {

enum class Action { kRun, kHelp, kVersion, kList, kCheck };

struct Options {
  Action action = Action::kRun;
  // --com1 ... --com4 (--player is --com1, --board is --com2); the last
  // one given for a port counts.
  std::optional<std::string> device[4];
  std::vector<std::string> keywords;
};

// Returns false with *why for an option without its value.
bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* why);

}  // namespace vantor::host::cli

#endif  // VANTOR_PROGRAMS_VANTOR_OPTIONS_H
