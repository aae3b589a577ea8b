// printf onto the end of a string, for the writers of the log's views and
// of the metrics file.
#ifndef VANTOR_RECORD_APPEND_FORMAT_H
#define VANTOR_RECORD_APPEND_FORMAT_H

#include <string>

namespace vantor::record {

// Appends the formatted text whole, however long it is.
__attribute__((format(printf, 2, 3))) void AppendFormat(std::string* out, const char* format, ...);

}  // namespace vantor::record

#endif  // VANTOR_RECORD_APPEND_FORMAT_H
