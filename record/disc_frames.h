// The frame on the disc over a session, from the bridge's commands to the
// player in the wire log alone, in the player kind's command forms: a search
// puts the disc at its frame at the command's time and holds it there; play
// advances it at the disc edition's rate; still and stop hold it. Play after
// a Philips search ("F00166N") starts with the player's "A1", when the
// search is done, as the other kinds' play commands follow their searches'
// completions. A disc that plays on stops at the end of a CAV side. Before
// the first search the frame is not known. It holds a line of a command at
// most, for a log of any length.
#ifndef VANTOR_RECORD_DISC_FRAMES_H
#define VANTOR_RECORD_DISC_FRAMES_H

#include <cstdint>
#include <functional>
#include <string_view>

#include "record/language.h"
#include "record/wire_log.h"

namespace vantor::record {

struct DiscEdition {
  const char* name;  // "Philips 1983 (PAL)"
  double fps;        // 25 for the PAL editions, 29.97 for the NTSC ones
};
// From the log's keywords (SC, NTSC_1983, NTSC_1991); the Philips 1983 disc without one.
DiscEdition DiscOf(const Header& header);

// A change of the disc's motion, once the frame is known.
struct DiscMove {
  enum class Kind : uint8_t { kSearch, kPlay, kHold };  // hold: still or stop
  Kind kind;
  Micros time;
  double from;   // the frame just before; -1 before the first search
  double frame;  // the frame from then on (a search's target)
};

class DiscFrames {
 public:
  using Moved = std::function<void(const DiscMove& move)>;
  DiscFrames(PlayerKind player, double fps);
  static constexpr double kSideEnd = 54000;  // the frames of a CAV side
  // Reads the session's next event; each move it makes goes to `moved`.
  void Add(const Event& e, const Moved& moved);
  // The moves up to `t` that no command makes: a play that reaches the side's end.
  void Settle(Micros t, const Moved& moved);
  // The frame at `t` (no earlier than the last move), -1 before the first search.
  double FrameAt(Micros t) const;
  bool known() const { return known_; }
  bool playing() const { return playing_; }

 private:
  void Line(std::string_view line, Micros t, const Moved& moved);
  void PhilipsLine(std::string_view line, Micros t, const Moved& moved);
  void PioneerLine(std::string_view line, Micros t, const Moved& moved);
  void SonyByte(uint8_t byte, Micros t, const Moved& moved);
  void Search(Micros t, int32_t frame, bool play_when_done, const Moved& moved);
  void Motion(Micros t, bool play, const Moved& moved);

  PlayerKind player_;
  double per_micro_;  // frames a microsecond while playing
  bool known_ = false, playing_ = false;
  bool play_on_answer_ = false;  // a Philips search-and-play under way
  Micros since_ = 0;
  double at_ = 0;  // the frame at since_
  // A line player's command line under way, up to its CR; a longer one is cut.
  static constexpr size_t kLineMax = 64;
  char line_[kLineMax];
  size_t line_size_ = 0;
  // A Sony's frame entry: 'C', up to five digits, '@'.
  bool entry_open_ = false;
  int32_t entry_ = 0;
  int digits_ = 0;
};

}  // namespace vantor::record

#endif  // VANTOR_RECORD_DISC_FRAMES_H
