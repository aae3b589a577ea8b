// vantor-web's site without sockets: what each path answers, the headers
// every answer carries, /metrics as the file plus vantor-web's own samples,
// /status.json from the files (what came from the wire kept inert), the
// wire log read by its head and tail when it is large, then as it grows,
// and the picture bounded however dense the log.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "record/findings.h"
#include "record/session_stats.h"
#include "record/timeline.h"
#include "tests/timeline/timeline_support.h"
#include "web/safe_open.h"
#include "web/log_tail.h"
#include "web/site.h"
#include "web/status.h"

namespace vantor::web {
namespace {

using record::Direction;
constexpr Direction kToBoard = Direction::kBridgeToBoard;
constexpr Direction kFromBoard = Direction::kBoardToBridge;
constexpr Direction kToPlayer = Direction::kBridgeToPlayer;
constexpr Direction kFromPlayer = Direction::kPlayerToBridge;

// A Pioneer player that fails: a search failed once and resent, then done;
// `later` seconds on, a search failed four times and answered AN.
std::string FailingPlayerLog(double later) {
  timelinetest::LogBuilder b({"PIONEER"});
  b.Line(1.0, kFromBoard, "CTS", true);
  b.Send(2.0, kFromBoard, "F00166N\r");
  b.Send(2.010, kToPlayer, "00166SE\r").Send(2.5, kFromPlayer, "E12\r");
  b.Send(2.51, kToPlayer, "00166SE\r").Send(3.0, kFromPlayer, "R\r");
  b.Send(3.01, kToPlayer, "PL\r").Send(3.03, kFromPlayer, "R\r");
  b.Send(3.04, kToBoard, "A1\r");
  double t = 3.5 + later;
  b.Send(t, kFromBoard, "F00154R\r").Send(t + 0.01, kToPlayer, "00154SE\r");
  for (int i = 0; i < 4; ++i) {
    b.Send(t + 0.2 + i * 0.2, kFromPlayer, "E04\r");
    if (i < 3) b.Send(t + 0.21 + i * 0.2, kToPlayer, "00154SE\r");
  }
  b.Send(t + 0.9, kToBoard, "AN\r");
  return b.Text();
}

const char kBothReady[] = "vantor_board_ready 1\nvantor_player_ready 1\n";

// Files in memory, read as the real reader does (head and tail).
struct Files {
  std::map<std::string, std::string> text;
  std::map<std::string, double> modified;
  std::map<std::string, uint64_t> identity;  // another number: the file was replaced
  FileReader Reader() {
    return [this](const std::string& path, uint64_t from, size_t head, size_t tail, FileText* file,
                  std::string* error) {
      auto it = text.find(path);
      if (it == text.end()) {
        *error = "No such file or directory";
        return false;
      }
      std::string all = it->second.substr(std::min<size_t>(from, it->second.size()));
      file->modified = modified[path];
      file->size = it->second.size();
      file->identity = identity[path];
      file->cut = all.size() > head + tail;
      file->text = file->cut ? all.substr(0, head) + all.substr(all.size() - tail) : all;
      return true;
    };
  }
};

// Buckets are cumulative: of 5 replies, 1 took up to 0.1 s, 4 up to 0.25 s and 5 up to 1 s. The
// median, rank 2.5, therefore falls in the 0.25 bucket and the 90th percentile, rank 4.5, in the 1
// bucket. COM2 is left out on purpose for the status test, which expects null for it.
const char kMetrics[] =
    "# HELP vantor_board_ready 1 while the board holds CTS up.\n# TYPE vantor_board_ready gauge\n"
    "vantor_board_ready 1\nvantor_player_ready 0\n"
    "vantor_info{player=\"sony\",disc=\"ntsc_1991\",game=\"space_ace\"} 1\n"
    "vantor_port_present{port=\"COM1\",peer=\"player\"} 0\n"
    "vantor_board_messages_total 7\nvantor_board_replies_total{kind=\"A1\"} 5\n"
    "vantor_reply_seconds_bucket{le=\"0.1\"} 1\nvantor_reply_seconds_bucket{le=\"0.25\"} 4\n"
    "vantor_reply_seconds_bucket{le=\"1\"} 5\nvantor_reply_seconds_bucket{le=\"+Inf\"} 5\n"
    "vantor_reply_seconds_count 5\n";

class SiteTest : public ::testing::Test {
 protected:
  // The clock is fixed at 1000 and the metrics file is dated 998.5, so its age is exactly 1.5
  // seconds in each test. Filling files_ after the reader is made works because the reader holds
  // the object, not a copy of its contents.
  SiteTest() : site_(SiteConfig{"/m.prom", "/wire.log"}, files_.Reader(), [] { return 1000.0; }) {
    files_.text["/m.prom"] = kMetrics;
    files_.modified["/m.prom"] = 998.5;
    files_.text["/wire.log"] = timelinetest::LogBuilder({"SONY"})
                                   .Line(1, Direction::kBoardToBridge, "CTS", true)
                                   .Send(2, Direction::kBoardToBridge, "F00166N\r")
                                   .Send(2.5, Direction::kBridgeToBoard, "A1\r")
                                   .Text();
  }
  Response Get(const std::string& path) { return site_.Handle({"GET", path}); }
  // A missing header and an empty one both give "", and the name must match in case.
  static std::string Header(const Response& r, const std::string& name) {
    for (const auto& [n, v] : r.headers) {
      if (n == name) return v;
    }
    return "";
  }

  // Must stay declared before site_: members are built in this order and destroyed in reverse, and
  // site_ holds a reader that points into files_.
  Files files_;
  Site site_;
};

// The table also pins refusals: /m.prom is a file the reader could supply, yet asking for it by
// that name is a 404, and a lower-case "get" is a 405 because method names are case-sensitive.
TEST_F(SiteTest, EachPathAnswersWithItsTypeAndTheSameHeaders) {
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* type;  // how the content type starts
    bool csp;          // a Content-Security-Policy of its own
  } cases[] = {
      {"GET", "/", 200, "text/html", true},
      {"HEAD", "/", 200, "text/html", true},
      {"GET", "/status.js", 200, "text/javascript", true},
      {"GET", "/status.css", 200, "text/css", true},
      {"GET", "/status.json", 200, "application/json", false},
      {"GET", "/metrics", 200, "text/plain; version=0.0.4", false},
      {"GET", "/timeline", 200, "image/svg+xml", true},
      {"GET", "/overview.svg", 200, "image/svg+xml", true},
      {"GET", "/log", 200, "text/plain", false},
      // Only the configured files, under their own paths.
      {"GET", "/etc/passwd", 404, "text/plain", false},
      {"GET", "/../m.prom", 404, "text/plain", false},
      {"GET", "/m.prom", 404, "text/plain", false},
      {"GET", "/metrics/", 404, "text/plain", false},
      {"GET", "", 404, "text/plain", false},
      {"POST", "/metrics", 405, "text/plain", false},
      {"DELETE", "/log", 405, "text/plain", false},
      {"get", "/", 405, "text/plain", false},
  };
  for (const Case& c : cases) {
    Response r = site_.Handle({c.method, c.path});
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    EXPECT_EQ(r.status, c.status);
    // rfind from position 0 is a starts-with test, so a charset after the type is accepted.
    EXPECT_EQ(r.content_type.rfind(c.type, 0), 0u) << r.content_type;
    EXPECT_EQ(Header(r, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(Header(r, "Cache-Control"), "no-store");
    // Checked both ways: a path marked false must not carry the header at all.
    EXPECT_EQ(!Header(r, "Content-Security-Policy").empty(), c.csp);
    if (c.status == 405) {
      EXPECT_EQ(Header(r, "Allow"), "GET, HEAD");
    }
  }
  EXPECT_EQ(Get("/log").file, "/wire.log") << "the server sends the file itself";
  EXPECT_EQ(Get("/metrics").file, "") << "only /log names a file";
}

TEST_F(SiteTest, ThePageRunsOnlyItsOwnScriptAndPutsNoTextInAsMarkup) {
  std::string csp = Header(Get("/"), "Content-Security-Policy");
  EXPECT_NE(csp.find("default-src 'none'"), std::string::npos) << csp;
  EXPECT_NE(csp.find("script-src 'self'"), std::string::npos) << csp;
  // One search covers both 'unsafe-inline' and 'unsafe-eval'.
  EXPECT_EQ(csp.find("unsafe"), std::string::npos) << csp;
  std::string page = Get("/").body, script = Get("/status.js").body;
  // A plain substring search, so even an address in an HTML comment would fail it.
  EXPECT_EQ(page.find("http://"), std::string::npos) << "nothing from elsewhere";
  EXPECT_EQ(page.find("https://"), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos) << "no inline script";
  EXPECT_EQ(page.find("style="), std::string::npos) << "no inline style";
  // Each of these parses a string as markup or code. The parenthesis in the last one lets words
  // such as "evaluate" pass.
  for (const char* sink : {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write", "eval("}) {
    EXPECT_EQ(script.find(sink), std::string::npos) << sink;
  }
  EXPECT_NE(script.find("textContent"), std::string::npos);
}

TEST_F(SiteTest, MetricsAreTheFileAndVantorWebsOwn) {
  // Made first so that the response counter has a 404 to report below.
  Get("/nope");
  Response r = Get("/metrics");
  EXPECT_EQ(r.body.rfind(kMetrics, 0), 0u) << "the file first, as it is";
  // The leading newline ties each match to the start of a line, so a HELP or TYPE line naming the
  // metric cannot satisfy it.
  EXPECT_NE(r.body.find("\nvantor_web_metrics_file_readable 1\n"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("\nvantor_web_metrics_file_age_seconds 1.500\n"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("\nvantor_web_responses_total{code=\"404\"} 1\n"), std::string::npos) << r.body;

  // From here the reader returns false for this path, and the next request must notice, with no
  // earlier text reused.
  files_.text.erase("/m.prom");
  r = Get("/metrics");
  EXPECT_EQ(r.status, 200) << "vantor-web's own samples say what is wrong";
  EXPECT_NE(r.body.find("\nvantor_web_metrics_file_readable 0\n"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find("vantor_board_ready"), std::string::npos);
}

TEST_F(SiteTest, StatusSaysTheStateAndTheLastMessages) {
  std::string json = Get("/status.json").body;
  for (const char* part : {"\"metrics\":true", "\"age\":1.5", "\"board_ready\":true", "\"player_ready\":false",
                           "\"player\":\"sony\"", "\"disc\":\"ntsc_1991\"", "\"game\":\"space_ace\"", "\"com1\":false",
                           "\"com2\":null", "\"board_messages\":7", "\"replies_A1\":5",
                           // The one reply of the log: from the message's end (8 bytes after 2 s) to the reply's CR.
                           "\"reply\":{\"source\":\"log\",\"count\":1,\"median\":0.494792,\"median_text\":\"495 ms\"",
                           "\"findings\":[]", "\"recent\":{\"seconds\":2.5,\"board\":\"\",\"player\":\"\"}",
                           "\"direction\":\"board\\u003ebridge\"", "\"bytes\":\"46 30 30 31 36 36 4E 0D |F00166N.|\"",
                           "\"problem\":\"\""}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  }
  // Without the log, the reply times are the histogram's buckets.
  files_.text.erase("/wire.log");
  json = Get("/status.json").body;
  for (const char* part : {"\"reply\":{\"source\":\"metrics\",\"count\":5,\"median\":0.25,\"median_text\":\"250 ms\","
                           "\"p90\":1,\"p90_text\":\"1.000 s\"}",
                           "\"findings\":null", "\"recent\":null", "\"messages\":[]"}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  }
  files_.text.erase("/m.prom");
  json = Get("/status.json").body;
  EXPECT_NE(json.find("\"metrics\":false"), std::string::npos) << json;
  EXPECT_NE(json.find("\"board_ready\":null"), std::string::npos) << json;
  EXPECT_NE(json.find("\"median\":null,\"median_text\":null"), std::string::npos) << json;
  EXPECT_NE(json.find("\"messages\":[]"), std::string::npos) << json;
  EXPECT_EQ(Get("/timeline").status, 503) << "no log to draw";
}

TEST_F(SiteTest, WhatCameFromTheWireOrAFileStaysInert) {
  files_.text["/wire.log"] = timelinetest::LogBuilder({"PIONEER"})
                                 .Send(1, Direction::kBoardToBridge, "<script>\"\\\r")
                                 .Text();
  files_.text["/m.prom"] = "vantor_info{player=\"</script><b>\",disc=\"x\",game=\"y\"} 1\n";
  std::string json = Get("/status.json").body;
  EXPECT_EQ(json.find('<'), std::string::npos) << json;
  EXPECT_EQ(json.find('>'), std::string::npos) << json;
  EXPECT_NE(json.find("\\u003cscript\\u003e\\\"\\\\."), std::string::npos) << json;
  std::string svg = Get("/timeline").body;
  EXPECT_EQ(svg.find("<script"), std::string::npos);

  struct Case {
    std::string text, json;
  } strings[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\r\n\x01\x7F", "\"\\u000d\\u000a\\u0001\\u007f\""},
      {"<&>", "\"\\u003c\\u0026\\u003e\""},
      {"\xC3\xA9", "\"\\ufffd\\ufffd\""},  // not passed on as bytes that may not be UTF-8
  };
  for (const Case& c : strings) EXPECT_EQ(JsonString(c.text), c.json) << c.text;
  // The program's own texts keep their characters, as escapes.
  Case texts[] = {
      {"12 \xC2\xB5s \xE2\x9F\xA8" "0D\xE2\x9F\xA9 \xF0\x9F\x93\xBC", "\"12 \\u00b5s \\u27e80D\\u27e9 \\ud83d\\udcfc\""},
      {"<\"\n", "\"\\u003c\\\"\\u000a\""},
      // Not UTF-8: a lone continuation, a cut sequence, an overlong one, a surrogate, past U+10FFFF.
      {"\x80|\xE2\x9F|\xC0\xAF|\xED\xA0\x80|\xF4\x90\x80\x80",
       "\"\\ufffd|\\ufffd\\ufffd|\\ufffd\\ufffd|\\ufffd\\ufffd\\ufffd|\\ufffd\\ufffd\\ufffd\\ufffd\""},
  };
  for (const Case& c : texts) EXPECT_EQ(JsonText(c.text), c.json) << c.text;
}

TEST_F(SiteTest, ALargeLogIsReadByItsHeaderAndItsLastLines) {
  timelinetest::LogBuilder log({"PIONEER"});
  // The times run up to 3999.96, which leaves the reply at 4001 as the latest line and the one
  // only the tail can supply.
  for (int i = 0; i < 100000; ++i) log.Send(i * 0.04, Direction::kBoardToBridge, "X\r");
  log.Send(4001, Direction::kBridgeToBoard, "A0\r");
  files_.text["/wire.log"] = log.Text();
  // Guards the test itself: with a smaller log nothing would be cut and the checks below would
  // prove nothing about head and tail.
  ASSERT_GT(files_.text["/wire.log"].size(), 3u << 20) << "larger than what is read";
  std::string json = Get("/status.json").body;
  EXPECT_NE(json.find("\"time\":\"4001.000000\""), std::string::npos) << json.substr(json.size() - 400);
  // The join between head and tail can fall inside a line, and the drawing still has to succeed.
  Response picture = Get("/timeline");
  EXPECT_EQ(picture.status, 200) << picture.body;
}

// A player that gives failure answers and resends: the findings the
// picture's summary gives, the player's tile told of it while it is recent,
// and the failure rows marked.
TEST_F(SiteTest, ThePlayersFailuresShowAsFindingsAndMarks) {
  files_.text["/m.prom"] = kBothReady;
  files_.text["/wire.log"] = FailingPlayerLog(10);
  std::string json = Get("/status.json").body;
  record::WireLog log;
  std::string error;
  ASSERT_TRUE(record::ReadWireLog(files_.text["/wire.log"], "fixture", &log, &error)) << error;
  std::vector<record::Finding> findings = record::FindProblems(log, record::ReadSession(log));
  ASSERT_FALSE(findings.empty());
  for (const record::Finding& f : findings) {
    std::string listed = "{\"title\":" + JsonText(f.title) + ",\"evidence\":" + JsonText(f.evidence) +
                         ",\"fix\":" + JsonText(f.fix) + "}";
    EXPECT_NE(json.find(listed), std::string::npos) << listed << "\n" << json;
  }
  EXPECT_NE(json.find("\"board\":\"\",\"player\":\"5 failure answers, 4 resends, 1 AN\"}"), std::string::npos) << json;
  struct Row {
    const char* bytes;
    const char* problem;
  } rows[] = {
      {"|F00154R.|", ""},         {"|00154SE.|\",\"meaning\"", ""},  // the first send is no resend
      {"|E04.|", "failure answer"}, {"|AN.|", "AN"},
  };
  for (const Row& r : rows) {
    std::smatch m;
    std::string escaped = std::regex_replace(r.bytes, std::regex(R"([|.])"), R"(\$&)");
    ASSERT_TRUE(std::regex_search(json, m, std::regex(escaped + R"([^}]*"problem":"([^"]*)\")"))) << r.bytes;
    EXPECT_EQ(m[1], r.problem) << r.bytes;
  }
  EXPECT_NE(json.find("|00154SE.|\",\"meaning\":\"search frame 154\",\"problem\":\"resend\""), std::string::npos)
      << json;

  // Failures longer ago than the last five minutes are still findings, but
  // no longer keep the tile from being green.
  files_.text["/wire.log"] = FailingPlayerLog(400);
  json = Get("/status.json").body;
  EXPECT_NE(json.find("\"board\":\"\",\"player\":\"4 failure answers, 3 resends, 1 AN\"}"), std::string::npos) << json;
  files_.text["/wire.log"] = FailingPlayerLog(10) + "700.000000 board>bridge  58 0D |X.|\n";
  json = Get("/status.json").body;
  EXPECT_NE(json.find("\"board\":\"\",\"player\":\"\"}"), std::string::npos) << json;
  EXPECT_EQ(json.find("\"findings\":[]"), std::string::npos) << json;

  // The board's side: a line error marks the burst it ended.
  timelinetest::LogBuilder board({"PIONEER"});
  board.Line(1, kFromBoard, "CTS", true).Send(2, kFromBoard, "X\r").Send(2.01, kToBoard, "A0\r");
  board.Send(3, kFromBoard, "\xFF").Send(3.0005, kToPlayer, "?").Error(3.0011, kFromBoard, "framing");
  board.Line(4, kFromBoard, "CTS", false).Line(5, kFromBoard, "CTS", true).Device(6, kFromBoard, "gone");
  files_.text["/wire.log"] = board.Text();
  json = Get("/status.json").body;
  EXPECT_NE(json.find("\"board\":\"1 line error, 1 CTS drop, 1 device gone\",\"player\":\"\"}"), std::string::npos)
      << json;
  EXPECT_NE(json.find("\"bytes\":\"FF |.|\",\"meaning\":\"no command\",\"problem\":\"line error\""), std::string::npos)
      << json;
  EXPECT_NE(json.find("\"bytes\":\"3F |?|\",\"meaning\":\"\",\"problem\":\"\""), std::string::npos) << "the other way's";

  // The page makes a ready player with recent failures no green tile, lists
  // the findings and marks the rows.
  std::string script = Get("/status.js").body;
  for (const char* part : {"player ? \"bad\" : \"ok\"", "\"Failing\"", "s.findings", "m.problem", "\"bad\""}) {
    EXPECT_NE(script.find(part), std::string::npos) << part;
  }
  EXPECT_NE(Get("/").body.find("id=\"findings\""), std::string::npos);
}

// A garbled answer (P for R) is one of the player's problems on its tile,
// as every kind of mark is counted whatever kinds the marks come in.
TEST_F(SiteTest, AGarbledAnswerIsCountedOnThePlayersTile) {
  files_.text["/m.prom"] = kBothReady;
  timelinetest::LogBuilder b({"PIONEER"});
  b.Line(1, kFromBoard, "CTS", true).Send(2, kFromBoard, "F00154R\r").Send(2.01, kToPlayer, "00154SE\r");
  b.Send(2.5, kFromPlayer, "P\r").Send(20, kFromBoard, "X\r").Send(20.01, kToBoard, "A0\r");
  files_.text["/wire.log"] = b.Text();
  std::string json = Get("/status.json").body;
  EXPECT_NE(json.find("\"player\":\"1 garbled answer"), std::string::npos) << json;
  EXPECT_NE(json.find("\"bytes\":\"50 0D |P.|\",\"meaning\":\"\",\"problem\":\"garbled answer\""), std::string::npos)
      << json;
}

// The reply times the page gives are the overview's: the nearest-rank
// median and 90th percentile of the last five minutes' replies, not a
// bucket of the histogram.
TEST_F(SiteTest, TheReplyTimesAreThoseOfThePicture) {
  timelinetest::LogBuilder b({"PIONEER"});
  b.Line(1, kFromBoard, "CTS", true);
  // Before the window: slow replies the picture leaves out.
  for (int i = 0; i < 5; ++i) b.Send(10 + i * 10, kFromBoard, "X\r").Send(19 + i * 10, kToBoard, "A0\r");
  // In it: waits of 100 ms, 200 ms ... 1 s, and one of 5.228 s (each and
  // the reply's own 3.125 ms on the wire).
  for (int i = 1; i <= 10; ++i) {
    double t = 100 + i * 20;
    b.Send(t, kFromBoard, "X\r").Send(t + 2 * 0.00104167 + i * 0.1, kToBoard, "A0\r");
  }
  b.Send(350, kFromBoard, "X\r").Send(350.00208 + 5.228, kToBoard, "A0\r");
  b.Send(400, kFromBoard, "X\r");
  files_.text["/wire.log"] = b.Text();
  files_.text["/m.prom"] = "vantor_reply_seconds_bucket{le=\"1\"} 10\nvantor_reply_seconds_bucket{le=\"10\"} 16\n"
                           "vantor_reply_seconds_bucket{le=\"+Inf\"} 16\nvantor_reply_seconds_count 16\n";
  std::string json = Get("/status.json").body, overview = Get("/overview.svg").body;
  std::smatch p90;
  ASSERT_TRUE(std::regex_search(overview, p90, std::regex(">p90 ([^<]+)<"))) << overview;
  EXPECT_EQ(p90[1], "1.003 s");
  EXPECT_NE(json.find("\"count\":11,\"median\":0.603125,\"median_text\":\"603 ms\",\"p90\":1.00313,\"p90_text\":\"" +
                      p90[1].str() + "\""),
            std::string::npos)
      << json;
}

// The Host a request names: listening on a loopback address only the
// loopback's names are answered (a page that rebinds its own name to
// 127.0.0.1 is not); elsewhere any.
TEST_F(SiteTest, OnLoopbackOnlyLoopbackNamesAreAnswered) {
  Site loopback(SiteConfig{"/m.prom", "/wire.log", true}, files_.Reader(), [] { return 1000.0; });
  struct Case {
    const char* host;
    bool answered;
  } cases[] = {
      {"localhost", true},         {"localhost:9631", true},      {"LocalHost.:9631", true},
      {"cab.localhost", true},     {"a.b.localhost:1", true},     {"127.0.0.1", true},
      {"127.0.0.1:9631", true},    {"127.255.1.2:80", true},      {"[::1]", true},
      {"[::1]:9631", true},        {"[0:0:0:0:0:0:0:1]:1", true}, {"[::ffff:127.0.0.1]:9631", true},
      {"attacker.example", false}, {"attacker.example:9631", false}, {"localhost.attacker.example", false},
      {"127.0.0.1.nip.io", false}, {"evil-localhost", false},     {".localhost", false},
      {"a..localhost", false},     {"128.0.0.1", false},          {"127.0.0.256", false},
      {"127.0.0", false},          {"127.0.0.1.1", false},        {"0.0.0.0", false},
      {"192.168.1.10:9631", false}, {"[::2]", false},             {"[::1", false},
      {"::1", false},              {"[::1]x", false},             {"localhost:http", false},
      {"localhost:123456", false}, {"", false},                   {"local host", false},
  };
  for (const Case& c : cases) {
    for (const char* path : {"/metrics", "/log", "/status.json", "/"}) {
      Response r = loopback.Handle({"GET", path, std::string(c.host)});
      EXPECT_EQ(r.status, c.answered ? 200 : 421) << c.host << " " << path;
      if (!c.answered) {
        EXPECT_EQ(r.file, "") << "the log is not sent";
        EXPECT_EQ(r.body.find("vantor_board_ready"), std::string::npos);
      }
    }
  }
  EXPECT_EQ(loopback.Handle({"GET", "/metrics", std::nullopt}).status, 200) << "without a Host: no browser";
  EXPECT_EQ(site_.Handle({"GET", "/metrics", std::string("cab1.example:9631")}).status, 200)
      << "on another address, any Host";
}

// Whether a symbolic link in a world-writable folder is followed, from its
// owner, the folder's and the file's, and who follows it.
TEST(LinkRule, AnotherUsersLinkInAWorldWritableFolderIsNotFollowed) {
  constexpr uid_t kRoot = 0, kAlice = 1000, kMallory = 1001;
  constexpr mode_t kTmp = S_IFDIR | S_ISVTX | 0777, kPrivate = S_IFDIR | 0755;
  struct Case {
    uid_t link, folder;
    mode_t mode;
    uid_t follower, file;
    bool follow;
  } cases[] = {
      {kMallory, kRoot, kTmp, kRoot, kRoot, false},           // Mallory's link in /tmp to root's file
      {kMallory, kRoot, kTmp, kRoot, kAlice, false},          // ... to Alice's
      {kMallory, kRoot, S_IFDIR | 0777, kRoot, kRoot, false},  // without the sticky bit too
      {kMallory, kRoot, S_IFDIR | 0773, kRoot, kRoot, false},  // anyone may write, not read
      {kMallory, kRoot, kTmp, kRoot, kMallory, true},         // to Mallory's own file
      {kRoot, kRoot, kTmp, kRoot, kAlice, true},              // the folder's owner's link
      {kAlice, kAlice, kTmp, kRoot, kRoot, true},             // in Alice's own world-writable folder
      {kAlice, kRoot, kTmp, kAlice, kRoot, true},             // followed by its owner
      {kMallory, kRoot, kPrivate, kRoot, kRoot, true},        // a folder only its owner writes
      {kMallory, kRoot, S_IFDIR | 0775, kRoot, kRoot, true},  // its group may write, not anyone
  };
  for (const Case& c : cases) {
    web::LinkFacts facts;
    facts.link_owner = c.link;
    facts.folder_owner = c.folder;
    facts.folder_mode = c.mode;
    facts.follower = c.follower;
    facts.file_owner = c.file;
    EXPECT_EQ(web::MayFollowLink(facts), c.follow)
        << "link " << c.link << ", folder " << c.folder << " " << std::oct << c.mode << std::dec << ", follower "
        << c.follower << ", file " << c.file;
  }
}

// The walk applies the rule to each link on the way, wherever it stands in
// the path. Links in a sticky world-writable folder that another user
// owns: /tmp for a plain user, a folder of its own for root, whose links
// are then given to nobody. Whoever runs it, the walk follows them as
// their owner and as another user.
TEST(LinkRule, EachLinkOnTheWayIsJudged) {
  namespace fs = std::filesystem;
  const bool root = geteuid() == 0;
  const uid_t owner = root ? 65534 : geteuid(), other = root ? 0 : owner + 4242;
  std::string folder = "/tmp";
  if (root) {
    char pattern[] = "/tmp/vantor-links-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
  }
  struct stat f;
  if (stat(folder.c_str(), &f) != 0 || !(f.st_mode & S_ISVTX) || !(f.st_mode & S_IWOTH) || f.st_uid == owner) {
    GTEST_SKIP() << folder << " is not sticky, world-writable and another user's";
  }
  // The owner's file, in a folder of its own beside the links.
  std::string files = folder + "/vantor-files-XXXXXX";
  ASSERT_NE(mkdtemp(files.data()), nullptr);
  std::ofstream(files + "/wire.log") << "the owner's\n";
  std::string to_own = folder + "/vantor-to-own", to_root = folder + "/vantor-to-root",
              to_files = folder + "/vantor-to-files";
  std::string up = "/../" + fs::path(to_root).filename().string();
  fs::create_symlink(files + "/wire.log", to_own);
  fs::create_symlink("/etc/passwd", to_root);
  fs::create_symlink(fs::path(files).filename(), to_files);
  if (root) {
    for (const std::string& path : {files + "/wire.log", to_own, to_root, to_files}) {
      ASSERT_EQ(lchown(path.c_str(), owner, owner), 0) << path;
    }
  }
  struct Case {
    std::string path;
    uid_t follower;
    bool opens;
  } cases[] = {
      {to_own, other, true},                   // to its owner's own file
      {to_root, owner, true},                  // followed by its owner
      {to_root, other, false},                 // by another, to a third user's file
      {to_files + "/wire.log", other, true},   // a link to a folder, then the owner's file in it
      {to_files + up, other, false},           // then up, and the other link
      {files + "/.." + up.substr(3), other, false},
      {folder + "/./../" + fs::path(folder).filename().string() + up.substr(3), other, false},
      {files + "/wire.log", other, true},      // no link at all
  };
  for (const Case& c : cases) {
    std::string error;
    int fd = web::OpenFollowingTrustedLinks(c.path, c.follower, &error);
    EXPECT_EQ(fd >= 0, c.opens) << c.path << " as " << c.follower << ": " << error;
    if (fd >= 0) close(fd);
    if (!c.opens) {
      EXPECT_NE(error.find("not followed"), std::string::npos) << error;
    }
  }
  std::string error;
  EXPECT_LT(web::OpenFollowingTrustedLinks(files + "/none", owner, &error), 0);
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_LT(web::OpenFollowingTrustedLinks(files + "/wire.log/", owner, &error), 0);
  for (const std::string& link : {to_own, to_root, to_files}) fs::remove(link);
  fs::remove_all(files);
  if (root) fs::remove_all(folder);
}

// What each of the site's own choices gives, one case per choice.
TEST_F(SiteTest, WhatTheSiteMakesOfItsFiles) {
  // The picture of the last minutes, and the overview alone.
  Response timeline = Get("/timeline"), overview = Get("/overview.svg");
  EXPECT_NE(timeline.body.find("program: vantor-sim 0.10.0"), std::string::npos) << "the summary box";
  EXPECT_NE(timeline.body.find(">bridge</text>"), std::string::npos) << "the lanes of the detail";
  EXPECT_EQ(overview.body.find("program: vantor-sim"), std::string::npos) << overview.body.substr(0, 400);
  EXPECT_NE(overview.body.find("width=\"1600\""), std::string::npos);
  EXPECT_NE(overview.body.find("reply time of each board message"), std::string::npos);
  EXPECT_EQ(Header(Get("/"), "Referrer-Policy"), "no-referrer");

  // A metrics file without its last line feed gets one before vantor-web's
  // own lines; an empty one none.
  for (const char* text : {"vantor_board_ready 1", "vantor_board_ready 1\n", ""}) {
    files_.text["/m.prom"] = text;
    std::string body = Get("/metrics").body;
    std::string own = "# HELP vantor_web_metrics_file_readable";
    EXPECT_EQ(body.find(std::string(text).empty() ? own : "vantor_board_ready 1\n" + own), 0u) << body;
  }
  files_.text["/m.prom"] = std::string(2 << 20, '#');
  std::string too_large = Get("/metrics").body;
  EXPECT_NE(too_large.find("\nvantor_web_metrics_file_readable 0\n"), std::string::npos) << "too large to be one";
  EXPECT_NE(too_large.find("\nvantor_web_metrics_file_age_seconds -1.000\n"), std::string::npos);
  EXPECT_NE(Get("/status.json").body.find("\"metrics\":false"), std::string::npos);

  // An empty log: pictures of nothing, no messages, no window.
  files_.text["/wire.log"] = "";
  for (const char* path : {"/timeline", "/overview.svg"}) {
    Response r = Get(path);
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    EXPECT_EQ(r.body.find("to the end"), std::string::npos) << path;
  }
  std::string json = Get("/status.json").body;
  EXPECT_NE(json.find("\"count\":0,\"median\":null"), std::string::npos) << json;
  EXPECT_NE(json.find("\"messages\":[]"), std::string::npos) << json;

  // Five minutes to the microsecond: the board message sent at 100 s is in
  // the window of a log that ends at 400 s, out of one that ends 1 µs later;
  // the one at 99.99 s in neither.
  struct Window {
    double end;
    const char* from;
    const char* reply;
  } windows[] = {
      {400, "from 100.000 s to the end", "\"count\":1,\"median\":0.501042"},
      {400.000001, "from 100.000 s to the end", "\"count\":0,\"median\":null"},
  };
  for (const Window& w : windows) {
    timelinetest::LogBuilder b({"PIONEER"});
    b.Send(99.99, kFromBoard, "X\r").Send(99.995, kToBoard, "A0\r");
    b.Send(100, kFromBoard, "X\r").Send(100.5, kToBoard, "A0\r");
    b.Send(w.end, kFromBoard, "X\r");
    files_.text["/wire.log"] = b.Text();
    EXPECT_NE(Get("/timeline").body.find(w.from), std::string::npos) << w.end;
    json = Get("/status.json").body;
    EXPECT_NE(json.find(std::string("\"reply\":{\"source\":\"log\",") + w.reply), std::string::npos) << json;
    EXPECT_NE(json.find("\"seconds\":300,"), std::string::npos) << json;
  }
}

TEST_F(SiteTest, APictureIsBoundedHoweverDenseTheLog) {
  timelinetest::LogBuilder sparse({"PIONEER"}), dense({"PIONEER"});
  for (int i = 0; i < 100; ++i) sparse.Send(i * 2.0, Direction::kBoardToBridge, "X\r");
  for (int i = 0; i < 30000; ++i) dense.Send(i * 0.01, Direction::kBoardToBridge, "X\r");
  files_.text["/wire.log"] = sparse.Text();
  size_t few = Get("/timeline").body.size();
  files_.text["/wire.log"] = dense.Text();
  Response picture = Get("/timeline");
  EXPECT_EQ(picture.status, 200);
  EXPECT_GT(picture.body.size(), few * 10);
  EXPECT_LT(picture.body.size(), 2u << 20) << "30,000 bursts in five minutes";
  EXPECT_NE(picture.body.find(">299.990<"), std::string::npos) << "the last burst is in it";
}

// A line of a wire log, as the writer puts it.
std::string LogLine(double seconds, const char* direction, const std::string& bytes) {
  char start[48];
  std::snprintf(start, sizeof start, "%.6f %-13s ", seconds, direction);
  return start + record::FormatBytes(bytes) + "\n";
}

class LogTailTest : public ::testing::Test {
 protected:
  LogTailTest() {
    reader_ = [this](const std::string& path, uint64_t from, size_t head, size_t tail, FileText* file,
                     std::string* error) {
      bool read = files_.Reader()(path, from, head, tail, file, error);
      bytes_read_ += file->text.size();
      return read;
    };
    files_.text["/w"] = kHeader + LogLine(1, "board>bridge", "X\r");
  }
  bool Refresh() { return tail_.Refresh(reader_, "/w", &error_); }
  std::string Bursts() {
    std::string all;
    for (const record::Event& e : tail_.log().events) all += e.bytes;
    return all;
  }
  static constexpr const char* kHeader = "# program: vantor 0.10.0\n# keywords: PIONEER\n";
  Files files_;
  FileReader reader_;
  size_t bytes_read_ = 0;
  LogTail tail_;
  std::string error_;
};

TEST_F(LogTailTest, ReadsOnlyWhatWasAppendedAndOnlyWholeLines) {
  ASSERT_TRUE(Refresh()) << error_;
  EXPECT_EQ(Bursts(), "X\r");
  std::string& log = files_.text["/w"];
  for (int i = 2; i < 2000; ++i) log += LogLine(i, "board>bridge", "X\r");
  ASSERT_TRUE(Refresh()) << error_;
  EXPECT_EQ(tail_.log().events.size(), 1999u);
  bytes_read_ = 0;
  std::string next = LogLine(2000, "bridge>board", "A0\r");
  log += next + next.substr(0, 20);  // a line being written
  ASSERT_TRUE(Refresh()) << error_;
  EXPECT_LT(bytes_read_, 2 * next.size() + 64) << "what was appended, not the whole file again";
  EXPECT_EQ(tail_.log().events.size(), 2000u) << "the line being written waits for its line feed";
  log += next.substr(20);
  ASSERT_TRUE(Refresh()) << error_;
  EXPECT_EQ(tail_.log().events.size(), 2001u);
  EXPECT_EQ(tail_.log().events.back().time, 2000000000);
  EXPECT_EQ(tail_.log().events.back().line, 2003) << "its line in the file";
  EXPECT_EQ(tail_.log().header.keywords, std::vector<std::string>{"PIONEER"});
  log += "# exit: 11\n";
  ASSERT_TRUE(Refresh()) << error_;
  EXPECT_EQ(tail_.log().exit_status, 11);
}

TEST_F(LogTailTest, StartsAgainWhenTheFileIsCutReplacedOrRewritten) {
  struct Case {
    const char* what;
    std::function<void(Files&)> change;
    std::string bursts;  // what the log then holds
  } cases[] = {
      {"cut in place, as copytruncate does, then written on",
       [](Files& f) { f.text["/w"] = LogLine(5, "board>bridge", "Y\r"); }, "Y\r"},
      {"replaced by a longer file (another identity)",
       [](Files& f) {
         f.text["/w"] = std::string(kHeader) + LogLine(1, "board>bridge", "Z\r") + LogLine(2, "board>bridge", "Z\r");
         f.identity["/w"] = 7;
       },
       "Z\rZ\r"},
      {"rewritten in place, longer",
       [](Files& f) {
         f.text["/w"] = std::string(kHeader) + LogLine(1, "board>bridge", "W\r") + LogLine(3, "board>bridge", "V\r");
       },
       "W\rV\r"},
      {"a new session appended",
       [](Files& f) { f.text["/w"] += std::string(kHeader) + LogLine(0.5, "board>bridge", "N\r"); }, "N\r"},
      {"lines appended", [](Files& f) { f.text["/w"] += LogLine(4, "board>bridge", "M\r"); }, "X\rM\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogTail tail;
    files_.text["/w"] = kHeader + LogLine(1, "board>bridge", "X\r");
    files_.identity["/w"] = 1;
    ASSERT_TRUE(tail.Refresh(reader_, "/w", &error_)) << error_;
    c.change(files_);
    ASSERT_TRUE(tail.Refresh(reader_, "/w", &error_)) << error_;
    std::string bursts;
    for (const record::Event& e : tail.log().events) bursts += e.bytes;
    EXPECT_EQ(bursts, c.bursts);
  }
  // A line earlier than the one before it is refused, as in a whole read.
  ASSERT_TRUE(Refresh()) << error_;
  files_.text["/w"] += LogLine(0.5, "board>bridge", "X\r");
  EXPECT_FALSE(Refresh());
  EXPECT_NE(error_.find("is before the time of the line above"), std::string::npos) << error_;
}

TEST(Samples, AreReadFromTheExpositionText) {
  // The label value "1 2" holds a space, so a key cannot simply end at the first space. A line
  // with no value, "bad", is dropped, and 1e3 is read as 1000.
  auto s = ParseSamples("# HELP a b\na 1\nb{x=\"1 2\"} 2.5\nbad\nc NaN\nd 1e3\n\n e\n");
  EXPECT_EQ(s["a"], 1);
  EXPECT_EQ(s["b{x=\"1 2\"}"], 2.5);
  EXPECT_EQ(s["d"], 1000);
  // Uses count because indexing a map would insert the missing key.
  EXPECT_EQ(s.count("bad"), 0u);
}

}  // namespace
}  // namespace vantor::web
