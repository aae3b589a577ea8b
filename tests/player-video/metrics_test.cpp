// vantor-player's metrics text after a session of searches: what it says of
// the player, and the format as promtool reads it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "programs/vantor-player/player_metrics.h"
#include "tests/player-video/media_fixture.h"

namespace vantor::testing {
namespace {

// Takes an emulated Sony player through two searches, one for a frame on the disc and one past its
// end, and checks the metrics text built from the player, deck and screen as they then stand. The
// text is first compared with expected lines, then written to a file for promtool to read. Without
// promtool that second half is skipped, or fails where CI is set.
TEST_F(MediaPlayerTest, TheMetricsSayWhatIsOnTheScreenAndPassPromtool) {
  Start({sim::PlayerKind::kSony, {"Philips 1983 (PAL)", 25.0, 54000}, player_video::SearchPace::kFast, "", ""},
        player_video::FrameMap::Single(TestDisc({"pal-side.mkv", 54000, 1, "25", kH264}), 1));
  for (const char* search : {"C166@", "C99999@"}) {
    std::string bytes = search;
    // Each byte before the last is answered by one byte and is waited for before the next is sent;
    // the closing "@" is answered by two.
    for (size_t i = 0; i + 1 < bytes.size(); ++i) Exchange(bytes.substr(i, 1), 1);
    Exchange(bytes.substr(bytes.size() - 1), 2);
  }
  std::string text = player_front::PlayerMetricsText(*player_, *deck_, *screen_, 1.7e9);
  // Frame 99999 is past the disc's 54000, so it counts as a search and as not found, but adds no
  // picture time and leaves 166 on the screen. The newline ending each line keeps a value of 2
  // from matching 20.
  for (const char* line : {"vantor_player_info{kind=\"SONY\",edition=\"Philips 1983 (PAL)\"} 1\n",
                           "vantor_player_frame_on_screen 166\n", "vantor_player_motion{motion=\"still\"} 1\n",
                           "vantor_player_searches_total 2\n", "vantor_player_searches_not_found_total 1\n",
                           "vantor_player_search_picture_seconds_count 1\n", "vantor_player_disc_faulty 0\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << "no " << line << " in\n" << text;
  }
  if (system("command -v promtool >/dev/null 2>&1") != 0) {
    if (std::getenv("CI")) FAIL() << "promtool is missing (tests/web/install-deps.sh)";
    GTEST_SKIP() << "promtool is missing (sh tests/web/install-deps.sh, as root, installs it)";
  }
  std::string path = std::string(VANTOR_TEST_DISC_DIR) + "/metrics-" + std::to_string(getpid()) + ".prom";
  // The unnamed stream is closed at the end of this statement, so the file is complete before
  // promtool opens it.
  std::ofstream(path) << text;
  // Standard error joins the pipe, so promtool's remarks land in `said` whichever stream they use.
  std::string command = "promtool check metrics < '" + path + "' 2>&1";
  FILE* check = popen(command.c_str(), "r");
  ASSERT_NE(check, nullptr);
  std::string said;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, check)) said += buffer;
  EXPECT_EQ(pclose(check), 0) << said << text;
  EXPECT_EQ(said, "") << "lint remarks";
  std::remove(path.c_str());
}

}  // namespace
}  // namespace vantor::testing
