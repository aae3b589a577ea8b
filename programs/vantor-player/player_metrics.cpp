/*
 * Builds the metrics text and keeps a file up to date with it. PlayerMetricsText reads the player,
 * the deck and the screen at the moment of the call and puts the time of writing last.
 * MetricsWriter asks its text function for a new text on every tick, compares it without that last
 * line to the text last written, and replaces the file when it differs or enough ticks have
 * passed. Each tick schedules the next on the event queue, and alive_ stops one that outlives the
 * writer.
 */
#include "programs/vantor-player/player_metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "programs/vantor-player/options.h"
#include "record/metrics.h"

namespace vantor::player_front {

namespace {

void Metric(std::string* out, const char* name, const char* type, const char* help) {
  *out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

// %.9g drops trailing zeros, so the quantile labels come out as 0.5 and 0.99.
std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// Puts a backslash before a backslash or a double quote and turns a line break into \n, as a
// quoted label value in this text format needs; a raw quote would end the value early.
std::string LabelValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

std::string PlayerMetricsText(const sim::Player& player, const player_video::MediaDeck& deck,
                              const player_video::MpvScreen& screen, double now) {
  std::string out;
  Metric(&out, "vantor_player_info", "gauge", "The player's kind and its disc's edition.");
  out += std::string("vantor_player_info{kind=\"") + KindKeyword(player.kind()) + "\",edition=\"" +
         LabelValue(deck.disc().name) + "\"} 1\n";
  Metric(&out, "vantor_player_frame_on_screen", "gauge", "The disc frame whose picture is on the screen; -1 for black.");
  out += "vantor_player_frame_on_screen " + std::to_string(deck.FrameOnScreen()) + "\n";
  Metric(&out, "vantor_player_frame", "gauge", "The frame the deck is at.");
  out += "vantor_player_frame " + std::to_string(deck.Frame()) + "\n";
  Metric(&out, "vantor_player_motion", "gauge", "1 for the deck's motion now.");
  // Writes a line for each motion in the list, 1 for the current one and 0 for the others, so that
  // a series does not vanish when the motion changes.
  for (sim::Motion m : {sim::Motion::kParked, sim::Motion::kSpinningUp, sim::Motion::kStill, sim::Motion::kPlaying,
                        sim::Motion::kSearching, sim::Motion::kStopping}) {
    out += std::string("vantor_player_motion{motion=\"") + sim::MotionName(m) + "\"} " +
           (deck.motion() == m ? "1" : "0") + "\n";
  }
  Metric(&out, "vantor_player_searches_total", "counter", "Searches the player was asked for.");
  out += "vantor_player_searches_total " + std::to_string(deck.searches()) + "\n";
  Metric(&out, "vantor_player_searches_not_found_total", "counter", "Searches for a frame not on the disc.");
  out += "vantor_player_searches_not_found_total " + std::to_string(deck.failed_searches()) + "\n";
  const player_video::ShownStats& shown = deck.shown();
  Metric(&out, "vantor_player_search_picture_seconds", "summary",
         "Time from a search command to its picture on the screen (the last 4096 searches' quantiles).");
  // Sorted as a copy, since the deck's own record is only lent as const.
  std::vector<double> times = shown.times_ms;
  std::sort(times.begin(), times.end());
  for (double q : {0.5, 0.99}) {
    // Nearest rank: with 10 times, 0.5 gives ceil(5) = 5, index 4, and 0.99 gives ceil(9.9) = 10,
    // index 9. With no times the index would be -1, hence the test for empty first. Dividing by
    // 1e3 turns milliseconds into seconds.
    double value = times.empty() ? std::nan("") : times[static_cast<size_t>(std::ceil(q * times.size())) - 1] / 1e3;
    out += "vantor_player_search_picture_seconds{quantile=\"" + Number(q) + "\"} " +
           (times.empty() ? std::string("NaN") : Number(value)) + "\n";
  }
  out += "vantor_player_search_picture_seconds_sum " + Number(shown.sum_ms / 1e3) + "\n";
  out += "vantor_player_search_picture_seconds_count " + std::to_string(shown.searches) + "\n";
  Metric(&out, "vantor_player_frames_dropped_total", "counter", "Pictures the screen missed while playing.");
  out += "vantor_player_frames_dropped_total " + std::to_string(screen.frames_dropped()) + "\n";
  Metric(&out, "vantor_player_commands_total", "counter", "Commands the player took.");
  out += "vantor_player_commands_total " + std::to_string(player.stats().commands) + "\n";
  Metric(&out, "vantor_player_disc_faulty", "gauge", "1 once the disc files cannot be read.");
  out += std::string("vantor_player_disc_faulty ") + (deck.faulty() ? "1" : "0") + "\n";
  Metric(&out, "vantor_player_updated_timestamp_seconds", "gauge", "When this file was written.");
  out += "vantor_player_updated_timestamp_seconds " + Number(now) + "\n";
  return out;
}

MetricsWriter::MetricsWriter(std::string path, sim::EventQueue& events, std::FILE* messages,
                             std::function<std::string()> text)
    : path_(std::move(path)),
      events_(events),
      messages_(messages),
      text_(std::move(text)),
      alive_(std::make_shared<bool>(true)) {
  // Writes the first file and starts the chain of ticks, so text must be ready to call before the
  // writer is constructed.
  Tick();
}

// The queued tick is not cancelled; it finds the flag false or gone and does nothing.
MetricsWriter::~MetricsWriter() { *alive_ = false; }

void MetricsWriter::Tick() {
  std::string text = text_();
  // The last line, the time of writing, changes every time.
  std::string said = text.substr(0, text.rfind("vantor_player_updated_timestamp_seconds "));
  // The counter moves only when the text is unchanged, because || stops at the first true side;
  // the 30th unchanged tick after a write writes again. A failed write leaves last_ and unchanged_
  // alone, so a text that still differs, or a refresh that is due, is tried again on the next
  // tick.
  if (said != last_ || ++unchanged_ >= kRefreshTicks) {
    std::string error;
    bool written = record::ReplaceFile(path_, text, &error);
    if (!written && !failing_) std::fprintf(messages_, "vantor-player: warning: the metrics file %s\n", error.c_str());
    if (written && failing_) std::fprintf(messages_, "vantor-player: the metrics file is written again\n");
    failing_ = !written;
    if (written) {
      last_ = said;
      unchanged_ = 0;
    }
  }
  // this may dangle by the time the event runs, so the lambda also holds a weak pointer to the
  // flag and checks it before touching a member.
  std::weak_ptr<bool> alive = alive_;
  events_.ScheduleAfter(kEvery, [this, alive] {
    auto lock = alive.lock();
    if (lock && *lock) Tick();
  });
}

}  // namespace vantor::player_front
