// The deck of a player with a real picture: the timed model keeps the
// motion and the frame, and the screen shows the disc file's picture of that
// frame. A search arrives once its picture is on the screen; with the
// deck's pace, also no sooner than the model's search would. Stop, park and
// video off show black; the frame display draws the number of the picture
// shown; the audio channels and the mute switch the sound's left and right.
//
// A frame that the frame map does not hold, or past the edition's last, is
// not on the disc: the player answers it as its model answers a frame past
// the disc's end. Once the
// disc files cannot be read (SetFault), no frame is on the disc any more.
#ifndef VANTOR_PLAYER_VIDEO_MEDIA_DECK_H
#define VANTOR_PLAYER_VIDEO_MEDIA_DECK_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player-video/frame_map.h"
#include "player-video/mpv_screen.h"
#include "sim/timed_deck.h"

namespace vantor::player_video {

enum class SearchPace { kFast, kDeck };

// What the deck has shown, for the metrics file.
struct ShownStats {
  int64_t searches = 0;          // searches whose picture was shown
  double last_ms = 0;            // the last one's time from command to picture
  double max_ms = 0;
  double sum_ms = 0;
  std::vector<double> times_ms;  // every search's, for the percentiles (the last 4096)
};

class MediaDeck : public sim::TimedDeck {
 public:
  MediaDeck(sim::EventQueue& events, const sim::Disc& disc, bool spinning, MpvScreen& screen, const FrameMap& map,
            SearchPace pace, std::string stills_folder);
  ~MediaDeck() override;

  // The disc files cannot be read any more.
  void SetFault(const std::string& why);
  bool faulty() const { return faulty_; }
  const ShownStats& shown() const { return shown_; }
  // The disc frame of the picture on the screen; -1 when it shows black.
  int32_t FrameOnScreen() const;

  // What the deck has to say (a still that could not be written).
  std::function<void(const std::string& message)> on_message;

 protected:
  bool Holds(int32_t frame) const override;
  void Travel(int32_t from, int32_t to, bool found, std::function<void()> arrived) override;
  void MotionChanged() override;
  void SwitchChanged(sim::DeckSwitch which) override;

 private:
  // Shows the model's frame exactly (unless it already is on the screen),
  // then runs `then`.
  void Present(std::function<void()> then);
  // Black, the frame number and nothing else, as the state says.
  void Refresh();
  void WriteStill();
  void FollowPlay(uint64_t serial);
  void Measured(std::chrono::steady_clock::time_point since);

  MpvScreen& screen_;
  FrameMap map_;
  SearchPace pace_;
  std::string stills_folder_;
  bool faulty_ = false;
  bool black_ = false;
  std::string text_;
  ShownStats shown_;
  uint64_t play_serial_ = 0;  // a new one at every change of motion
  std::shared_ptr<bool> alive_;
};

}  // namespace vantor::player_video

#endif  // VANTOR_PLAYER_VIDEO_MEDIA_DECK_H
