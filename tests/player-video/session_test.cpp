// vantor-player's session on a link, as its run makes it from the options
// and what Prepare opened: the metrics file it keeps, and what it says when
// the disc file goes away or the metrics file can't be written.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "programs/vantor-player/player_session.h"
#include "programs/vantor-player/prepare.h"
#include "tests/player-video/media_fixture.h"

namespace vantor::testing {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, so polling goes on quietly while the
// metrics file is missing.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a session over the base fixture's link, with a folder and a message file of its own. A test
// calls StartSession first, talks to the port with Exchange, and reads the effects back with
// MetricsSay and Said.
class PlayerSessionTest : public MediaPlayerTest {
 protected:
  PlayerSessionTest() {
    // The process id keeps test processes that run side by side out of each other's folders.
    folder_ = std::string(VANTOR_TEST_DISC_DIR) + "/session-" + std::to_string(getpid());
    fs::create_directories(folder_);
    messages_ = std::tmpfile();
  }
  // The session goes first, since it was made from the prepared screen and the message file; the
  // screen and the file follow.
  ~PlayerSessionTest() override {
    session_.reset();
    prepared_.screen.reset();
    std::fclose(messages_);
    fs::remove_all(folder_);
  }
  // The session of a Pioneer player on `disc`, its metrics in the folder.
  void StartSession(const std::string& disc) {
    options_.kind = sim::PlayerKind::kPioneer;
    options_.disc = disc;
    options_.video = player_video::VideoOut::kNone;
    options_.audio = false;
    options_.metrics_file = folder_ + "/metrics.prom";
    std::string why;
    ASSERT_TRUE(player_front::Prepare(options_, &prepared_, &why)) << why;
    session_ = std::make_unique<player_front::PlayerSession>(options_, prepared_, link_, messages_);
    StartClock(prepared_.screen.get());
  }
  // Returns everything said so far, not just what is new, because it reads from the top each time.
  // Reading to the end also leaves the stream where the session's next message is appended.
  std::string Said() {
    std::fflush(messages_);
    std::rewind(messages_);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, messages_)) text += buffer;
    return text;
  }
  // Give `line` with its newline: "count 1\n" then can't match a count of 10.
  bool MetricsSay(const std::string& line, double seconds = 5) {
    return PumpUntil([&] { return ReadAll(options_.metrics_file).find(line) != std::string::npos; }, seconds);
  }

  std::string folder_;
  std::FILE* messages_ = nullptr;
  player_front::PlayerOptions options_;
  player_front::Prepared prepared_;
  std::unique_ptr<player_front::PlayerSession> session_;
};

TEST_F(PlayerSessionTest, TheMetricsFileFollowsTheScreenAndSaysItsFaultsOnce) {
  StartSession(TestDisc({"pal-side.mkv", 54000, 1, "25", kH264}));
  EXPECT_TRUE(MetricsSay("vantor_player_motion{motion=\"parked\"} 1\n")) << ReadAll(options_.metrics_file);
  EXPECT_TRUE(MetricsSay("vantor_player_frame_on_screen -1\n")) << "parked: black";
  EXPECT_EQ(Printable(Exchange("00166SE\r", 2)), Printable("R\r"));
  EXPECT_TRUE(MetricsSay("vantor_player_frame_on_screen 166\n")) << ReadAll(options_.metrics_file);
  EXPECT_TRUE(MetricsSay("vantor_player_search_picture_seconds_count 1\n"));
  // The folder gone: said once; back: said once more.
  fs::remove_all(folder_);
  Exchange("00200SE\r", 2);
  // Time without the folder, in which a warning said over again would raise the line count checked
  // below.
  Pump(2.5);
  fs::create_directories(folder_);
  EXPECT_TRUE(MetricsSay("vantor_player_frame_on_screen 200\n")) << Said();
  std::string said = Said();
  // The first line must begin with this text; the system's reason after the colon is left open.
  // With no newline at all, npos + 1 wraps to 0, the line is empty and the check fails.
  EXPECT_EQ(said.substr(0, said.find('\n') + 1).rfind("vantor-player: warning: the metrics file '" +
                                                          options_.metrics_file + "': ", 0),
            0u)
      << said;
  size_t lines = 0;
  for (char c : said) lines += c == '\n';
  EXPECT_EQ(lines, 2u) << said;
  EXPECT_NE(said.find("vantor-player: the metrics file is written again\n"), std::string::npos) << said;
}

TEST_F(PlayerSessionTest, ADiscFileGoneIsSaidOnceAndThePortAnswersOn) {
  std::string disc = folder_ + "/disc.mkv";
  // A copy, because the test deletes its disc and the original is shared with other tests.
  fs::copy_file(TestDisc({"pal-side.mkv", 54000, 1, "25", kH264}), disc);
  StartSession(disc);
  EXPECT_EQ(Printable(Exchange("00166SE\r", 2)), Printable("R\r"));
  fs::remove(disc);
  ASSERT_TRUE(PumpUntil([&] { return !Said().empty(); }, 5)) << "the disc gone was not said";
  EXPECT_EQ(Said(), "vantor-player: the disc can no longer be read: '" + disc +
                        "' is gone (No such file or directory); the player answers as one with a faulty disc\n");
  EXPECT_EQ(Printable(Exchange("00200SE\r", 4)), Printable("E12\r"));
  EXPECT_TRUE(MetricsSay("vantor_player_disc_faulty 1\n"));
  Pump(1.5);
  // The first newline is also the last character, so exactly one line was said.
  EXPECT_EQ(Said().size(), Said().find('\n') + 1) << "said once: " << Said();
}

}  // namespace
}  // namespace vantor::testing
