// Reads one of the configured files for the site: opened without following
// it onto a device or a FIFO (a regular file only), nor through another
// user's symbolic link in a world-writable folder (safe_open.h), never
// blocking, and bounded: what follows byte `from`, when more than head +
// tail bytes, gives its first `head` and last `tail` bytes.
#ifndef VANTOR_WEB_FILE_READER_H
#define VANTOR_WEB_FILE_READER_H

#include <string>

#include "web/site.h"

namespace vantor::web {

bool ReadFileBounded(const std::string& path, uint64_t from, size_t head, size_t tail, FileText* file,
                     std::string* error);

// Opens a regular file for sending whole; its descriptor and size, or -1
// with the reason.
int OpenRegularFile(const std::string& path, uint64_t* size, std::string* error);

}  // namespace vantor::web

#endif  // VANTOR_WEB_FILE_READER_H
