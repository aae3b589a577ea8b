// The status page in a real browser during a session: headless Chromium
// loads it from vantor-web, its script (allowed by the page's
// Content-Security-Policy) fills it in, and a second load a few seconds
// later shows the counters changed, in the page and in its screenshot. And
// a player that fails, from files written for it: no green tile, the
// findings, the failure rows marked.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "tests/sim/sim_run.h"
#include "tests/timeline/timeline_support.h"
#include "tests/web/web_support.h"

namespace vantor::webtest {
namespace {

using namespace std::chrono_literals;

struct Load {
  std::string dom;
  std::string png;
};

// The page as Chromium has it after its script ran for a few seconds of
// virtual time, and a screenshot of it.
::testing::AssertionResult LoadPage(const std::string& chromium, const std::string& dir, int port,
                                    const std::string& name, Load* load) {
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  std::vector<std::string> common = {"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                                     "--disable-background-networking", "--disable-component-update",
                                     "--disable-sync", "--user-data-dir=" + dir + "/profile-" + name,
                                     "--hide-scrollbars", "--window-size=420,1400", "--virtual-time-budget=3000"};
  if (geteuid() == 0) common.insert(common.begin(), "--no-sandbox");  // Chromium's sandbox refuses root
  hosttest::StartOptions machine;
  machine.machine_program = true;
  for (bool dom : {true, false}) {
    std::vector<std::string> args = common;
    args.push_back(dom ? "--dump-dom" : "--screenshot=" + dir + "/" + name + ".png");
    args.push_back(url);
    hosttest::VantorProcess browser(chromium, args, {}, machine);
    std::optional<int> status = RunToEnd(browser, 90s);
    if (status != 0) {
      return ::testing::AssertionFailure() << "Chromium " << (status ? "ended with " + std::to_string(*status)
                                                                     : std::string("did not end"))
                                           << ": " << browser.err.substr(0, 3000);
    }
    if (dom) load->dom = browser.out;
  }
  load->png = testing::ReadAll(dir + "/" + name + ".png");
  if (load->png.size() < 1000) return ::testing::AssertionFailure() << "no screenshot";
  return ::testing::AssertionSuccess();
}

int Counter(const std::string& dom, const std::string& id) {
  std::smatch m;
  if (!std::regex_search(dom, m, std::regex("id=\"" + id + "\">([0-9]+)<"))) return -1;
  return std::stoi(m[1]);
}

TEST(StatusPageInBrowser, ShowsTheSessionAndFollowsIt) {
  std::string chromium = timelinetest::FindOnPath("chromium");
  if (chromium.empty()) chromium = timelinetest::FindOnPath("chromium-browser");
  VANTOR_REQUIRE_PROGRAM(chromium, "chromium");
  LiveSession session(60);
  ASSERT_NE(session.port(), 0) << "vantor-web did not start: " << session.web().process().err;
  // The board's first frame command has been answered.
  ASSERT_TRUE(WaitFor([&] { return Get(session.port(), "/metrics").body.find("vantor_reply_seconds_count 1") !=
                                   std::string::npos; },
                      30s))
      << Get(session.port(), "/metrics").body;

  std::string dir = session.Path("browser");
  std::filesystem::create_directories(dir);
  Load first, second;
  ASSERT_TRUE(LoadPage(chromium, dir, session.port(), "first", &first));
  EXPECT_NE(first.dom.find("id=\"board-state\">Ready<"), std::string::npos) << first.dom;
  EXPECT_NE(first.dom.find("id=\"player-state\">Ready<"), std::string::npos);
  EXPECT_NE(first.dom.find("id=\"game\">Dragon's Lair<"), std::string::npos);
  EXPECT_NE(first.dom.find("class=\"tile ok\""), std::string::npos) << "the ready colour";
  EXPECT_NE(first.dom.find("<td class=\"bytes\">"), std::string::npos) << "the last messages";
  int before = Counter(first.dom, "c-board_messages");
  EXPECT_GT(before, 0) << first.dom;

  // A few more board messages than when the first screenshot was taken
  // (some time after `before`, on a loaded machine).
  auto board_messages = [&] {
    std::smatch m;
    std::string metrics = Get(session.port(), "/metrics").body;
    return std::regex_search(metrics, m, std::regex("\nvantor_board_messages_total ([0-9]+)\n")) ? std::stoi(m[1])
                                                                                                : -1;
  };
  const int shot = std::max(before, board_messages());
  ASSERT_TRUE(WaitFor([&] { return board_messages() >= shot + 2; }, 40s));
  ASSERT_TRUE(LoadPage(chromium, dir, session.port(), "second", &second));
  EXPECT_GT(Counter(second.dom, "c-board_messages"), before) << second.dom;
  EXPECT_NE(first.png, second.png) << "the screenshots are the same";
}

TEST(StatusPageInBrowser, APlayerThatFailsIsNoGreenTile) {
  std::string chromium = timelinetest::FindOnPath("chromium");
  if (chromium.empty()) chromium = timelinetest::FindOnPath("chromium-browser");
  VANTOR_REQUIRE_PROGRAM(chromium, "chromium");
  char pattern[] = "/tmp/vantor-failing-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  // Both ready by the metrics file; by the log, a search failed four times
  // (three resends) and answered AN.
  testing::WriteAll(dir + "/wire.log",
                    "# program: vantor 0.10.0\n# keywords: PIONEER\n"
                    "1.000000 board>bridge  CTS on\n"
                    "2.000000 board>bridge  46 30 30 31 35 34 52 0D |F00154R.|\n"
                    "2.010000 bridge>player 30 30 31 35 34 53 45 0D |00154SE.|\n"
                    "2.200000 player>bridge 45 30 34 0D |E04.|\n"
                    "2.210000 bridge>player 30 30 31 35 34 53 45 0D |00154SE.|\n"
                    "2.400000 player>bridge 45 30 34 0D |E04.|\n"
                    "2.410000 bridge>player 30 30 31 35 34 53 45 0D |00154SE.|\n"
                    "2.600000 player>bridge 45 30 34 0D |E04.|\n"
                    "2.610000 bridge>player 30 30 31 35 34 53 45 0D |00154SE.|\n"
                    "2.800000 player>bridge 45 30 34 0D |E04.|\n"
                    "2.900000 bridge>board  41 4E 0D |AN.|\n");
  testing::WriteAll(dir + "/metrics.prom", "vantor_board_ready 1\nvantor_player_ready 1\n");
  WebProcess web(dir + "/metrics.prom", dir + "/wire.log");
  ASSERT_NE(web.port(), 0) << web.process().err;
  Load load;
  ASSERT_TRUE(LoadPage(chromium, dir, web.port(), "failing", &load));
  EXPECT_NE(load.dom.find("class=\"tile bad\" id=\"player\""), std::string::npos) << load.dom;
  EXPECT_NE(load.dom.find("id=\"player-state\">Failing<"), std::string::npos);
  EXPECT_NE(load.dom.find("id=\"player-detail\">4 failure answers, 3 resends, 1 AN in the last"), std::string::npos);
  EXPECT_NE(load.dom.find("class=\"tile ok\" id=\"board\""), std::string::npos) << "the board is fine";
  EXPECT_NE(load.dom.find("<li class=\"finding\"><div class=\"title\">"), std::string::npos) << "the findings";
  EXPECT_NE(load.dom.find("<tr class=\"bad\">"), std::string::npos) << "the failure rows";
  for (const char* problem : {"failure answer: ", "resend: ", "AN: "}) {
    EXPECT_NE(load.dom.find(std::string("<span class=\"problem\">") + problem + "</span>"), std::string::npos) << problem;
  }
  EXPECT_EQ(web.Stop(), 0);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace
}  // namespace vantor::webtest
