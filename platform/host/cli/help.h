// The text of `vantor --help`, in 80 columns.
#ifndef VANTOR_PLATFORM_HOST_CLI_HELP_H
#define VANTOR_PLATFORM_HOST_CLI_HELP_H

#include <stdio.h>

namespace vantor::host::cli {

void PrintHelp(FILE* out);

}  // namespace vantor::host::cli

#endif  // VANTOR_PLATFORM_HOST_CLI_HELP_H
