// A real Prometheus (Debian's) scraping vantor-web while a simulated
// session runs in real time: its HTTP API finds the target up, the board
// ready and the counters rising, and the alert rules loaded. Everything on
// 127.0.0.1, bounded in time, and everything started is stopped at the end.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "tests/timeline/timeline_support.h"
#include "tests/web/web_support.h"

namespace vantor::webtest {
namespace {

using namespace std::chrono_literals;

// The value of an instant query's one result; nullopt when there is none.
std::optional<double> Query(int port, const std::string& query, std::string* raw) {
  // Bytes other than ASCII letters, digits and underscore are percent-encoded, so a selector's
  // braces and quotes survive the URL: {job="vantor"} goes out as %7Bjob%3D%22vantor%22%7D. The
  // unsigned loop variable keeps isalnum within its defined range and the hex at two digits, which
  // with the percent sign and the terminator fill hex exactly.
  std::string encoded;
  for (unsigned char c : query) {
    if (std::isalnum(c) || c == '_') {
      encoded += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  Reply r = Get(port, "/api/v1/query?query=" + encoded, "GET", 5s);
  *raw = r.body;
  // The API gives a sample as a pair of time and quoted number. An empty result has no such pair
  // and comes back as nullopt, just like a failed request, so callers poll.
  static const std::regex value("\"value\":\\[[0-9.]+,\"([^\"]+)\"\\]");
  std::smatch m;
  if (r.status != 200 || !std::regex_search(r.body, m, value)) return std::nullopt;
  return std::stod(m[1]);
}

TEST(RealPrometheus, ScrapesASessionAndSeesItsCountersRise) {
  std::string prometheus = timelinetest::FindOnPath("prometheus");
  VANTOR_REQUIRE_PROGRAM(prometheus, "prometheus (tests/web/install-deps.sh)");
  LiveSession session(40);
  ASSERT_NE(session.port(), 0) << "vantor-web did not start: " << session.web().process().err;

  int port = FreePort();
  ASSERT_NE(port, 0);
  {
    // The block closes the stream, so the configuration is on disk before Prometheus starts and
    // reads it.
    std::ofstream config(session.Path("prometheus.yml"));
    config << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
           << "rule_files:\n  - " << VANTOR_RULES_FILE << "\n"
           << "scrape_configs:\n  - job_name: vantor\n    static_configs:\n      - targets: ['127.0.0.1:"
           << session.port() << "']\n";
  }
  hosttest::StartOptions machine;
  machine.machine_program = true;
  hosttest::VantorProcess server(
      prometheus,
      {"--config.file=" + session.Path("prometheus.yml"), "--storage.tsdb.path=" + session.Path("data"),
       "--web.listen-address=127.0.0.1:" + std::to_string(port), "--storage.tsdb.retention.time=1h"},
      {}, machine);

  std::string raw;
  // A nullopt compares unequal to 1.0, so an unanswered query only means another try.
  ASSERT_TRUE(WaitFor([&] { return Query(port, "up{job=\"vantor\"}", &raw) == 1.0; }, 60s))
      << "the target never up; last answer: " << raw << "\nprometheus: " << server.err.substr(0, 4000);
  EXPECT_TRUE(WaitFor([&] { return Query(port, "vantor_board_ready", &raw) == 1.0; }, 30s)) << raw;
  EXPECT_TRUE(WaitFor([&] { return Query(port, "vantor_player_ready", &raw) == 1.0; }, 30s)) << raw;
  std::optional<double> first;
  // The assignment keeps the answer as the baseline. This has to be an ASSERT, because the next
  // check dereferences first.
  ASSERT_TRUE(WaitFor([&] { return (first = Query(port, "vantor_board_messages_total", &raw)).has_value(); }, 20s))
      << raw;
  EXPECT_TRUE(WaitFor(
      [&] {
        // Queries between two scrapes return the same sample, so the wait must span a scrape that
        // brings a higher count.
        std::optional<double> now = Query(port, "vantor_board_messages_total", &raw);
        return now && *now > *first;
      },
      30s))
      << "board messages stayed at " << *first << ": " << raw;
  EXPECT_TRUE(WaitFor([&] { return Query(port, "vantor_reply_seconds_count", &raw).value_or(0) > 0; }, 30s)) << raw;
  EXPECT_EQ(Query(port, "vantor_web_metrics_file_readable", &raw), 1.0) << raw;
  Reply rules = Get(port, "/api/v1/rules", "GET", 5s);
  EXPECT_NE(rules.body.find("VantorBoardNotReady"), std::string::npos) << rules.body.substr(0, 2000);
  EXPECT_NE(rules.body.find("VantorMetricsStale"), std::string::npos);
  // Prometheus shuts down in order on SIGTERM; the wait bounds that at 20 seconds.
  server.Signal(SIGTERM);
  EXPECT_TRUE(WaitFor([&] { return server.Poll().has_value(); }, 20s)) << "Prometheus did not stop";
}

}  // namespace
}  // namespace vantor::webtest
