/*
 * Replays a session's events into one small state: the frame at_ at the time since_, and whether
 * the disc advances from there. Add first ends a play that ran off the side before the event, then
 * hands the bytes for the player to the reader of its command language. Those readers reduce each
 * command to Search or Motion, which change the state and report the move. FrameAt computes from
 * that state without changing it, so events must be added in order of time.
 */
#include "record/disc_frames.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

namespace vantor::record {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Sony command bytes that move the disc.
constexpr uint8_t kSonyPlay = 0x3A, kSonyStop = 0x3F, kSonyEnter = 0x40, kSonySearch = 0x43, kSonyStill = 0x4F;
constexpr int kSonyMaxDigits = 5;

}  // namespace

DiscEdition DiscOf(const Header& header) {
  // The first keyword that names a disc wins, and only all-capital or all-small spellings count.
  for (const std::string& k : header.keywords) {
    if (k == "SC" || k == "sc") return {"Software Corner 1991 (PAL)", 25.0};
    if (k == "NTSC_1983" || k == "ntsc_1983") return {"Pioneer 1983 (NTSC)", 29.97};
    if (k == "NTSC_1991" || k == "ntsc_1991") return {"Pioneer 1991 (NTSC)", 29.97};
  }
  return {"Philips 1983 (PAL)", 25.0};
}

DiscFrames::DiscFrames(PlayerKind player, double fps) : player_(player), per_micro_(fps / 1e6) {}

double DiscFrames::FrameAt(Micros t) const {
  if (!known_) return -1;
  if (!playing_) return at_;
  // At 25 frames a second, two seconds after frame 100 give 150. The max keeps a search beyond the
  // side's end at its own frame instead of pulling it back to kSideEnd.
  return std::min(at_ + static_cast<double>(t - since_) * per_micro_, std::max(at_, kSideEnd));
}

void DiscFrames::Settle(Micros t, const Moved& moved) {
  if (!known_ || !playing_) return;
  // The time left is rounded up so that the play has reached the end by then: from frame 53950 at
  // 25 fps, about two seconds after since_. A play that starts at or past the end stops at since_.
  Micros end = since_ + (at_ < kSideEnd ? static_cast<Micros>(std::ceil((kSideEnd - at_) / per_micro_)) : 0);
  if (end <= t) Motion(end, false, moved);
}

void DiscFrames::Add(const Event& e, const Moved& moved) {
  Settle(e.time, moved);
  // When the player's device comes or goes, a half-read line is dropped, so that it is not joined
  // to bytes sent afterwards.
  if (e.kind == Event::Kind::kDevice && !IsBoardSide(e.direction)) line_size_ = 0;
  if (e.kind != Event::Kind::kBytes) return;
  if (e.direction == Direction::kPlayerToBridge) {
    // The bridge takes a '1' anywhere in a Philips answer as "A1".
    if (play_on_answer_ && e.bytes.find('1') != std::string::npos) Motion(e.time, true, moved);
    return;
  }
  if (e.direction != Direction::kBridgeToPlayer) return;
  if (player_ == PlayerKind::kSony) {
    for (char c : e.bytes) SonyByte(static_cast<uint8_t>(c), e.time, moved);
    return;
  }
  if (player_ == PlayerKind::kUnknown) return;
  for (char c : e.bytes) {
    if (c == '\r' || c == '\n') {
      if (line_size_ > 0) Line(std::string_view(line_, line_size_), e.time, moved);
      line_size_ = 0;
    } else if (c != '\0' && c != ' ' && line_size_ < kLineMax) {
      line_[line_size_++] = c;  // the players pass over padding and spaces
    }
  }
}

void DiscFrames::Line(std::string_view line, Micros t, const Moved& moved) {
  if (player_ == PlayerKind::kPioneer) {
    PioneerLine(line, t, moved);
  } else {
    PhilipsLine(line, t, moved);
  }
}

// A Philips line is read a command at a time, as the player reads it.
void DiscFrames::PhilipsLine(std::string_view s, Micros t, const Moved& moved) {
  size_t pos = 0;
  while (pos < s.size()) {
    char c = s[pos];
    char arg = pos + 1 < s.size() ? s[pos + 1] : '\0';
    bool switch_arg = arg == '0' || arg == '1';
    if (c == 'F') {
      // A search takes seven characters, as in "F00166N"; an F without five digits and a mode
      // letter is skipped alone and reading goes on right after it.
      bool digits = pos + 6 < s.size();
      for (size_t k = 1; digits && k <= 5; ++k) digits = IsDigit(s[pos + k]);
      if (!digits) {
        ++pos;
        continue;
      }
      char mode = s[pos + 6];
      if (mode == 'R' || mode == 'N') {
        int32_t frame = 0;
        for (size_t k = 1; k <= 5; ++k) frame = frame * 10 + (s[pos + k] - '0');
        Search(t, frame, mode == 'N', moved);
      }
      pos += 7;
      continue;
    }
    if (c == ',' && switch_arg) {
      if (arg == '0') Motion(t, false, moved);  // stop; ",1" spins up and stands at the frame
      pos += 2;
      continue;
    }
    if ((c == '?' && arg == 'F') || (switch_arg && (c == 'A' || c == 'B' || c == 'D' || c == 'E' || c == 'I'))) {
      // Skipped as a pair, so that the F of "?F" is not taken for the start of a search.
      pos += 2;
      continue;
    }
    if (c == '*' || c == '/') Motion(t, false, moved);
    if (c == 'N') Motion(t, true, moved);
    ++pos;
  }
}

void DiscFrames::PioneerLine(std::string_view line, Micros t, const Moved& moved) {
  std::vector<PioneerCommand> commands;
  SplitPioneerLine(line, &commands);  // the commands before one that is not are carried out
  for (const PioneerCommand& c : commands) {
    std::string m(c.mnemonic);
    for (char& ch : m) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (m == "SE" && !c.argument.empty() && c.argument.size() <= 5) {
      int32_t frame = 0;
      for (char d : c.argument) frame = frame * 10 + (d - '0');
      Search(t, frame, false, moved);
    } else if (m == "PL") {
      Motion(t, true, moved);
    } else if (m == "ST" || m == "PA" || m == "RJ") {
      Motion(t, false, moved);
    }
  }
}

// A Sony takes a search as 'C', the digits and '@', a byte at a time; any
// other command byte ends the entry.
void DiscFrames::SonyByte(uint8_t byte, Micros t, const Moved& moved) {
  if (byte >= '0' && byte <= '9') {
    // Digits outside an entry, or after the fifth, are ignored, which keeps entry_ at 99999 or
    // less. 'C', "166", '@' searches for frame 166.
    if (entry_open_ && digits_ < kSonyMaxDigits) {
      entry_ = entry_ * 10 + (byte - '0');
      ++digits_;
    }
    return;
  }
  if (byte == kSonyEnter && entry_open_ && digits_ > 0) {
    entry_open_ = false;
    Search(t, entry_, false, moved);
    return;
  }
  // A second 'C' starts the entry afresh; an '@' without digits closes it and no search is made.
  entry_open_ = byte == kSonySearch;
  entry_ = 0;
  digits_ = 0;
  if (byte == kSonyPlay) Motion(t, true, moved);
  if (byte == kSonyStill || byte == kSonyStop) Motion(t, false, moved);
}

void DiscFrames::Search(Micros t, int32_t frame, bool play_when_done, const Moved& moved) {
  // Read before the state below changes, or the move would report its target as its start.
  double from = FrameAt(t);
  known_ = true;
  playing_ = false;
  play_on_answer_ = play_when_done;
  since_ = t;
  at_ = frame;
  moved({DiscMove::Kind::kSearch, t, from, at_});
}

void DiscFrames::Motion(Micros t, bool play, const Moved& moved) {
  play_on_answer_ = false;
  if (!known_) {
    // Without a known frame there is no move to report; the next Search clears playing_ again.
    playing_ = play;
    return;
  }
  if (play == playing_) return;
  double from = FrameAt(t);
  // The frame reached becomes the new base, so later frames are counted from t and not from the
  // earlier start.
  at_ = from;
  since_ = t;
  playing_ = play;
  moved({play ? DiscMove::Kind::kPlay : DiscMove::Kind::kHold, t, from, at_});
}

}  // namespace vantor::record
