#include "record/metrics.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "record/append_format.h"
#include "tty/printable_name.h"

namespace vantor::record {

namespace {

void Help(std::string* out, const char* name, const char* type, const char* help) {
  AppendFormat(out, "# HELP %s %s\n# TYPE %s %s\n", name, help, name, type);
}

// A label value as the format wants it: backslash, quote and newline escaped.
std::string LabelValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

const char* PlayerName(const CoreState& c) {
  switch (c.player_type) {
    case 1: return c.old_philips ? "philips_old" : "philips";
    case 2: return "pioneer";
    case 3: return "sony";
    default: return "none";
  }
}

const char* DiscName(uint8_t disc) {
  switch (disc) {
    case 1: return "philips_1983_pal";
    case 2: return "sc_1991_pal";
    case 3: return "ntsc_1983";
    case 4: return "ntsc_1991";
    default: return "unknown";
  }
}

const char* GameName(uint8_t game) {
  switch (game) {
    case 0: return "incompatible";
    case 1: return "dragons_lair";
    case 2: return "space_ace";
    default: return "not_detected";
  }
}

// A player answer that makes the bridge send its command again.
bool IsFailureAnswer(uint8_t player_type, const std::string& bytes) {
  switch (player_type) {
    case 1: return bytes.find('N') != std::string::npos;
    case 2: return bytes.find('E') != std::string::npos;
    case 3: return bytes.find_first_of(std::string("\x0B\x02\x05\x06", 4)) != std::string::npos;
    default: return false;
  }
}

// One start bit, the data bits, a parity bit if used and the stop bits: 8N1 at 9600 is 10 bits,
// about 1042 us. A rate of 0 is taken as 9600, which keeps the division from having a zero
// divisor.
double FrameMicros(const LineSettings& s) {
  int bits = 1 + s.data_bits + (s.parity == 'N' ? 0 : 1) + s.stop_bits;
  return bits * 1e6 / (s.bit_rate ? s.bit_rate : 9600);
}

double WallNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

SessionMetrics::SessionMetrics(std::string program, std::string version, double start)
    : program_(std::move(program)), version_(std::move(version)), start_(start) {}

double SessionMetrics::Frame() const { return FrameMicros(board_settings_); }

bool SessionMetrics::Feed(const Event& e) {
  // Every message that began before this event is in: replies that began
  // by now are settled.
  Settle(e.time);
  switch (e.kind) {
    case Event::Kind::kSettings:
      if (e.com == 2) board_settings_ = e.settings;
      return false;
    case Event::Kind::kLine:
      if (e.direction == Direction::kBoardToBridge && e.name == "CTS" && e.on != cts_) {
        cts_ = e.on;
        return true;
      }
      return false;
    case Event::Kind::kError:
      ++line_errors_[{ComOf(e.direction), e.name}];
      return false;
    case Event::Kind::kDevice: {
      int port = ComOf(e.direction) - 1;
      bool back = e.name == "back";
      if (back) ++reopened_[port];
      bool changed = present_[port] != back;
      present_[port] = back;
      return changed;
    }
    case Event::Kind::kBytes:
      switch (e.direction) {
        case Direction::kBoardToBridge: BoardBytes(e); break;
        case Direction::kBridgeToBoard: Reply(e); break;
        case Direction::kBridgeToPlayer:
          ++player_commands_;
          if (resend_due_) ++resends_;
          resend_due_ = false;
          break;
        case Direction::kPlayerToBridge: PlayerAnswer(e); break;
      }
      return false;
  }
  return false;
}

// A board message ends with its CR. Its reply is the first reply to the
// board that begins after the message began and before the next message
// does: by the order of the events, not by when the message's bytes would
// have ended on the wire (a pseudo-terminal, or an adapter that hands over
// a whole message in one read, shows the reply before that). One left
// without a reply when the next one begins counts as unanswered ("N").
void SessionMetrics::BoardBytes(const Event& e) {
  resend_due_ = false;
  for (size_t i = 0; i < e.bytes.size(); ++i) {
    if (!in_message_) {
      in_message_ = true;
      message_start_ = e.time + static_cast<Micros>(std::llround(static_cast<double>(i) * Frame()));
      Settle(message_start_);
      if (awaiting_) ++replies_["N"];
      awaiting_ = false;
    }
    if (e.bytes[i] != '\r') continue;
    in_message_ = false;
    ++board_messages_;
    awaiting_ = true;
    awaited_ = {message_start_, e.time + static_cast<Micros>(std::llround(static_cast<double>(i + 1) * Frame()))};
  }
}

// A burst to the board may hold several replies (the bridge answering
// messages that came back to back), and a reply may span bursts (a bridge
// held up between two bytes): each reply runs up to its CR. Only the start
// of a burst's first byte is known; a reply later in it began at its place
// or later.
void SessionMetrics::Reply(const Event& e) {
  for (size_t i = 0; i < e.bytes.size(); ++i) {
    if (pending_.empty() || pending_.back().complete) {
      PendingReply r;
      r.start = e.time + static_cast<Micros>(std::llround(static_cast<double>(i) * Frame()));
      r.follows = i > 0;
      pending_.push_back(r);
    }
    PendingReply& r = pending_.back();
    r.bytes += e.bytes[i];
    if (e.bytes[i] == '\r') {
      r.complete = true;
      r.end = e.time + static_cast<Micros>(std::llround(static_cast<double>(i + 1) * Frame()));
    }
  }
  Settle(e.time);
}

// Gives the awaited message the first pending reply that began by `until`,
// and counts each reply once it is complete. A reply that began before the
// message did answers nothing; one later in its burst, which may have begun
// after its place says, waits for the next message when none is awaited.
void SessionMetrics::Settle(Micros until) {
  while (!pending_.empty()) {
    PendingReply& r = pending_.front();
    if (r.fate == PendingReply::kOpen) {
      if (r.start > until || (!awaiting_ && r.follows)) return;
      if (awaiting_ && (r.follows || r.start >= awaited_.start)) {
        r.fate = PendingReply::kAnswers;
        r.message_end = awaited_.end;
        awaiting_ = false;
      } else {
        r.fate = PendingReply::kAnswersNothing;
      }
    }
    if (!r.complete) return;
    if (r.fate == PendingReply::kAnswers) Count(r);
    pending_.pop_front();
  }
}

void SessionMetrics::Count(const PendingReply& r) {
  std::string kind = r.bytes.size() >= 2 && r.bytes[0] == 'A' ? r.bytes.substr(0, 2) : "other";
  ++replies_[kind == "A0" || kind == "A1" || kind == "AN" ? kind : "other"];
  double seconds = static_cast<double>(std::max<Micros>(0, r.end - r.message_end)) / 1e6;
  ++reply_count_;
  reply_sum_ += seconds;
  for (size_t i = 0; i < sizeof kReplyBuckets / sizeof kReplyBuckets[0]; ++i) {
    if (seconds <= kReplyBuckets[i]) ++buckets_[i];
  }
}

// A reply still without its CR ends where its bytes would have at the line's rate.
void SessionMetrics::Finish() {
  if (!pending_.empty() && !pending_.back().complete) {
    PendingReply& r = pending_.back();
    r.complete = true;
    r.end = r.start + static_cast<Micros>(std::llround(static_cast<double>(r.bytes.size()) * Frame()));
  }
  Settle(INT64_MAX);
}

void SessionMetrics::PlayerAnswer(const Event& e) {
  // Judged by the player type last given to SetCore, so the core state has to be set before the
  // lines are fed.
  if (!IsFailureAnswer(core_.player_type, e.bytes)) return;
  ++failure_answers_;
  resend_due_ = true;
}

bool SessionMetrics::FeedLines(std::string_view lines) {
  WireLog log;
  std::string error;
  // The lines are the writer's own: a line it could not have written is
  // refused with the whole batch, which then counts for nothing.
  if (!ReadWireLog(lines, "metrics", &log, &error)) return false;
  bool changed = false;
  // Feed stands first because || would skip it once changed is true, and the event would be lost.
  for (const Event& e : log.events) changed = Feed(e) || changed;
  return changed;
}

bool SessionMetrics::SetCore(const CoreState& core) {
  if (core == core_) return false;
  core_ = core;
  return true;
}

std::string SessionMetrics::Text(double now) const {
  std::string out;
  out.reserve(4096);
  Help(&out, "vantor_build_info", "gauge", "The bridge program and its version.");
  AppendFormat(&out, "vantor_build_info{program=\"%s\",version=\"%s\"} 1\n", LabelValue(program_).c_str(),
      LabelValue(version_).c_str());
  Help(&out, "vantor_info", "gauge", "The player kind and disc the bridge was started for, and the game detected.");
  AppendFormat(&out, "vantor_info{player=\"%s\",disc=\"%s\",game=\"%s\"} 1\n", PlayerName(core_), DiscName(core_.disc),
      GameName(core_.game));
  Help(&out, "vantor_start_time_seconds", "gauge", "When the bridge started, in seconds since the epoch.");
  AppendFormat(&out, "vantor_start_time_seconds %.3f\n", start_);
  Help(&out, "vantor_metrics_written_timestamp_seconds", "gauge", "When this file was written.");
  AppendFormat(&out, "vantor_metrics_written_timestamp_seconds %.3f\n", now);
  Help(&out, "vantor_board_ready", "gauge", "1 while the board holds CTS up.");
  AppendFormat(&out, "vantor_board_ready %d\n", cts_ ? 1 : 0);
  Help(&out, "vantor_player_ready", "gauge", "1 once the player has answered its power-up.");
  AppendFormat(&out, "vantor_player_ready %d\n", core_.player_ready ? 1 : 0);
  Help(&out, "vantor_port_present", "gauge", "1 while the port's device is there, 0 while it is gone.");
  AppendFormat(&out, "vantor_port_present{port=\"COM1\",peer=\"player\"} %d\n", present_[0] ? 1 : 0);
  AppendFormat(&out, "vantor_port_present{port=\"COM2\",peer=\"board\"} %d\n", present_[1] ? 1 : 0);
  Help(&out, "vantor_device_reopened_total", "counter", "Times the port's device came back and was opened again.");
  AppendFormat(&out, "vantor_device_reopened_total{port=\"COM1\",peer=\"player\"} %llu\n",
      static_cast<unsigned long long>(reopened_[0]));
  AppendFormat(&out, "vantor_device_reopened_total{port=\"COM2\",peer=\"board\"} %llu\n",
      static_cast<unsigned long long>(reopened_[1]));
  Help(&out, "vantor_board_messages_total", "counter", "Messages from the board (each up to its CR).");
  AppendFormat(&out, "vantor_board_messages_total %llu\n", static_cast<unsigned long long>(board_messages_));
  Help(&out, "vantor_board_replies_total", "counter",
       "Replies to the board by kind (A0, A1, AN, other; N: a message left without a reply).");
  for (const char* kind : {"A0", "A1", "AN", "N", "other"}) {
    // Kinds not seen yet are printed as 0, so the same series appear from the first write on. find
    // is used since operator[] would add entries and cannot be called on the map in a const
    // method.
    auto it = replies_.find(kind);
    AppendFormat(&out, "vantor_board_replies_total{kind=\"%s\"} %llu\n", kind,
        static_cast<unsigned long long>(it == replies_.end() ? 0 : it->second));
  }
  Help(&out, "vantor_player_commands_total", "counter", "Bursts of bytes the bridge sent the player.");
  AppendFormat(&out, "vantor_player_commands_total %llu\n", static_cast<unsigned long long>(player_commands_));
  Help(&out, "vantor_player_failure_answers_total", "counter", "Player answers that report a failure.");
  AppendFormat(&out, "vantor_player_failure_answers_total %llu\n", static_cast<unsigned long long>(failure_answers_));
  Help(&out, "vantor_player_resends_total", "counter", "Commands the bridge sent again after a failure answer.");
  AppendFormat(&out, "vantor_player_resends_total %llu\n", static_cast<unsigned long long>(resends_));
  Help(&out, "vantor_line_errors_total", "counter", "Line errors by port and kind.");
  for (int com = 1; com <= 2; ++com) {
    for (const char* kind : {"framing", "parity", "overrun", "break"}) {
      auto it = line_errors_.find({com, kind});
      AppendFormat(&out, "vantor_line_errors_total{port=\"COM%d\",kind=\"%s\"} %llu\n", com, kind,
          static_cast<unsigned long long>(it == line_errors_.end() ? 0 : it->second));
    }
  }
  Help(&out, "vantor_reply_seconds", "histogram",
       "From the end of a board message to the end of the bridge's reply.");
  for (size_t i = 0; i < sizeof kReplyBuckets / sizeof kReplyBuckets[0]; ++i) {
    AppendFormat(&out, "vantor_reply_seconds_bucket{le=\"%g\"} %llu\n", kReplyBuckets[i],
        static_cast<unsigned long long>(buckets_[i]));
  }
  AppendFormat(&out, "vantor_reply_seconds_bucket{le=\"+Inf\"} %llu\n", static_cast<unsigned long long>(reply_count_));
  AppendFormat(&out, "vantor_reply_seconds_sum %.6f\n", reply_sum_);
  AppendFormat(&out, "vantor_reply_seconds_count %llu\n", static_cast<unsigned long long>(reply_count_));
  return out;
}

namespace {

// What a file that is not a regular one is, for a message.
const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISSOCK(mode)) return "a socket";
  return "something";
}

// The mode a new file gets from open(..., 0644): the process's umask read
// without changing it (umask() would, for every thread at once).
mode_t NewFileMode() {
  static const mode_t mode = [] {
    std::ifstream status("/proc/self/status");
    std::string word;
    mode_t mask = 022;
    while (status >> word) {
      if (word == "Umask:") {
        status >> std::oct >> mask;
        break;
      }
    }
    return static_cast<mode_t>(0644 & ~mask);
  }();
  return mode;
}

std::string Quoted(const std::string& path) { return "'" + tty::PrintableName(path) + "': "; }

// A temporary file of a fresh name beside `path` (O_EXCL: nothing planted
// there is opened or followed); its descriptor, or -1 with the reason.
int MakeTemporary(const std::string& path, std::string* name, std::string* why) {
  std::vector<char> pattern(path.begin(), path.end());
  for (char c : std::string(".XXXXXX")) pattern.push_back(c);
  pattern.push_back('\0');
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    *why = std::string("cannot create a file in its folder: ") + strerror(errno);
    return -1;
  }
  *name = pattern.data();
  return fd;
}

}  // namespace

std::string WhyNotReplaceable(const std::string& path, const struct stat* spare) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? "" : strerror(errno);
  if (S_ISLNK(st.st_mode)) return "a symbolic link, not a regular file (links are never followed)";
  if (!S_ISREG(st.st_mode)) return std::string(KindOf(st.st_mode)) + ", not a regular file";
  if (spare && st.st_dev == spare->st_dev && st.st_ino == spare->st_ino) return "the same file as the wire log";
  return "";
}

bool CanReplace(const std::string& path, const struct stat* spare, std::string* why) {
  *why = WhyNotReplaceable(path, spare);
  if (!why->empty()) return false;
  std::string temporary;
  int fd = MakeTemporary(path, &temporary, why);
  if (fd < 0) return false;
  close(fd);
  unlink(temporary.c_str());
  return true;
}

bool ReplaceFile(const std::string& path, const std::string& text, std::string* error, const struct stat* spare,
                 struct stat* written) {
  std::string why = WhyNotReplaceable(path, spare);
  if (!why.empty()) {
    *error = Quoted(path) + why;
    return false;
  }
  std::string temporary;
  int fd = MakeTemporary(path, &temporary, &why);
  if (fd < 0) {
    *error = Quoted(path) + why;
    return false;
  }
  auto fail = [&](int code) {
    *error = Quoted(path) + strerror(code);
    if (fd >= 0) close(fd);
    unlink(temporary.c_str());
    return false;
  };
  if (fchmod(fd, NewFileMode()) != 0) return fail(errno);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(n);
  }
  if (written && fstat(fd, written) != 0) return fail(errno);
  int closed = close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  // Looked at again just before the rename: what took the name meanwhile
  // is left alone too.
  why = WhyNotReplaceable(path, spare);
  if (!why.empty()) {
    unlink(temporary.c_str());
    *error = Quoted(path) + why;
    return false;
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);
  return true;
}

bool SameFileName(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  namespace fs = std::filesystem;
  std::error_code ea, eb;
  fs::path ca = fs::weakly_canonical(fs::absolute(a, ea), ea);
  fs::path cb = fs::weakly_canonical(fs::absolute(b, eb), eb);
  if (ea || eb) return a == b;
  return ca == cb;
}

MetricsPublisher::MetricsPublisher(std::string path, SessionMetrics metrics, PublisherTiming timing)
    : path_(std::move(path)), metrics_(std::move(metrics)), timing_(timing) {}

// Destroying a std::thread that is still joinable ends the program, so the thread is joined here
// at the latest.
MetricsPublisher::~MetricsPublisher() { Stop(); }

void MetricsPublisher::Spare(const struct stat& file) {
  spare_ = file;
  has_spare_ = true;
}

bool MetricsPublisher::Write(std::string* error) {
  return ReplaceFile(path_, metrics_.Text(WallNow()), error, has_spare_ ? &spare_ : nullptr, &written_);
}

bool MetricsPublisher::Start(std::string* error) {
  if (!Write(error)) return false;
  // Signals are for the program's main thread (the bridge's stop), never this one.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  thread_ = std::thread([this] { Loop(); });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return true;
}

void MetricsPublisher::Line(const std::string& line) {
  // A state change is worth a write at once: the thread wakes for the
  // lines that may hold one (a modem line or a device), not for every
  // burst; else only for the first line since it last took them in.
  bool state = line.find(" CTS ") != std::string::npos || line.find(" device ") != std::string::npos;
  bool first;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A thread that fell a megabyte behind: the counters miss these lines.
    if (lines_.size() + line.size() > kBufferLimit) return;
    lines_ += line;
    state_line_ = state_line_ || state;
    first = !whole_line_ && line.find('\n') != std::string::npos;
    whole_line_ = whole_line_ || first;
  }
  if (state || first) wake_.notify_one();
}

void MetricsPublisher::Core(const CoreState& core) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (core == core_) return;
    core_ = core;
    core_changed_ = true;
  }
  wake_.notify_one();
}

void MetricsPublisher::Stop() {
  // Lets a second call, or one without a started thread, return at once; Stop followed by the
  // destructor depends on it.
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

std::string MetricsPublisher::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

// A change of state is written at once, other lines within timing_.batch
// of the first of them; while nothing changes the thread sleeps, waking
// only to set the file's time (timing_.touch) and to rewrite it
// (timing_.refresh). A last write when stopping.
void MetricsPublisher::Loop() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point written_at = Clock::now(), touched_at = written_at;  // Start wrote it
  bool failing = false;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Clock::time_point due = std::min(touched_at + timing_.touch, written_at + timing_.refresh);
    if (whole_line_) due = std::min(due, written_at + timing_.batch);
    if (!stop_ && !core_changed_ && !state_line_ && Clock::now() < due) {
      wake_.wait_until(lock, due);
      continue;
    }
    bool stopping = stop_;
    // Whole lines only: the rest waits for its line feed.
    std::string lines;
    size_t end = lines_.rfind('\n');
    if (end != std::string::npos) {
      lines = lines_.substr(0, end + 1);
      lines_.erase(0, end + 1);
    }
    whole_line_ = state_line_ = false;
    CoreState core = core_;
    core_changed_ = false;
    lock.unlock();
    bool news = metrics_.SetCore(core);
    if (!lines.empty()) {
      metrics_.FeedLines(lines);
      news = true;
    }
    if (stopping) metrics_.Finish();
    Clock::time_point now = Clock::now();
    bool rewrite = news || stopping || failing || now >= written_at + timing_.refresh;
    if (!rewrite) {
      // Nothing new: the file keeps its text and gets the time. One that is
      // not the file written last any more is written again.
      struct stat there;
      rewrite = lstat(path_.c_str(), &there) != 0 || there.st_dev != written_.st_dev ||
                there.st_ino != written_.st_ino || utimensat(AT_FDCWD, path_.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) != 0;
      touched_at = now;
    }
    std::string error;
    bool failed = false;
    if (rewrite) {
      failed = !Write(&error);
      written_at = touched_at = Clock::now();
      if (failed != failing && report_) report_(failed ? error : "");
      failing = failed;
    }
    lock.lock();
    if (failed && error_.empty()) error_ = error;
    if (stopping) return;
  }
}

}  // namespace vantor::record
