// The metrics file of the `vantor` executable (VANTOR_METRICS_FILE) on
// pseudo-terminals: live while the bridge runs, final after it ends, and a
// file that cannot be written ends the program before it touches a port.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/host/bridge_on_ptys.h"
#include "tests/support/bridge_texts.h"

namespace vantor::hosttest {
namespace {

using namespace std::chrono_literals;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool Says(const std::string& text, const std::string& sample) {
  return text.find("\n" + sample + "\n") != std::string::npos;
}

class MetricsRun : public BridgeOnPtys {
 protected:
  void SetUp() override {
    BridgeOnPtys::SetUp();
    // A Pioneer player: every command line completes at once.
    player_->on_receive = [this](const std::string& chunk) {
      for (char c : chunk) {
        if (c == '\r') player_->Send("R\r");
      }
    };
  }
  bool FileSays(const std::string& sample) {
    return Until([&] { return Says(ReadFile(Path("metrics.prom")), sample); });
  }
};

TEST_F(MetricsRun, FollowsTheSessionLiveAndKeepsItsEnd) {
  Start({"PIONEER", "DEBUG"}, {{"VANTOR_METRICS_FILE", Path("metrics.prom")}});
  ASSERT_TRUE(Until([&] { return OutHas(testing::kActivated); })) << "stderr: " << vantor_->err;
  EXPECT_TRUE(FileSays("vantor_player_ready 1")) << ReadFile(Path("metrics.prom"));
  EXPECT_TRUE(FileSays("vantor_board_ready 1")) << "a pseudo-terminal shows CTS asserted";
  EXPECT_TRUE(FileSays("vantor_info{player=\"pioneer\",disc=\"philips_1983_pal\",game=\"not_detected\"} 1"));
  board_->Send("F00166N\r");
  ASSERT_TRUE(Until([&] { return board_->received.size() >= 3; })) << "board got " << board_->received;
  // Within the second the counters are written without a change of state.
  EXPECT_TRUE(FileSays("vantor_board_replies_total{kind=\"A1\"} 1")) << ReadFile(Path("metrics.prom"));
  EXPECT_TRUE(FileSays("vantor_info{player=\"pioneer\",disc=\"philips_1983_pal\",game=\"dragons_lair\"} 1"));
  vantor_->Signal(SIGTERM);
  ASSERT_TRUE(Until([&] { return vantor_->Poll().has_value(); }, 20s)) << "still running";
  EXPECT_EQ(vantor_->Poll(), 0) << vantor_->err;
  std::string text = ReadFile(Path("metrics.prom"));
  EXPECT_TRUE(Says(text, "vantor_board_messages_total 1")) << text;
  EXPECT_TRUE(Says(text, "vantor_reply_seconds_count 1")) << text;
}

TEST_F(MetricsRun, AFileThatCannotBeWrittenEndsTheProgramAtOnce) {
  Start({"PIONEER"}, {{"VANTOR_METRICS_FILE", Path("no/such/folder/metrics.prom")}});
  ASSERT_TRUE(Until([&] { return vantor_->Poll().has_value(); })) << "still running";
  EXPECT_EQ(vantor_->Poll(), 1);
  EXPECT_TRUE(ErrHas("the metrics file")) << vantor_->err;
  EXPECT_TRUE(player_->received.empty()) << "the player got bytes";
}

}  // namespace
}  // namespace vantor::hosttest
