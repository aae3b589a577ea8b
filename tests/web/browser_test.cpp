// The status page in a real browser during a session: headless Chromium
// loads it from vantor-web, its script (allowed by the page's
// Content-Security-Policy) fills it in, and a second load a few seconds
// later shows the counters changed, in the page and in its screenshot.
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

}  // namespace
}  // namespace vantor::webtest
