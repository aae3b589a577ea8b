// Every search of every player kind shows exactly its frame: read back from
// the picture in memory when the answer is on the line, and from the still
// written for it, on a whole side of each edition; and a search asked for
// while libmpv is still decoding the held picture anew.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/player-video/media_fixture.h"

namespace vantor::testing {
namespace {

using sim::PlayerKind;

struct Edition {
  const char* name;
  sim::Disc disc;
  TestDiscRecipe recipe;
};

const Edition kEditions[] = {
    {"Pal", {"Philips 1983 (PAL)", 25.0, 54000}, {"pal-side.mkv", 54000, 1, "25", kH264}},
    {"Ntsc", {"Pioneer 1983 (NTSC)", 29.97, 54000}, {"ntsc-side.mkv", 54000, 1, "30000/1001", kH264}},
};

struct KindCase {
  const char* name;
  PlayerKind kind;
};
const KindCase kKinds[] = {{"Philips", PlayerKind::kPhilips},
                           {"PhilipsOld", PlayerKind::kPhilipsOld},
                           {"Pioneer", PlayerKind::kPioneer},
                           {"Sony", PlayerKind::kSony}};

// The search command of a kind, and its answer when the frame is found.
struct Search {
  std::string command;
  std::string found;
};
Search SearchFor(PlayerKind kind, int32_t frame) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05d", static_cast<int>(frame));
  switch (kind) {
    case PlayerKind::kPhilips:
    case PlayerKind::kPhilipsOld:
      return {std::string("F") + digits + "R\r", "A0\r"};
    case PlayerKind::kPioneer:
      return {std::string(digits) + "SE\r", "R\r"};
    case PlayerKind::kSony: {
      std::string command = std::string("C") + digits + "@";
      return {command, std::string(command.size(), '\x0A') + "\x01"};
    }
  }
  return {};
}

class EverySearch : public MediaPlayerTest,
                    public ::testing::WithParamInterface<std::tuple<KindCase, Edition>> {};

TEST_P(EverySearch, ShowsExactlyTheFrameAskedFor) {
  const auto& [kind, edition] = GetParam();
  std::string stills = std::string(VANTOR_TEST_DISC_DIR) + "/stills-" + kind.name + edition.name;
  mkdir(stills.c_str(), 0755);
  Start({kind.kind, edition.disc, player_video::SearchPace::kFast, stills, ""},
        player_video::FrameMap::Single(TestDisc(edition.recipe), 1));
  // Near and far, keyframes and the pictures between, both ends of the side.
  for (int32_t frame : {1, 2, 13, 166, 167, 12345, 29999, 53987, 54000, 777}) {
    Search search = SearchFor(kind.kind, frame);
    std::string answer;
    if (kind.kind == PlayerKind::kSony) {
      // As the bridge sends it: each byte once the one before is acknowledged.
      for (size_t i = 0; i + 1 < search.command.size(); ++i) answer += Exchange(search.command.substr(i, 1), 1);
      answer += Exchange(search.command.substr(search.command.size() - 1), 2);
    } else {
      answer = Exchange(search.command, search.found.size());
    }
    EXPECT_EQ(Printable(answer), Printable(search.found)) << "frame " << frame;
    EXPECT_EQ(NumberOf(Screen()), frame) << "on the screen when the search for " << frame << " was answered";
    char name[32];
    std::snprintf(name, sizeof name, "/%05d.png", static_cast<int>(frame));
    EXPECT_EQ(NumberOf(ReadPng(stills + name)), frame) << "the still " << stills << name;
  }
}

INSTANTIATE_TEST_SUITE_P(KindsAndEditions, EverySearch,
                         ::testing::Combine(::testing::ValuesIn(kKinds), ::testing::ValuesIn(kEditions)),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) + std::get<1>(p.param).name;
                         });

// A switch of the sound, which decodes the held picture anew, and a search
// straight after it, at every point of that decoding: each search is shown
// with its own picture.
TEST_F(MediaPlayerTest, ASearchDuringTheSoundsNewDecodingShowsItsOwnPicture) {
  auto map = player_video::FrameMap::Single(TestDisc(kEditions[0].recipe), 1);
  Start({PlayerKind::kPioneer, kEditions[0].disc, player_video::SearchPace::kFast, "", ""}, map);
  screen_->Black(false);  // the parked player's black, off: the screen alone is under test
  int32_t frame = 2;
  for (int delay_ms = 0; delay_ms <= 20; ++delay_ms) {
    screen_->Audio(delay_ms % 2 == 0, true);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms);
    while (std::chrono::steady_clock::now() < until) screen_->Service();
    bool shown = false;
    frame = frame == 2 ? 12345 : 2;
    screen_->Show(*map.Find(frame), [&shown] { shown = true; });
    ASSERT_TRUE(PumpUntil([&] { return shown; }, 30)) << "frame " << frame;
    EXPECT_EQ(NumberOf(Screen()), frame) << "the search " << delay_ms << " ms after the switch";
  }
}

}  // namespace
}  // namespace vantor::testing
