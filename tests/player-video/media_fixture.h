// An emulated player of any kind with the media deck on a test disc, on a
// virtual cable whose clock runs at the wall clock's pace, libmpv rendering
// into memory (--video none). The test plays the bridge's end of the cable.
#ifndef VANTOR_TESTS_PLAYER_VIDEO_MEDIA_FIXTURE_H
#define VANTOR_TESTS_PLAYER_VIDEO_MEDIA_FIXTURE_H

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "player-video/disc_files.h"
#include "player-video/disc_probe.h"
#include "player-video/media_deck.h"
#include "player-video/mpv_screen.h"
#include "sim/make_player.h"
#include "tests/player-video/test_disc.h"
#include "tests/sim/peer_fixture.h"

namespace vantor::testing {

// A whole side of each edition.
inline TestDiscRecipe PalSide() { return {"pal-side.mkv", 54000, 0, "25", kH264}; }
inline TestDiscRecipe NtscSide() { return {"ntsc-side.mkv", 54000, 0, "30000/1001", kH264}; }

class MediaPlayerTest : public PeerTest {
 protected:
  struct Setup {
    sim::PlayerKind kind = sim::PlayerKind::kPioneer;
    sim::Disc disc;
    player_video::SearchPace pace = player_video::SearchPace::kFast;
    std::string stills;
    std::string pcm_file;
    player_video::VideoOut video = player_video::VideoOut::kNone;
  };

  ~MediaPlayerTest() override {
    player_.reset();
    screen_.reset();
  }

  // The player of `setup` on the files of `map` (opened from their paths).
  void Start(const Setup& setup, player_video::FrameMap map) {
    std::string error;
    ASSERT_TRUE(files_.Open(map.files(), &error)) << error;
    // The files' lengths, as the program reads them before it starts.
    for (size_t i = 0; i < files_.fds().size(); ++i) {
      player_video::DiscFacts facts;
      ASSERT_TRUE(player_video::ProbeDisc(files_.fds()[i], false, &facts, &error)) << error;
      map.SetFileFrames(i, facts.frames);
    }
    player_video::ScreenOptions options;
    options.video = setup.video;
    options.fps = setup.disc.fps;
    options.audio = !setup.pcm_file.empty();
    options.pcm_file = setup.pcm_file;
    screen_ = player_video::MpvScreen::Open(options, files_.fds(), 20000, &error);
    ASSERT_TRUE(screen_) << error;
    auto make_deck = [this, setup, map](sim::EventQueue& events, const sim::Disc& disc, bool spinning) {
      auto deck = std::make_unique<player_video::MediaDeck>(events, disc, spinning, *screen_, map, setup.pace,
                                                            setup.stills);
      deck_ = deck.get();
      return std::unique_ptr<sim::Deck>(std::move(deck));
    };
    player_ = sim::MakePlayer(setup.kind, link_, rng_, setup.disc, 9600, make_deck);
    StartClock(screen_.get());
  }

  // The cable's clock from now at the wall clock's pace, with `screen`'s
  // events served by the pump.
  void StartClock(player_video::MpvScreen* screen) {
    pumped_ = screen;
    origin_ = std::chrono::steady_clock::now() - std::chrono::nanoseconds(events_.Now());
  }

  // Runs the cable's clock at the wall clock's pace and the screen's events
  // until done() holds or `seconds` have passed; false then.
  bool PumpUntil(const std::function<bool()>& done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      events_.AdvanceTo(WallNanos());
      pumped_->Service();
      events_.AdvanceTo(WallNanos());
      if (done()) return true;
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      int wait_ms = 20;
      if (auto next = events_.NextEventTime()) {
        wait_ms = static_cast<int>(std::max<sim::Nanos>(0, (*next - WallNanos()) / kMillisecond));
        wait_ms = std::min(wait_ms, 20);
      }
      pollfd p{pumped_->wake_fd(), POLLIN, 0};
      poll(&p, 1, wait_ms);
    }
  }
  void Pump(double seconds) { PumpUntil([] { return false; }, seconds); }

  // Sends `bytes` from the bridge's end now and waits until the player has
  // sent `answer_bytes` more bytes (up to 30 s on a loaded machine).
  std::string Exchange(const std::string& bytes, size_t answer_bytes) {
    size_t before = SentByPeer().size();
    Nanos at = events_.Now();
    SendAt(at, bytes);
    bool answered = PumpUntil([&] { return SentByPeer().size() >= before + answer_bytes; }, 30);
    std::string answer = SentByPeer().substr(before);
    EXPECT_TRUE(answered) << "waited for " << answer_bytes << " bytes answering " << Printable(bytes) << ", got "
                          << Printable(answer);
    // The answer's last byte is on the line; the picture now on the screen is
    // what the bridge would see.
    return answer;
  }

  const player_video::Picture& Screen() const {
    static const player_video::Picture kNone;
    return screen_->Rendered() ? *screen_->Rendered() : kNone;
  }

  Nanos WallNanos() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin_).count();
  }

  player_video::DiscFiles files_;
  std::unique_ptr<player_video::MpvScreen> screen_;
  std::unique_ptr<sim::Player> player_;
  player_video::MediaDeck* deck_ = nullptr;
  player_video::MpvScreen* pumped_ = nullptr;
  std::chrono::steady_clock::time_point origin_;
};

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_PLAYER_VIDEO_MEDIA_FIXTURE_H
