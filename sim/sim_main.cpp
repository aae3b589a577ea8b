/*
 * Command-line front end of the simulator: it reads options into a SessionConfig, checks them
 * against one another and starts one of three runs: a scenario on the emulated PC, a wire log
 * replayed there, or peers on serial devices. A replay loads its log first and then shares
 * RunSession with the scenario run. Both run functions keep one order: open the files, install the
 * signal handlers, create the session, write the header, run, close, print the summary, draw the
 * timeline. The first stop signal only sets g_stop, which the session reads through its config.
 */
#include "sim/sim_main.h"

#include <getopt.h>
#include <sys/stat.h>

#include <csignal>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "record/metrics.h"
#include "record/timeline_main.h"
#include "sim/log_file.h"
#include "sim/run_files.h"
#include "sim/replay.h"
#include "sim/scenario.h"
#include "sim/device_session.h"
#include "sim/session.h"
#include "sim/summary.h"
#include "tty/printable_name.h"
#include "tty/sudden_exit.h"
#include "vantor_version.h"

namespace vantor::sim {

namespace {

// Writes `text` after an indent of `indent` columns, in lines that end
// before `width`; lines after the first start at `indent` too.
void PrintWrapped(std::FILE* out, const std::string& text, size_t column, size_t indent, size_t width) {
  // `column` is where the cursor already stands and must be below `width`, since the unsigned
  // subtraction would wrap. Help passes 19 of 80, which leaves room for 61 characters. Empty text
  // prints nothing, not even the newline.
  size_t start = 0;
  while (start < text.size()) {
    size_t room = width - column;
    size_t end = text.size();
    if (end - start > room) {
      // The search may land on a space exactly at start + room, so a line can use the whole room.
      end = text.rfind(' ', start + room);
      // A word longer than the room is not cut: the line runs on to the next space, or to the end
      // of the text.
      if (end == std::string::npos || end <= start) end = text.find(' ', start + room);
      if (end == std::string::npos) end = text.size();
    }
    std::fprintf(out, "%s\n", text.substr(start, end - start).c_str());
    // Steps over the space the line broke at, so the next line does not begin with it.
    start = end < text.size() ? end + 1 : end;
    if (start < text.size()) std::fprintf(out, "%*s", static_cast<int>(indent), "");
    column = indent;
  }
}

// Fits in 80 columns.
void Help(std::FILE* out) {
  // The text is itself the printf format and no arguments follow it, so a percent sign added to it
  // has to be doubled.
  std::fprintf(out,
               "Usage: vantor-sim [options] KEYWORD... [options]\n"
               "Runs the bridge on an emulated PC: an emulated game board on COM2, and on COM1\n"
               "the emulated laserdisc player that the keywords select. The keywords are the\n"
               "bridge's own: PHILIPS, PHILIPS_OLD, PIONEER or SONY; SC, NTSC_1983 or\n"
               "NTSC_1991; LDP_BR_600 ... LDP_BR_115200; DEBUG.\n"
               "Example: vantor-sim PIONEER DEBUG\n"
               "A command line the bridge would refuse is refused here, before anything runs.\n"
               "Options may stand anywhere; '--' ends them.\n"
               "\n"
               "Options:\n"
               "  --game dl|dl-modified|space-ace  the board's game (default dl)\n"
               "  --scenario NAME|FILE  a built-in scenario or a scenario file\n"
               "                        (default: default)\n"
               "  --seconds N           press a key after N virtual seconds; until then the\n"
               "                        board goes on with its attract loop after the scenario\n"
               "  --wire-log FILE       write what crossed both cables, with times, to FILE as\n"
               "                        the session runs ('-': standard output; the console\n"
               "                        then goes to standard error)\n"
               "  --metrics-file FILE   keep the session's state and counters in FILE, in the\n"
               "                        Prometheus text format (live with --realtime)\n"
               "  --timeline FILE.svg   draw the session's wire log as a picture in FILE.svg\n"
               "                        at the end (as vantor-timeline does)\n"
               "  --uart TYPE           the UART of both ports: 8250, 16450, 16550, 16550A\n"
               "                        (default), 16650, 16750, or absent (listed by the\n"
               "                        BIOS, but no UART answers at its address)\n"
               "  --absent com1|com2    leave that port out of the PC\n"
               "  --player-rate BAUD    the player's bit rate (default: the bridge's)\n"
               "  --seed N              the seed of every random choice (default 1)\n"
               "  --quiet               do not echo the bridge's console\n"
               "  --realtime            pace virtual time to the wall clock\n"
               "  --replay LOG          replay a wire log (of vantor-sim or vantor) in place of\n"
               "                        a scenario: the board does what the log says it did,\n"
               "                        and the bridge's bytes are compared with the log's;\n"
               "                        the keywords come from the log's header unless given\n"
               "  --replay-player emulated|recorded\n"
               "                        the player of the replay: the emulated one of the\n"
               "                        keywords' kind (default), or the log's own answers\n"
               "  --replay-tolerance S  how far a burst's time may move (default 0.1 s)\n"
               "  --board-on DEVICE     run the emulated board on a serial device, in real\n"
               "                        time: no emulated PC runs, the bridge is whatever is\n"
               "                        at the far end of its cable (vantor, VANTOR.COM)\n"
               "  --player-on DEVICE    the same for the emulated player of the keywords'\n"
               "                        kind; given one of the two, the other peer is the\n"
               "                        real one at the bridge's other port (with the player\n"
               "                        alone, it answers until --seconds or Ctrl-C unless a\n"
               "                        --scenario of waits and player faults is given)\n"
               "  --help                this text\n"
               "  --version             the simulator's version\n"
               "\n"
               "Built-in scenarios:\n");
  // The format takes 2 + 16 + 1 = 19 columns, the 19 that PrintWrapped is given as column and
  // indent. A name longer than 16 characters would push its first line past column 80.
  for (const BuiltIn& b : BuiltInScenarios()) {
    std::fprintf(out, "  %-16s ", b.name);
    PrintWrapped(out, b.summary, 19, 19, 80);
  }
  std::fprintf(out,
               "\n"
               "Scenario files hold one step a line; '#' starts a comment:\n"
               "  wait S                  let S seconds pass\n"
               "  cts on|off              the board raises or drops CTS\n"
               "  send TEXT               the board sends TEXT and a CR\n"
               "                          (escapes \\r \\n \\t \\\\ \\xHH)\n"
               "  expect REPLY [within S] the reply to the board's last frame command or X is\n"
               "                          REPLY, within S s (default 5); a later one is listed\n"
               "                          as late\n"
               "  expect-none [for S]     no reply for S s (default 5)\n"
               "  player silent|normal|errors|fail-every N|drop P|garble P\n"
               "                          a player fault (drop, garble: percent of bytes)\n"
               "  key                     press a key: the bridge ends its run\n"
               "  expect-exit N [within S]\n"
               "                          the bridge ends by itself with status N\n"
               "                          (default 600 s)\n"
               "  sync [within S]         send X every 2 s until a reply comes (default 240 s)\n"
               "  attract S               the board's attract loop for S seconds\n"
               "  play S                  a coin-up, then S seconds of play\n"
               "  padding N               N NUL bytes after every message's CR\n"
               "After the last step a key is pressed (or at --seconds).\n"
               "\n"
               "Exit status: 0 every expectation held, 1 one failed or was not reached,\n"
               "2 bad command line or scenario (or a built-in scenario that does not apply to\n"
               "the keywords and game). The bridge's own exit status is in the summary as\n"
               "'bridge exit status: N'. A replay exits with 0 when the bridge's bytes match\n"
               "the log's, 1 when they differ, 2 for a bad command line or a log that cannot\n"
               "be replayed. On devices, 1 also for a device that cannot be opened or goes\n"
               "away during the run.\n");
}

// Written by the signal handler and read by the session through SessionConfig::stop; hence a type
// that a handler may write at any moment.
volatile std::sig_atomic_t g_stop = 0;

// Ctrl-C (or SIGTERM) ends the session as a key press would: the bridge
// shuts down, the summary is written and the log closed. A second one ends
// the program at once, the devices it holds given their own settings back
// and their locks removed first.
void OnStopSignal(int signo) {
  // The first signal does no more than set the flag, because little else may be done inside a
  // handler. The session notices it at its next check and shuts down in the normal way.
  if (!g_stop) {
    g_stop = 1;
    return;
  }
  tty::UndoAtSuddenExit();
  // With the default action back in place, the raised signal ends the process as killed by that
  // signal, which is what a parent shell then sees. It is blocked while its own handler runs, so
  // it takes effect when the handler returns.
  signal(signo, SIG_DFL);
  raise(signo);
}

// Holds the handlers for as long as it lives and puts the previous ones back on every way out of
// the run function. Clearing g_stop first keeps a stop from an earlier run in the same process
// from ending this one.
struct StopSignals {
  struct sigaction old_int, old_term;
  StopSignals() {
    g_stop = 0;
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    // Without SA_RESTART, a blocking system call that a signal interrupts returns with EINTR, so
    // waiting code gets a chance to look at the flag.
    sa.sa_flags = 0;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &old_int);
    sigaction(SIGTERM, &sa, &old_term);
  }
  ~StopSignals() {
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
  }
};

// The number must reach to the end of the text: "5s" fails, and so does empty text. On failure
// *value keeps what it had.
bool ParseDouble(const char* text, double* value) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  // errno catches numbers out of range, such as 1e999; the isfinite test catches "inf" and "nan",
  // which strtod reads without an error.
  if (errno || end == text || *end || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool ParseUnsigned(const char* text, unsigned long long max, unsigned long long* value) {
  // strtoull would take a leading minus and return the negated value as a huge number, so a sign
  // in first place is refused before the call. Empty text must go here as well, because `*end`
  // below could not tell it from a number read to its end.
  if (!*text || *text == '-' || *text == '+') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (errno || *end || v > max) return false;
  *value = v;
  return true;
}

// A directory opens like a file and reads as nothing; errno tells it apart.
bool ReadFile(const std::string& path, std::string* text) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    // Set by hand because SimMain puts errno into its message for a scenario that cannot be read.
    errno = EISDIR;
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  // An empty file inserts nothing and sets the stream's failbit, but str() still gives the empty
  // text, and the read counts as done.
  all << in.rdbuf();
  *text = all.str();
  return true;
}

// A replay: the log to replay and how.
struct ReplayRun {
  // The name as given on the command line; it also labels the header and the summary.
  std::string file;
  record::WireLog log;
  ReplayOptions options;
};

// Runs the session, writing its wire log when asked, then prints the
// summary; returns the exit status.
int RunSession(SessionConfig& config, const std::string& label, const ReplayRun* replay_run,
               const RunFileNames& names, bool quiet, std::FILE* out, std::FILE* err) {
  RunFiles files(names, /*keep=*/false);
  std::FILE* text_out = files.text_out(out, err);
  // The console is echoed live only when its text goes to the process's own standard stream:
  // stderr when the wire log takes standard output, stdout otherwise. For a caller's own stream it
  // is printed in one piece after the run.
  config.echo = !quiet && (names.wire_log == "-" ? err == stderr : out == stdout);
  config.echo_to = text_out;
  if (int status = files.Open(config.realtime, out, err, &config.wire_log)) return status;
  config.metrics = files.metrics();
  StopSignals signals;
  config.stop = &g_stop;
  // The session copies the config, so the echo, wire log, metrics and stop fields have to be set
  // before this line; later changes to `config` do not reach it.
  Session session(config);
  std::optional<Replay> replay;
  if (replay_run) {
    // The replay works on the session and is declared after it, so it is destroyed first. The
    // driver has to be in place before Run, which chooses between driver and scenario.
    replay.emplace(session, replay_run->log, replay_run->options);
    session.SetDriver(&*replay);
  }
  if (config.wire_log) {
    record::Header header = SessionHeader(session);
    // In a replay the board is the log's in either mode, but COM1 is renamed only when the
    // player's answers come from the log too; otherwise the header keeps the emulated player.
    if (replay_run) {
      header.com2 = "the board of " + replay_run->file;
      if (replay_run->options.recorded_player) header.com1 = "the player of " + replay_run->file;
    }
    if (int status = files.WriteHeader(header, err)) return status;
  }
  // Gives the files a clock of virtual time in seconds. It borrows the session, which is destroyed
  // before `files`.
  files.OnFailure([&session] { return static_cast<double>(session.machine().Now()) / 1e9; }, err);
  session.Run();
  files.Close();
  // The console was not shown while the session ran, so it comes here, ahead of the summary.
  if (!quiet && !config.echo) std::fputs(session.machine().console().c_str(), text_out);
  int status;
  if (replay) {
    Replay::Result result = replay->Compare();
    std::fputs(FormatReplaySummary(session, replay_run->file, replay_run->log, replay_run->options, result).c_str(),
               text_out);
    // `first` is set when the bridge's bytes and the log's differ, which makes the status 1.
    status = result.first ? 1 : 0;
  } else {
    std::fputs(FormatSummary(session, label).c_str(), text_out);
    status = session.AllHeld() ? 0 : 1;
  }
  files.ReportFailure(text_out);
  std::fflush(text_out);
  // A timeline that fails to draw replaces the session's status, even when every expectation held.
  // The summary is flushed before this, so it is out by then.
  if (int failed = files.DrawTimeline(err)) return failed;
  return status;
}

// --board-on, --player-on: the peers on devices, no emulated PC.
int RunOnDevices(SessionConfig& config, const std::string& label, const PeerDevices& devices,
                 const RunFileNames& names, std::FILE* out, std::FILE* err) {
  RunFiles files(names, /*keep=*/true);  // the findings are read from the log
  std::FILE* text_out = files.text_out(out, err);
  if (int status = files.Open(/*realtime=*/true, out, err, &config.wire_log)) return status;
  config.metrics = files.metrics();
  // Declared before the session and so destroyed after it: as long as the session exists, a second
  // stop signal goes through OnStopSignal, which gives the devices their settings back.
  StopSignals signals;
  config.stop = &g_stop;
  DeviceSession session(config, devices, err);
  std::string why;
  // The devices are opened before the header is written and before anything runs. A failure here
  // gives status 1, not the 2 of a bad command line.
  if (!session.Open(&why)) {
    std::fprintf(err, "vantor-sim: %s\n", why.c_str());
    return 1;
  }
  if (int status = files.WriteHeader(DeviceSessionHeader(session), err)) return status;
  files.OnFailure([&session] { return static_cast<double>(session.Now()) / 1e9; }, err);
  session.Run();
  files.Close();
  std::fputs(FormatDeviceSummary(session, label, files.kept()).c_str(), text_out);
  files.ReportFailure(text_out);
  std::fflush(text_out);
  if (int failed = files.DrawTimeline(err)) return failed;
  return session.Succeeded() ? 0 : 1;
}

// --replay LOG: the keywords from the log's header unless given.
int RunReplay(const std::string& file, const ReplayOptions& options, const RunFileNames& names, bool quiet,
              SessionConfig config, std::FILE* out, std::FILE* err) {
  ReplayRun run{file, {}, options};
  std::string error;
  // The order matters: the log has to be read before it can be checked. CheckReplayable gets the
  // address of this function's own copy of the keywords, which it may fill from the header.
  if (!record::ReadWireLogFile(file, &run.log, &error) ||
      !CheckReplayable(run.log, file, &config.keywords, &error)) {
    std::fprintf(err, "vantor-sim: %s\n", error.c_str());
    return 2;
  }
  // SimMain starts a replay before its own keyword check, since the keywords may be known only
  // once the log is read; the check is made here instead.
  BridgeSetup setup = ReadBridgeKeywords(config.keywords);
  if (!setup.accepted) {
    std::fprintf(err, "vantor-sim: %s\nTry 'vantor-sim --help'.\n", setup.refusal.c_str());
    return 2;
  }
  // The label stays empty because the replay summary names the log file instead.
  return RunSession(config, "", &run, names, quiet, out, err);
}

}  // namespace

// Works in stages: read every option, refuse combinations that do not go together, branch off to a
// replay, check the keywords, find and parse the scenario, then run. Combinations are judged after
// the loop because options may come in any order.
int SimMain(int argc, char** argv, std::FILE* out, std::FILE* err) {
  // Starting at 1000 keeps these codes clear of the characters getopt_long can return, and of the
  // 1 it returns for a keyword. kGame has to stay the smallest: the default case below takes
  // `optopt >= kGame` to mean a long option.
  enum {
    kGame = 1000, kScenario, kSeconds, kWireLog, kTimeline, kUart, kAbsent, kPlayerRate, kSeed, kQuiet, kRealtime,
    kHelp, kMetricsFile, kVersion, kReplay, kReplayPlayer, kReplayTolerance, kBoardOn, kPlayerOn
  };
  // The null entry ends the table both for getopt_long and for the loop that counts matching names
  // below.
  static const option kOptions[] = {
      {"game", required_argument, nullptr, kGame},
      {"scenario", required_argument, nullptr, kScenario},
      {"seconds", required_argument, nullptr, kSeconds},
      {"wire-log", required_argument, nullptr, kWireLog},
      {"timeline", required_argument, nullptr, kTimeline},
      {"metrics-file", required_argument, nullptr, kMetricsFile},
      {"uart", required_argument, nullptr, kUart},
      {"absent", required_argument, nullptr, kAbsent},
      {"player-rate", required_argument, nullptr, kPlayerRate},
      {"seed", required_argument, nullptr, kSeed},
      {"quiet", no_argument, nullptr, kQuiet},
      {"realtime", no_argument, nullptr, kRealtime},
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {"replay", required_argument, nullptr, kReplay},
      {"replay-player", required_argument, nullptr, kReplayPlayer},
      {"replay-tolerance", required_argument, nullptr, kReplayTolerance},
      {"board-on", required_argument, nullptr, kBoardOn},
      {"player-on", required_argument, nullptr, kPlayerOn},
      {nullptr, 0, nullptr, 0},
  };
  SessionConfig config;
  std::string scenario_arg = "default";
  std::string wire_log;
  std::string timeline;
  std::string metrics_file;
  bool quiet = false;
  std::string replay_file;
  ReplayOptions replay;
  // Kept apart from the values, since a value equal to its default does not show whether the
  // option was given: `--scenario default` leaves scenario_arg as it was.
  bool replay_options_given = false, scenario_given = false;
  PeerDevices devices;
  // The last such option on the line, so that the refusal on devices can name it.
  const char* pc_option = nullptr;  // an option of the emulated PC, given
  // Returns 2, the status of a bad command line, so a caller can print and leave in one statement.
  auto bad = [err](const std::string& what) {
    std::fprintf(err, "vantor-sim: %s\nTry 'vantor-sim --help'.\n", what.c_str());
    return 2;
  };

  // Options anywhere on the line, as GNU tools take them (the bridge's
  // keywords never begin with '-'); "--" ends them.
  optind = 0;  // a full reset, so the parse can run more than once in a process
  // Stops getopt_long from printing messages of its own to standard error; they go through `bad`
  // to `err` instead.
  opterr = 0;
  for (;;) {
    int longindex = 0;
    // The leading '-' returns each keyword in place as code 1 instead of moving it to the end. The
    // ':' makes a missing value come back as ':' and not as an unknown option.
    int c = getopt_long(argc, argv, "-:h", kOptions, &longindex);
    if (c == -1) break;
    const char* arg = optarg;
    switch (c) {
      case 1:  // a keyword, in its place among the options
        config.keywords.push_back(arg);
        break;
      case kGame: {
        const GameInfo* game = FindGame(arg);
        if (!game) return bad(std::string("--game takes dl, dl-modified or space-ace, not '") + arg + "'");
        config.game = game->game;
        break;
      }
      case kReplay:
        replay_file = arg;
        break;
      case kBoardOn:
      case kPlayerOn:
        // An empty name has to be refused here, because further down an empty device name means
        // that the option was not given.
        if (!*arg) return bad(std::string(c == kBoardOn ? "--board-on" : "--player-on") + " needs a device");
        (c == kBoardOn ? devices.board : devices.player) = arg;
        break;
      case kReplayPlayer:
        if (std::strcmp(arg, "emulated") == 0 || std::strcmp(arg, "recorded") == 0) {
          replay.recorded_player = std::strcmp(arg, "recorded") == 0;
        } else {
          return bad(std::string("--replay-player takes emulated or recorded, not '") + arg + "'");
        }
        replay_options_given = true;
        break;
      case kReplayTolerance:
        if (!ParseDouble(arg, &replay.tolerance) || replay.tolerance < 0 || replay.tolerance > 1e6) {
          return bad(std::string("--replay-tolerance takes a number of seconds from 0, not '") + arg + "'");
        }
        replay_options_given = true;
        break;
      case kScenario:
        scenario_given = true;
        scenario_arg = arg;
        break;
      case kSeconds: {
        double seconds;
        // At the upper limit, 1e7 s becomes 1e16 ns when Session::Run converts it, well within a
        // 64-bit count.
        if (!ParseDouble(arg, &seconds) || seconds <= 0 || seconds > 1e7) {
          return bad(std::string("--seconds takes a number of seconds above 0, not '") + arg + "'");
        }
        config.seconds = seconds;
        break;
      }
      case kWireLog:
        wire_log = arg;
        break;
      case kMetricsFile:
        metrics_file = arg;
        break;
      case kTimeline:
        // Unlike --wire-log, where '-' stands for standard output.
        if (std::strcmp(arg, "-") == 0) {
          return bad("--timeline takes a file name (vantor-timeline draws to standard output)");
        }
        timeline = arg;
        break;
      case kUart: {
        machine::UartVariant variant;
        if (!machine::ParseUartVariant(arg, &variant)) {
          return bad(std::string("--uart takes 8250, 16450, 16550, 16550A, 16650, 16750 or absent, not '") + arg +
                     "'");
        }
        config.uart = variant;
        pc_option = "--uart";
        break;
      }
      case kAbsent:
        pc_option = "--absent";
        if (std::strcmp(arg, "com1") == 0 || std::strcmp(arg, "COM1") == 0) {
          config.absent_com1 = true;
        } else if (std::strcmp(arg, "com2") == 0 || std::strcmp(arg, "COM2") == 0) {
          config.absent_com2 = true;
        } else {
          return bad(std::string("--absent takes com1 or com2, not '") + arg + "'");
        }
        break;
      case kPlayerRate: {
        unsigned long long rate;
        // `rate` is set only when the parse succeeds, so the lower bound has to be tested second.
        // A rate of 0 cannot get through, which leaves 0 free to mean the bridge's rate.
        if (!ParseUnsigned(arg, 115200, &rate) || rate < 50) {
          return bad(std::string("--player-rate takes a bit rate from 50 to 115200, not '") + arg + "'");
        }
        config.player_rate = static_cast<uint32_t>(rate);
        break;
      }
      case kSeed: {
        unsigned long long seed;
        // The limit is the largest value the type holds, so only overflow, caught through errno,
        // bounds the seed.
        if (!ParseUnsigned(arg, ~0ull, &seed)) return bad(std::string("--seed takes a whole number, not '") + arg + "'");
        config.seed = seed;
        break;
      }
      case kQuiet:
        quiet = true;
        break;
      case kRealtime:
        config.realtime = true;
        break;
      // Acts as soon as it is met: a bad option before it has already been refused, and whatever
      // follows it is not looked at.
      case kHelp:
      case 'h':
        Help(out);
        return 0;
      case kVersion:
        std::fprintf(out, "vantor-sim %s\n", kVantorVersion);
        return 0;
      case ':':
        // optind has already moved past the option: for `vantor-sim --seed` it is 2, and argv[1]
        // is the option to name.
        return bad(std::string("option '") + argv[optind - 1] + "' needs a value");
      default: {
        // getopt_long sets optopt to a known long option's value when that
        // option was given a value it does not take, to 0 otherwise.
        std::string given = argv[optind - 1];
        // Cuts a value off the name: `--quiet=1` gives `--quiet`, and since optopt is then kQuiet
        // the message says that it takes no value.
        std::string name = given.substr(0, given.find('='));
        if (optopt >= kGame) return bad("option '" + name + "' takes no value");
        int matches = 0;
        // Counts the long options that begin with what was typed. `--re` matches realtime, replay,
        // replay-player and replay-tolerance, so it is ambiguous; a name with no match is unknown.
        // The length test keeps a bare `--` before '=' from matching the whole table.
        if (name.size() > 2 && name.compare(0, 2, "--") == 0) {
          for (const option* o = kOptions; o->name; ++o) {
            if (std::strncmp(o->name, name.c_str() + 2, name.size() - 2) == 0) ++matches;
          }
        }
        if (matches > 1) return bad("option '" + name + "' is ambiguous");
        return bad("unknown option '" + given + "'");
      }
    }
  }
  // Whatever follows "--" is a keyword, even with a leading '-'; keywords before it were collected
  // in the loop.
  for (int i = optind; i < argc; ++i) config.keywords.push_back(argv[i]);
  bool on_devices = !devices.board.empty() || !devices.player.empty();
  if (on_devices) {
    if (!replay_file.empty()) return bad("--replay runs the bridge on the emulated PC: not with --board-on or --player-on");
    if (pc_option) {
      return bad(std::string(pc_option) + " is the emulated PC's, and with --board-on or --player-on no emulated PC runs");
    }
    // A rate of 0 means the option was not given, as the smallest rate accepted above is 50.
    if (devices.player.empty() && config.player_rate) {
      return bad("--player-rate is the emulated player's: give --player-on DEVICE (with --board-on alone the player "
                 "is the real one at the bridge)");
    }
    if (!devices.board.empty() && !devices.player.empty() && record::SameFileName(devices.board, devices.player)) {
      return bad("--board-on and --player-on name the same device ('" + tty::PrintableName(devices.board) + "')");
    }
  }
  // Comes before the test for missing keywords, because a replay can take them from its log.
  if (!replay_file.empty()) {
    if (scenario_given || config.seconds) return bad("--replay takes the board from the log: no --scenario or --seconds");
    return RunReplay(replay_file, replay, {wire_log, timeline, metrics_file}, quiet, config, out, err);
  }
  // Reached only without --replay, where these options would have no effect.
  if (replay_options_given) return bad("--replay-player and --replay-tolerance go with --replay LOG");
  if (config.keywords.empty()) return bad("give the bridge's keywords, for example: vantor-sim PIONEER DEBUG");
  BridgeSetup setup = ReadBridgeKeywords(config.keywords);
  if (!setup.accepted) return bad(setup.refusal);

  // The player alone has no scenario unless one is given: it answers
  // until --seconds or a stop signal.
  if (on_devices && devices.board.empty() && !scenario_given) {
    return RunOnDevices(config, "none (the player alone)", devices, {wire_log, timeline, metrics_file}, out, err);
  }

  // The scenario: a built-in name, else a file.
  const GameInfo& game = GetGame(config.game);
  std::string does_not_apply;
  // Three results are possible: the scenario's text; a reason in `does_not_apply` when the
  // built-in one does not suit the game, player or disc; or neither, and then the argument is read
  // as a file name. A built-in name therefore wins over a file of the same name.
  std::string text = BuiltInScenarioText(scenario_arg, game, setup.player, setup.ntsc, &does_not_apply);
  if (!does_not_apply.empty()) return bad(does_not_apply);
  std::string label = scenario_arg + " (built in)";
  if (text.empty()) {
    if (!ReadFile(scenario_arg, &text)) {
      // Saved at once, because building the list of names below may change errno.
      int error = errno;
      std::string names;
      for (const BuiltIn& b : BuiltInScenarios()) names += std::string(names.empty() ? "" : ", ") + b.name;
      return bad("no built-in scenario '" + scenario_arg + "' (" + names + ") and no such file readable: " +
                 std::strerror(error));
    }
    label = scenario_arg;
  }
  std::string error;
  if (!ParseScenario(text, scenario_arg, &config.scenario, &error)) {
    // Printed without the hint at --help that `bad` adds: the mistake is in the scenario's text,
    // not in the options.
    std::fprintf(err, "vantor-sim: %s\n", error.c_str());
    return 2;
  }
  if (on_devices) {
    // A step of a peer that is the real one at the bridge can't be run.
    for (const Step& step : config.scenario.steps) {
      // Every step is checked before a device is opened, so a scenario that does not fit is
      // refused with nothing sent. Steps that belong to neither peer pass, and with both devices
      // given neither test below can fire.
      StepPeer peer = PeerOfStep(step.kind);
      if (peer == StepPeer::kBoard && devices.board.empty()) {
        return bad(tty::PrintableName(scenario_arg) + ":" + std::to_string(step.line) + ": '" +
                   tty::PrintableName(step.source) + "' is the board's, and the board is the real one at the bridge (give --board-on DEVICE to "
                   "emulate it)");
      }
      if (peer == StepPeer::kPlayer && devices.player.empty()) {
        return bad(tty::PrintableName(scenario_arg) + ":" + std::to_string(step.line) + ": '" +
                   tty::PrintableName(step.source) + "' is the emulated player's, and the player is the real one at the bridge (give --player-on "
                   "DEVICE to emulate it)");
      }
    }
    return RunOnDevices(config, label, devices, {wire_log, timeline, metrics_file}, out, err);
  }

  // The null replay makes RunSession play the scenario and take its status from the expectations.
  return RunSession(config, label, nullptr, {wire_log, timeline, metrics_file}, quiet, out, err);
}

}  // namespace vantor::sim
