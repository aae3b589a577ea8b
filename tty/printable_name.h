// Names and texts that came from outside (a port's device as configured, a
// lock folder, a USB adapter's own strings, a line of a wire log) as they
// may be printed: a name with a line feed or an escape sequence in it must
// not write forged lines into the journal nor drive the terminal that shows
// the messages.
#ifndef VANTOR_TTY_PRINTABLE_NAME_H
#define VANTOR_TTY_PRINTABLE_NAME_H

#include <string>

namespace vantor::tty {

// `name` with control bytes escaped: \n, \r, \t, other C0 controls, DEL and
// the C1 controls (raw or UTF-8 encoded) as \xNN, a backslash doubled.
// Everything else, UTF-8 text included, stays as it is.
std::string PrintableName(const std::string& name);

}  // namespace vantor::tty

#endif  // VANTOR_TTY_PRINTABLE_NAME_H
