/*
 * Runs the vantor-timeline command line: checks the options, opens one wire log, picks one of four
 * renderers and streams its output to a file or standard output. A log on standard input is first
 * copied to a temporary file, because the views read the log more than once. Output to a regular
 * file goes into a temporary file beside the target, and only a successful commit renames it into
 * place, so a failed run leaves the old target as it was. While that temporary file exists, stop
 * signals are caught so that it gets removed. The order matters: refuse an output that is the log
 * itself, open the output, arm the signal handlers, scan the log, render, commit.
 */
#include "record/timeline_main.h"

#include <getopt.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "record/timeline_stream.h"
#include "tty/printable_name.h"
#include "vantor_version.h"

namespace vantor::record {

namespace {

void Help(std::FILE* out) {
  std::fprintf(out,
               "Usage: vantor-timeline [options] LOG\n"
               "Draws a wire log (of vantor-sim --wire-log, or of vantor's VANTOR_WIRE_LOG): a\n"
               "summary with findings (what went wrong, what to try), an overview of the whole\n"
               "session, and the detail as a sequence diagram with lanes board, bridge and\n"
               "player, each burst with its bytes and meaning, each board message joined to\n"
               "its reply with the wait. -o FILE.svg writes one self-contained SVG file;\n"
               "-o FILE.html one self-contained page where a click or drag on the overview\n"
               "shows that span's detail; --text prints a transcript, one line per board\n"
               "message. LOG '-' reads standard input.\n"
               "\n"
               "Options:\n"
               "  -o FILE       write the picture to FILE: FILE.html a page, else SVG\n"
               "                (default: standard output, not when it is a terminal)\n"
               "  --text        print the transcript, the summary and the findings\n"
               "  --overview    the SVG of the overview alone\n"
               "  --from S      leave out what came before S seconds into the session\n"
               "  --to S        leave out what came after S seconds\n"
               "  --help        this text\n"
               "  --version     the program's version\n"
               "\n"
               "Exit status: 0 the picture was written, 2 bad command line, unreadable or\n"
               "malformed log, or an output that could not be written.\n");
}

// Ignores case in `text` only, so `end` has to be given in lower case: "Wire.HTML" ends with
// ".html".
bool EndsWith(const std::string& text, const char* end) {
  size_t n = std::strlen(end);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    // The cast keeps bytes above 127 from reaching tolower as negative values, which is undefined.
    if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != end[i]) return false;
  }
  return true;
}

// Turns seconds into whole microseconds, rounded to the nearest: "1.5" gives 1500000. On failure
// `value` is left untouched.
bool ParseSeconds(const char* text, Micros* value) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  // Refuses an empty string, trailing text such as "5s", NaN, infinity and negative numbers. The
  // cap of 1e9 seconds gives at most 1e15 microseconds, which llround can hold.
  if (errno || end == text || *end || !std::isfinite(v) || v < 0 || v > 1e9) return false;
  *value = static_cast<Micros>(std::llround(v * 1e6));
  return true;
}

// Standard input copied to a file of its own (unlinked), so that the views
// can read it more than once without holding it.
std::FILE* SpoolStandardInput(std::string* error) {
  // tmpfile removes the file when it is closed, so no path here has to delete it. On success the
  // caller gets the open stream, positioned at its start.
  std::FILE* copy = std::tmpfile();
  if (!copy) {
    *error = std::string("standard input: no temporary file: ") + std::strerror(errno);
    return nullptr;
  }
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
    if (std::fwrite(buffer, 1, n, copy) != n) {
      *error = std::string("standard input: its temporary copy: ") + std::strerror(errno);
      std::fclose(copy);
      return nullptr;
    }
  }
  // fread returns 0 both at the end of input and on a read error; without this check a broken read
  // would pass for a shorter log.
  if (std::ferror(stdin)) {
    *error = std::string("reading standard input failed: ") + std::strerror(errno);
    std::fclose(copy);
    return nullptr;
  }
  // The flush brings out write errors still hidden in the buffer, such as a full disk, before
  // anyone reads the copy.
  if (std::fflush(copy) != 0 || fseeko(copy, 0, SEEK_SET) != 0) {
    *error = std::string("standard input: its temporary copy: ") + std::strerror(errno);
    std::fclose(copy);
    return nullptr;
  }
  return copy;
}

// A stop signal while the output is written removes the new file, then
// ends the program as the signal would: nothing is left behind.
char g_temporary[4096];

// Runs as a signal handler, so it keeps to calls that are allowed there. The signal is blocked
// while its handler runs, so the raised one takes effect on return, now with the default action,
// and the parent process sees a death by that signal.
void RemoveTemporaryAndStop(int signal) {
  if (g_temporary[0]) unlink(g_temporary);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Holds the signal handlers for the lifetime of one temporary file. The name lives in a global
// because a handler gets no argument but the signal, so only one object may be armed at a time.
class StopRemoves {
 public:
  explicit StopRemoves(const std::string& temporary) {
    // With no temporary file (standard output, a device) or a name too long for the buffer,
    // nothing is armed and the signals keep their actions.
    if (temporary.empty() || temporary.size() >= sizeof g_temporary) return;
    // The name is stored before the handlers are installed, so a signal that arrives in between
    // never finds a half-written one.
    std::memcpy(g_temporary, temporary.c_str(), temporary.size() + 1);
    struct sigaction action {};
    action.sa_handler = RemoveTemporaryAndStop;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kSignals; ++i) sigaction(kSignal[i], &action, &saved_[i]);
    armed_ = true;
  }
  ~StopRemoves() {
    if (!armed_) return;
    // The earlier actions come back before the name is cleared, the reverse of the constructor's
    // order.
    for (size_t i = 0; i < kSignals; ++i) sigaction(kSignal[i], &saved_[i], nullptr);
    g_temporary[0] = 0;
  }
  StopRemoves(const StopRemoves&) = delete;
  StopRemoves& operator=(const StopRemoves&) = delete;

 private:
  static constexpr int kSignal[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  static constexpr size_t kSignals = sizeof kSignal / sizeof kSignal[0];
  struct sigaction saved_[kSignals];
  bool armed_ = false;
};

// Whether `path` names the file with this device and inode.
bool SameFile(const std::string& path, dev_t device, ino_t inode) {
  struct stat info;
  // A path that does not exist yet gives false, so a new output file passes the checks in
  // TimelineMain. Comparing device and inode also catches links and other spellings of the same
  // path.
  return stat(path.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

}  // namespace

// A temporary name still set here means that no commit succeeded, so the unfinished file is
// removed. A stream passed in by the caller is not closed.
TimelineFile::~TimelineFile() {
  if (owned_ && file_) std::fclose(file_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

// Leaves one of three states: the caller's stream (not owned, no temporary), a device or pipe
// opened directly (owned, no temporary), or a temporary file waiting for Commit (owned,
// `temporary_` set).
bool TimelineFile::Open(const std::string& path, std::string* error, std::FILE* out) {
  path_ = path;
  if (path == "-" && out) {
    file_ = out;
    return true;
  }
  auto fail = [&](int code) {
    *error = "'" + path + "': " + std::strerror(code);
    return false;
  };
  target_ = path;
  struct stat info;
  // rename would replace a symbolic link itself, so the link is resolved first and the file it
  // points to is the one replaced.
  if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    char* real = realpath(path.c_str(), nullptr);
    if (real) target_ = real;
    std::free(real);
  }
  mode_t mode = 0666;
  bool exists = stat(target_.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) {
    // A device or a pipe: written as it is, never replaced.
    file_ = std::fopen(target_.c_str(), "wb");
    if (!file_) return fail(errno);
    owned_ = true;
    target_.clear();
    return true;
  }
  // The new file takes over the permissions of the one it replaces, since the rename puts a
  // different file in its place.
  if (exists) mode = info.st_mode & 07777;
  size_t slash = target_.rfind('/');
  std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  // The temporary file sits in the target's own folder because rename cannot cross file systems:
  // "/tmp/a.svg" gives "/tmp/.a.svg.XXXXXX", where mkstemp fills in the X's.
  std::string temporary = folder + "." + name + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) return fail(errno);
  temporary_ = temporary;
  if (!exists) {
    // The umask can only be read by setting it, so it is put back at once. With a mask of 022 a
    // new file gets 0666 & ~022 = 0644.
    mode_t mask = umask(0);
    umask(mask);
    mode &= ~mask;
  }
  // mkstemp creates the file readable and writable by its owner alone, so the mode has to be set
  // explicitly.
  fchmod(fd, mode);
  file_ = fdopen(fd, "wb");
  if (!file_) {
    // close may overwrite errno, so the code from fdopen is kept for the message.
    int code = errno;
    close(fd);
    return fail(code);
  }
  owned_ = true;
  return true;
}

// Ends the output: closes an owned stream or flushes a borrowed one, then renames the temporary
// file, if there is one, over the target. If any step fails the temporary name stays set and the
// destructor deletes the file.
bool TimelineFile::Commit(std::string* error) {
  errno = 0;
  bool ok = !std::ferror(file_);
  // The close or flush stands first so that it runs even after an earlier write error; its own
  // result counts too, since buffered data may fail only here.
  ok = (owned_ ? std::fclose(file_) : std::fflush(file_)) == 0 && ok;
  if (owned_) file_ = nullptr, owned_ = false;
  if (ok && !temporary_.empty()) {
    ok = rename(temporary_.c_str(), target_.c_str()) == 0;
    if (ok) temporary_.clear();
  }
  if (!ok) *error = "'" + path_ + "': " + std::strerror(errno ? errno : EIO);
  return ok;
}

// For a picture already complete in memory. It commits as well, so it is called once per opened
// file.
bool TimelineFile::Write(const std::string& svg, std::string* error) {
  errno = 0;
  bool ok = std::fwrite(svg.data(), 1, svg.size(), file_) == svg.size();
  if (!ok) {
    *error = "'" + path_ + "': " + std::strerror(errno ? errno : EIO);
    return false;
  }
  return Commit(error);
}

bool RenderLogText(const std::string& log_text, const std::string& name, std::string* svg, std::string* error) {
  WireLog log;
  if (!ReadWireLog(log_text, name, &log, error)) return false;
  *svg = RenderTimeline(log);
  return true;
}

int TimelineMain(int argc, char** argv, std::FILE* out, std::FILE* err) {
  // The values start at 1000 to stay clear of the characters that getopt_long returns for short
  // options.
  enum { kFrom = 1000, kTo, kText, kOverview, kHelp, kVersion };
  static const option kOptions[] = {
      {"text", no_argument, nullptr, kText},
      {"overview", no_argument, nullptr, kOverview},
      {"from", required_argument, nullptr, kFrom},
      {"to", required_argument, nullptr, kTo},
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  // Whatever came from outside (the log's lines, names) printed as text.
  auto say = [err](const std::string& what) {
    std::fprintf(err, "vantor-timeline: %s\n", tty::PrintableName(what).c_str());
    return 2;
  };
  auto bad = [err](const std::string& what) {
    std::fprintf(err, "vantor-timeline: %s\nTry 'vantor-timeline --help'.\n", tty::PrintableName(what).c_str());
    return 2;
  };
  TimelineOptions options;
  std::string output = "-";
  bool text = false, overview = false;
  // Zero makes getopt start afresh, so this function can run more than once in a process. With
  // `opterr` at 0 and the leading ':' in the option string, getopt prints nothing itself and
  // reports a missing value as ':'.
  optind = 0;
  opterr = 0;
  for (;;) {
    int c = getopt_long(argc, argv, ":o:h", kOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'o':
        output = optarg;
        break;
      case kFrom:
      case kTo: {
        Micros t;
        if (!ParseSeconds(optarg, &t)) {
          return bad(std::string(c == kFrom ? "--from" : "--to") + " takes seconds from 0 on, not '" + optarg + "'");
        }
        (c == kFrom ? options.from : options.to) = t;
        break;
      }
      case kText:
        text = true;
        break;
      case kOverview:
        overview = true;
        break;
      case kHelp:
      case 'h':
        Help(out);
        return 0;
      case kVersion:
        std::fprintf(out, "vantor-timeline %s\n", kVantorVersion);
        return 0;
      case ':':
        return bad(std::string("option '") + argv[optind - 1] + "' needs a value");
      default:
        return bad(std::string("unknown option '") + argv[optind - 1] + "'");
    }
  }
  if (optind == argc) return bad("give the wire log to draw, for example: vantor-timeline wire.log -o wire.svg");
  if (argc - optind > 1) return bad(std::string("one wire log at a time, not also '") + argv[optind + 1] + "'");
  if (options.from && options.to && *options.from > *options.to) return bad("--from comes after --to");
  if (text && overview) return bad("--text and --overview are two different outputs: give one");
  std::string path = argv[optind];
  bool html = !text && !overview && EndsWith(output, ".html");
  if (output == "-" && !text && isatty(fileno(out))) {
    return bad("the picture is SVG, not for a terminal: give -o FILE.svg or -o FILE.html, --text for a "
               "transcript, or send it elsewhere (vantor-timeline LOG > FILE.svg)");
  }

  std::string error;
  WireLogFile log;
  if (path == "-") {
    struct stat input;
    // This has to be checked on the real standard input: once spooled, the log's device and inode
    // would be those of the copy.
    if (output != "-" && fstat(fileno(stdin), &input) == 0 && S_ISREG(input.st_mode) &&
        SameFile(output, input.st_dev, input.st_ino)) {
      return bad("-o '" + output + "' is the wire log itself (standard input): give another file");
    }
    std::FILE* copy = SpoolStandardInput(&error);
    if (!copy || !log.Adopt(copy, "standard input", &error)) return say(error);
  } else if (!log.Open(path, &error)) {
    return say(error);
  }
  if (output != "-" && SameFile(output, log.device(), log.inode())) {
    return bad("-o '" + output + "' is the wire log '" + path + "' itself: give another file");
  }
  struct stat standard_output;
  // Catches a shell redirection onto the log itself, where there is no output path to compare.
  if (output == "-" && fstat(fileno(out), &standard_output) == 0 && S_ISREG(standard_output.st_mode) &&
      standard_output.st_dev == log.device() && standard_output.st_ino == log.inode()) {
    return bad("standard output is the wire log '" + path + "' itself: give -o another file");
  }
  TimelineFile picture;
  if (!picture.Open(output, &error, out)) return say("cannot write " + error);
  // Declared after `picture`, so it is destroyed first: the old signal actions are back before
  // `picture` removes what is left of its temporary file.
  StopRemoves stop_removes(picture.temporary());
  if (!log.Scan(&error)) return say(error);
  LogStream stream = StreamOf(&log);
  bool written = true;
  std::FILE* file = picture.stream();
  TextSink write = [file, &written](std::string_view piece) {
    // A failed piece keeps `written` false for good, even if later pieces go through. The
    // renderers are not told, so the flag is checked after they return.
    written = std::fwrite(piece.data(), 1, piece.size(), file) == piece.size() && written;
  };
  bool read = text       ? WriteTranscript(stream, options, write, &error)
              : overview ? WriteOverview(stream, options, write, &error)
              : html     ? WritePage(stream, options, write, &error)
                         : WritePicture(stream, options, write, &error);
  // Returning before Commit drops the temporary file, so an existing target keeps its old content.
  if (!read) return say(error);
  if (!written) {
    error = "'" + output + "': " + std::strerror(errno ? errno : EIO);
    return say("writing " + error);
  }
  if (!picture.Commit(&error)) return say("writing " + error);
  return 0;
}

}  // namespace vantor::record
