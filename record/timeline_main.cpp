/*
 * Turns a command line into one rendering of a wire log and an exit status. TimelineMain parses
 * and checks the options, opens the output through TimelineFile, reads and parses the log, picks
 * one renderer and writes its string in a single call. Messages go to the error stream it was
 * handed, and each failure returns 2. TimelineFile must be opened before it is written; its
 * ownership flag decides whether the stream is closed or only flushed. RenderLogText is a shorter
 * path for log text already in memory.
 */
#include "record/timeline_main.h"

#include <getopt.h>

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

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

// Only `text` is lowered, so `end` must be given in lower case: "WIRE.HTML" matches ".html", but
// nothing would match ".HTML".
bool EndsWith(const std::string& text, const char* end) {
  size_t n = std::strlen(end);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != end[i]) return false;
  }
  return true;
}

// Seconds to microseconds, rounded: "1.5" gives 1500000. The whole string must be a number, so "",
// "5s", "nan" and "-1" fail and leave *value alone. The cap of 1e9 seconds keeps the product at
// 1e15, well inside 64 bits.
bool ParseSeconds(const char* text, Micros* value) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  if (errno || end == text || *end || !std::isfinite(v) || v < 0 || v > 1e9) return false;
  *value = static_cast<Micros>(std::llround(v * 1e6));
  return true;
}

bool ReadAll(std::FILE* in, std::string* text) {
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text->append(buffer, n);
  // fread returns 0 both at the end and on an error; only ferror tells them apart.
  return !std::ferror(in);
}

}  // namespace

// Closes an owned file that Write has not closed, as when the log turns out to be unreadable.
TimelineFile::~TimelineFile() {
  if (owned_ && file_) std::fclose(file_);
}

bool TimelineFile::Open(const std::string& path, std::string* error, std::FILE* out) {
  path_ = path;
  // The caller's stream is not owned, so it is never closed here. Without `out`, "-" is an
  // ordinary file name.
  if (path == "-" && out) {
    file_ = out;
    return true;
  }
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    *error = "'" + path + "': " + std::strerror(errno);
    return false;
  }
  owned_ = true;
  return true;
}

bool TimelineFile::Write(const std::string& svg, std::string* error) {
  // Cleared so that an old errno is not reported; a failure that sets none is shown as EIO.
  errno = 0;
  bool ok = std::fwrite(svg.data(), 1, svg.size(), file_) == svg.size();
  // The close or flush stands before `&& ok` so that it runs even after a short write. Buffered
  // bytes may reach the disk only here, so a full disk can first show at this point.
  ok = (owned_ ? std::fclose(file_) : std::fflush(file_)) == 0 && ok;
  // Forgets the closed file, or the destructor would close it again.
  if (owned_) file_ = nullptr, owned_ = false;
  if (!ok) *error = "'" + path_ + "': " + std::strerror(errno ? errno : EIO);
  return ok;
}

// Draws the whole session with default options; on failure *svg is left as it was.
bool RenderLogText(const std::string& log_text, const std::string& name, std::string* svg, std::string* error) {
  WireLog log;
  if (!ReadWireLog(log_text, name, &log, error)) return false;
  *svg = RenderTimeline(log);
  return true;
}

int TimelineMain(int argc, char** argv, std::FILE* out, std::FILE* err) {
  // Starting at 1000 keeps these values clear of the characters getopt_long returns, such as 'o',
  // 'h' and ':'.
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
  auto bad = [err](const std::string& what) {
    std::fprintf(err, "vantor-timeline: %s\nTry 'vantor-timeline --help'.\n", what.c_str());
    return 2;
  };
  TimelineOptions options;
  std::string output = "-";
  bool text = false, overview = false;
  // Zero makes glibc start a fresh scan, so this function can run more than once in a process.
  optind = 0;
  // Silences getopt's own messages, which would go to stderr instead of `err`.
  opterr = 0;
  for (;;) {
    // The leading ':' makes a missing value come back as ':' and not as '?', which gives it its
    // own message.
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
  // Equal bounds pass and keep the events at that one instant.
  if (options.from && options.to && *options.from > *options.to) return bad("--from comes after --to");
  if (text && overview) return bad("--text and --overview are two different outputs: give one");
  std::string path = argv[optind];
  // The name picks the page only when neither option picks another output: --overview with -o
  // a.html still writes SVG.
  bool html = !text && !overview && EndsWith(output, ".html");
  if (output == "-" && !text && isatty(fileno(out))) {
    return bad("the picture is SVG, not for a terminal: give -o FILE.svg or -o FILE.html, --text for a "
               "transcript, or send it elsewhere (vantor-timeline LOG > FILE.svg)");
  }

  std::string error;
  TimelineFile picture;
  if (!picture.Open(output, &error, out)) {
    std::fprintf(err, "vantor-timeline: cannot write %s\n", error.c_str());
    return 2;
  }
  WireLog log;
  if (path == "-") {
    std::string input;
    if (!ReadAll(stdin, &input)) {
      std::fprintf(err, "vantor-timeline: reading standard input failed: %s\n", std::strerror(errno));
      return 2;
    }
    if (!ReadWireLog(input, "standard input", &log, &error)) {
      std::fprintf(err, "vantor-timeline: %s\n", error.c_str());
      return 2;
    }
  } else if (!ReadWireLogFile(path, &log, &error)) {
    std::fprintf(err, "vantor-timeline: %s\n", error.c_str());
    return 2;
  }
  // At most one of the three flags is true here, so the order of the tests does not matter.
  std::string result = text       ? RenderTranscript(log, options)
                       : overview ? RenderOverview(log, options)
                       : html     ? RenderTimelineHtml(log, options)
                                  : RenderTimeline(log, options);
  if (!picture.Write(result, &error)) {
    std::fprintf(err, "vantor-timeline: writing %s\n", error.c_str());
    return 2;
  }
  return 0;
}

}  // namespace vantor::record
