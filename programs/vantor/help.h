// The text of `vantor --help`, in 80 columns.
#ifndef VANTOR_PROGRAMS_VANTOR_HELP_H
#define VANTOR_PROGRAMS_VANTOR_HELP_H

#include <stdio.h>

namespace vantor::host::cli {

void PrintHelp(FILE* out);

}  // namespace vantor::host::cli

#endif  // VANTOR_PROGRAMS_VANTOR_HELP_H
