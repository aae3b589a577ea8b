// Why the bridge refuses a command line, in one line for standard error:
// "'PIONER' is not a keyword (players: PHILIPS, PHILIPS_OLD, PIONEER, SONY);
// did you mean PIONEER?". The bridge itself only prints its usage.
#ifndef VANTOR_PROGRAMS_VANTOR_REFUSAL_H
#define VANTOR_PROGRAMS_VANTOR_REFUSAL_H

#include <string>
#include <vector>

#include "bridge/command_line.h"

namespace vantor::host::cli {

// The bridge's reading of `keywords` (its arguments after the program's
// name).
CommandLine ParseKeywords(const std::vector<std::string>& keywords);

// Empty when the bridge accepts `keywords` (its arguments after the
// program's name).
std::string RefusalReason(const std::vector<std::string>& keywords);

}  // namespace vantor::host::cli

#endif  // VANTOR_PROGRAMS_VANTOR_REFUSAL_H
