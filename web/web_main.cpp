/*
 * Turns a command line into a running web server and waits for the signal that ends it. WebMain
 * collects the options into a SiteConfig, checks the listen address, and hands the Site its file
 * reader and clock before the Server is started on it. The order matters: the stop signals are
 * blocked before the server's thread exists, so that only sigwait takes them. A refused command
 * line returns before any of this, and the connection limit is fitted to the process's open-file
 * limit just before the start.
 */
#include "web/web_main.h"

#include <getopt.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "vantor_version.h"
#include "web/file_reader.h"
#include "web/host_check.h"
#include "web/server.h"
#include "web/site.h"

namespace vantor::web {

namespace {

// This goes through ParseListenAddress like a given --listen value, so it must be a numeric
// address with a port.
constexpr char kDefaultListen[] = "127.0.0.1:9631";

// The two file defaults are read from a fresh SiteConfig, so the text follows that struct when its
// defaults change. The three arguments must stay in the order of the %s places.
void Help(std::FILE* out) {
  std::fprintf(out,
               "Usage: vantor-web [--listen ADDRESS:PORT] [--metrics-file FILE] [--wire-log FILE]\n"
               "Serves what the Vantor bridge publishes, read-only, over HTTP:\n"
               "  /          a status page (board and player, counters, reply times, the last\n"
               "             messages, the last minutes as a picture), updated every second\n"
               "  /metrics   the bridge's metrics file and vantor-web's own, for Prometheus\n"
               "  /timeline  the last five minutes of the wire log, as vantor-timeline draws it\n"
               "  /log       the wire log itself\n"
               "Any other path is 404; only GET and HEAD are answered.\n"
               "\n"
               "Options:\n"
               "  --listen ADDRESS:PORT  where to listen, numeric (default %s; [::1]:9631 for\n"
               "                         IPv6; 0.0.0.0:9631 or [::]:9631 to be reached from the LAN)\n"
               "  --metrics-file FILE    the bridge's VANTOR_METRICS_FILE (default %s)\n"
               "  --wire-log FILE        the bridge's VANTOR_WIRE_LOG (default %s)\n"
               "  --help                 this text\n"
               "  --version              the version\n"
               "\n"
               "Exit status: 0 after SIGTERM, SIGINT or SIGHUP; 1 when it cannot listen; 2 for\n"
               "a command line it refuses.\n",
               kDefaultListen, SiteConfig().metrics_file.c_str(), SiteConfig().wire_log.c_str());
}

// The server's limits for this process: its connections stay below the
// open-file limit (raised to what is allowed when it is lower), with room
// for the files it reads.
ServerLimits LimitsForThisProcess() {
  ServerLimits limits;
  constexpr rlim_t kReserve = 64;
  rlimit files;
  // Without a known limit there is nothing to fit, so the default limits stand.
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return limits;
  rlim_t wanted = limits.connections + kReserve;
  if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < wanted) {
    rlimit raised = files;
    // A process may raise its soft limit up to the hard one without privileges, hence the smaller
    // of the two; asking for more would make setrlimit fail and gain nothing.
    raised.rlim_cur = files.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, files.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
  }
  // Tested again because the raise may have failed or stopped at a hard limit below what is
  // wanted; only then are connections cut.
  if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < wanted) {
    // A limit of 200 leaves 136 connections (200 - 64), while 100 leaves 50. Halving at 128 and
    // below keeps the unsigned subtraction from reaching zero or wrapping round; the two rules
    // meet at 128, where both give 64.
    limits.connections = files.rlim_cur > 2 * kReserve ? static_cast<unsigned>(files.rlim_cur - kReserve)
                                                        : static_cast<unsigned>(files.rlim_cur / 2);
  }
  return limits;
}

// Seconds since the Unix epoch, with fractions. This is the wall clock, so it can jump when the
// system time is set.
double WallNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

int WebMain(int argc, char** argv, std::FILE* out, std::FILE* err) {
  // Starting at 1000 keeps these values clear of the characters getopt_long returns itself, such
  // as 'h', ':' and '?'.
  enum { kListen = 1000, kMetricsFile, kWireLog, kHelp, kVersion };
  static const option kOptions[] = {
      {"listen", required_argument, nullptr, kListen},
      {"metrics-file", required_argument, nullptr, kMetricsFile},
      {"wire-log", required_argument, nullptr, kWireLog},
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  // Returns the exit status 2, so that a caller can print and leave in one statement.
  auto bad = [err](const std::string& what) {
    std::fprintf(err, "vantor-web: %s\nTry 'vantor-web --help'.\n", what.c_str());
    return 2;
  };
  SiteConfig config;
  std::string listen = kDefaultListen;
  // Zero, not one, makes the C library's getopt start its scan afresh, so WebMain can run more
  // than once in a process. With opterr at 0 getopt prints nothing itself and the messages go to
  // err.
  optind = 0;
  opterr = 0;
  for (;;) {
    // The leading colon makes a missing value come back as ':' instead of '?', which gives it its
    // own message.
    int c = getopt_long(argc, argv, ":h", kOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case kListen: listen = optarg; break;
      case kMetricsFile: config.metrics_file = optarg; break;
      case kWireLog: config.wire_log = optarg; break;
      case kHelp:
      case 'h':
        Help(out);
        return 0;
      case kVersion:
        std::fprintf(out, "vantor-web %s\n", kVantorVersion);
        return 0;
      case ':':
        // optind has already moved past the option: for "vantor-web --listen" it is 2, and argv[1]
        // is the option to name.
        return bad(std::string("option '") + argv[optind - 1] + "' needs a value");
      default:
        return bad(std::string("unknown option '") + argv[optind - 1] + "'");
    }
  }
  if (optind < argc) return bad(std::string("no arguments besides the options: '") + argv[optind] + "'");
  // Catches an explicitly empty value such as --wire-log=, which getopt_long accepts.
  if (config.metrics_file.empty() || config.wire_log.empty()) return bad("the files' names cannot be empty");
  sockaddr_storage address;
  std::string error;
  if (!ParseListenAddress(listen, &address, &error)) return bad("--listen '" + listen + "': " + error);
  // Must be set before the Site is built from config below.
  config.loopback_only = IsLoopbackAddress(address);

  // The stop signals are taken by sigwait below; the server's thread,
  // started after this, inherits the mask.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGHUP);
  // From here a stop signal stays pending until sigwait takes it, so one that arrives during the
  // start is not lost. If the server's thread started first, it could receive the signal with its
  // default action and end the process without Stop.
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  // Writing to a connection the client has closed then fails with EPIPE instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  // Declared before the server, so it is destroyed after it.
  Site site(config, ReadFileBounded, WallNow);
  Server server(site);
  if (!server.Start(address, LimitsForThisProcess(), &error)) {
    std::fprintf(err, "vantor-web: cannot listen on %s: %s\n", listen.c_str(), error.c_str());
    return 1;
  }
  // Cutting at the last colon keeps IPv6 addresses whole: "[::1]:9631" gives "[::1]". The port
  // printed is the one the server reports, not the text given.
  std::string shown = listen.substr(0, listen.rfind(':'));
  std::fprintf(err, "vantor-web: listening on %s:%d\n", shown.c_str(), server.port());
  std::fflush(err);
  int signo = 0;
  // Blocks until one of the three signals arrives. Which one it was makes no difference: each
  // leads to Stop and status 0.
  sigwait(&stops, &signo);
  server.Stop();
  return 0;
}

}  // namespace vantor::web
