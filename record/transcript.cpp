// The transcript: a line per board message with its time, bytes, meaning,
// what the bridge sent the player, the player's answers, the reply and the
// wait; the power-up and the shut-down on lines of their own; then the
// summary and the findings. Every byte from the log is shown as text
// (other bytes as ⟨0A⟩), so that nothing reaches the terminal raw.
#include <cmath>
#include <cstdio>
#include <deque>

#include "record/disc_frames.h"
#include "record/findings.h"
#include "record/language.h"
#include "record/session_stats.h"
#include "record/timeline.h"
#include "record/timeline_stream.h"

namespace vantor::record {

namespace {

std::string Seconds(Micros t) {
  char text[32];
  std::snprintf(text, sizeof text, "%10.3f", static_cast<double>(t) / 1e6);
  return text;
}

// The transcript, written as the session is read a second time: a line
// goes out once it is complete.
class Transcript : public SessionSink {
 public:
  Transcript(const WireLog& summary, const SessionStats& stats, const TimelineOptions& options, const TextSink& write)
      : log_(summary), s_(stats), from_(options.from.value_or(INT64_MIN)), to_(options.to.value_or(INT64_MAX)),
        write_(write), disc_(stats.player, stats.disc_fps), disc_moved_([this](const DiscMove& m) { DiscMoved(m); }) {}

  void OnEvent(const Event& e, size_t index, bool red, bool resend) override;
  void OnExchange(const Exchange& x) override {
    // Only the messages a line can start: from the window's start to its end.
    if (x.sent >= from_ && x.sent <= to_) exchanges_.push_back(x);
  }

  void Finish() {
    End();
    out_ += "\nsummary:\n";
    for (const std::string& line : SummaryLines(s_)) out_ += "  " + line + "\n";
    std::vector<Finding> findings = FindProblems(log_, s_);
    out_ += findings.empty() ? "findings: none\n" : "findings:\n";
    for (const Finding& f : findings) {
      out_ += "  - " + f.title + ": " + f.evidence + ".\n    try: " + f.fix + ".\n";
    }
    write_(out_);
    out_.clear();
  }

 private:
  void End();
  void Flush();
  void Item(const char* arrow, const std::string& text, bool join);
  void DiscMoved(const DiscMove& m);

  const WireLog& log_;
  const SessionStats& s_;
  Micros from_, to_;
  const TextSink& write_;
  std::deque<Exchange> exchanges_;  // decided, not yet met
  std::string out_;
  std::string line_;       // the line under way
  std::string tail_;       // what ends it: the reply and the wait
  bool to_player_last_ = false;  // the last item was a command (a Sony's bytes join it)
  bool starting_ = true, stopping_ = false;
  DiscFrames disc_;
  DiscFrames::Moved disc_moved_;
  std::string searched_;  // where the event's searches took the disc
};

// "[disc frame 1290 → 166]": the frame a search left and its target.
void Transcript::DiscMoved(const DiscMove& m) {
  if (m.kind != DiscMove::Kind::kSearch) return;
  searched_ += "  [disc frame ";
  if (m.from >= 0) searched_ += std::to_string(static_cast<long>(std::floor(m.from))) + " \xE2\x86\x92 ";
  searched_ += std::to_string(static_cast<long>(m.frame)) + "]";
}

void Transcript::Flush() {
  if (line_.empty()) return;
  out_ += line_ + tail_ + "\n";
  line_.clear();
  tail_.clear();
  to_player_last_ = false;
  if (out_.size() >= 65536) {
    write_(out_);
    out_.clear();
  }
}

void Transcript::Item(const char* arrow, const std::string& text, bool join) {
  if (join && to_player_last_) {
    line_ += text;
    return;
  }
  line_ += std::string("  ") + arrow + " " + text;
  to_player_last_ = std::string(arrow) == "\xE2\x86\x92";
}

void Transcript::OnEvent(const Event& e, size_t /*index*/, bool /*red*/, bool resend) {
  bool sony = s_.player == PlayerKind::kSony;
  searched_.clear();
  disc_.Add(e, disc_moved_);
  if (e.time < from_ || e.time > to_) return;
  if (starting_ && s_.running >= 0 && e.time >= s_.running) {
    starting_ = false;
    Flush();
  }
  if (!stopping_ && log_.key && e.time >= *log_.key) {
    stopping_ = true;
    Flush();
    line_ = Seconds(*log_.key) + "  shut-down (a key or signal)";
  }
  // A new board message starts its line; one the bridge does not take
  // while it starts up gets a line of its own.
  while (!exchanges_.empty() && exchanges_.front().sent <= e.time && e.kind == Event::Kind::kBytes &&
         e.direction == Direction::kBoardToBridge) {
    Exchange x = std::move(exchanges_.front());
    exchanges_.pop_front();
    std::string head = Seconds(x.sent) + "  " + PlainLabel(x.message) + "  " +
                       DescribeBurst(Direction::kBoardToBridge, s_.player, x.message);
    if (starting_ && !x.answered) {
      out_ += head + "  (the bridge is starting up)\n";
      continue;
    }
    starting_ = false;
    Flush();
    line_ = head;
    tail_ = x.answered ? "  \xE2\x86\x92 " + PlainLabel(x.reply) + "  " + FormatWait(x.Wait()) : "  (no reply)";
  }
  std::string note;
  switch (e.kind) {
    case Event::Kind::kBytes:
      if (e.direction == Direction::kBridgeToPlayer) {
        if (line_.empty()) line_ = Seconds(e.time) + (starting_ ? "  start-up" : "  the bridge by itself");
        if (resend && !(sony && to_player_last_)) line_ += "  resent:";
        Item("\xE2\x86\x92", PlainLabel(e.bytes), sony);
        if (!searched_.empty() && !resend) {
          line_ += searched_;
          to_player_last_ = false;
        }
      } else if (e.direction == Direction::kPlayerToBridge) {
        if (sony && e.bytes.find_first_not_of('\x0A') == std::string::npos) break;  // a byte taken
        if (line_.empty()) line_ = Seconds(e.time) + "  the player by itself";
        // A Sony's answer bytes by their names.
        Item("\xE2\x86\x90", sony && !DescribeBurst(e.direction, s_.player, e.bytes).empty()
                                   ? DescribeBurst(e.direction, s_.player, e.bytes)
                                   : PlainLabel(e.bytes),
             false);
        if (IsGarbledAnswer(s_.player, e.bytes)) line_ += "  [garbled]";
      }
      break;
    case Event::Kind::kError:
      note = "[" + PlainLabel(e.name) + " error from the " + (IsBoardSide(e.direction) ? "board" : "player") + "]";
      break;
    case Event::Kind::kDevice:
      note = std::string("[COM") + (IsBoardSide(e.direction) ? "2" : "1") + " device " + PlainLabel(e.name) +
             (e.detail.empty() ? "" : " (" + PlainLabel(e.detail) + ")") + "]";
      break;
    case Event::Kind::kLine:
      if (e.name == "CTS" && e.direction == Direction::kBoardToBridge) note = e.on ? "[CTS on]" : "[CTS off]";
      break;
    case Event::Kind::kSettings:
      break;
  }
  if (!note.empty()) {
    if (line_.empty()) line_ = Seconds(e.time) + (starting_ ? "  start-up" : "");
    line_ += "  " + note;
    to_player_last_ = false;
  }
}

void Transcript::End() {
  if (!stopping_ && log_.key && *log_.key >= from_ && *log_.key <= to_) {
    Flush();
    line_ = Seconds(*log_.key) + "  shut-down (a key or signal)";
  }
  Flush();
  if (log_.exit_status && to_ == INT64_MAX) out_ += "the bridge ended with status " + std::to_string(*log_.exit_status) + "\n";
}

}  // namespace

bool WriteTranscript(const LogStream& log, const TimelineOptions& options, const TextSink& write, std::string* error) {
  SessionStats stats;
  if (!ReadStats(log, &stats, nullptr, error)) return false;
  Transcript transcript(log.summary, stats, options, write);
  if (!Replay(log, &transcript, error)) return false;
  transcript.Finish();
  return true;
}

}  // namespace vantor::record
