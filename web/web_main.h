// vantor-web's command line and its run: serves the status page, /metrics,
// /timeline and /log until SIGTERM, SIGINT or SIGHUP.
#ifndef VANTOR_WEB_WEB_MAIN_H
#define VANTOR_WEB_WEB_MAIN_H

#include <cstdio>

namespace vantor::web {

// Exit statuses: 0 after a stop signal (or --help, --version), 1 when it
// cannot listen, 2 for a command line it refuses.
int WebMain(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace vantor::web

#endif  // VANTOR_WEB_WEB_MAIN_H
