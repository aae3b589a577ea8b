// Names that came from outside, as they may be printed: the record
// library's PrintableName, which the host's messages and vantor-timeline's
// share.
#ifndef VANTOR_PLATFORM_HOST_PRINTABLE_NAME_H
#define VANTOR_PLATFORM_HOST_PRINTABLE_NAME_H

#include "record/printable_name.h"

namespace vantor::host {

using record::PrintableName;

}  // namespace vantor::host

#endif  // VANTOR_PLATFORM_HOST_PRINTABLE_NAME_H
