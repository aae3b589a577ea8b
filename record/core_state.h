// What the bridge's shared state shows, for the metrics file: read on the
// thread that runs the bridge, between its operations.
#ifndef VANTOR_RECORD_CORE_STATE_H
#define VANTOR_RECORD_CORE_STATE_H

#include "record/metrics.h"

namespace vantor::record {

CoreState CoreStateNow();

}  // namespace vantor::record

#endif  // VANTOR_RECORD_CORE_STATE_H
