// vantor-web's site without sockets: what each path answers, the headers
// every answer carries, /metrics as the file plus vantor-web's own samples,
// /status.json from the files (what came from the wire kept inert), the
// wire log read by its head and tail when it is large, then as it grows,
// and the picture bounded however dense the log.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/timeline/timeline_support.h"
#include "web/log_tail.h"
#include "web/site.h"
#include "web/status.h"

namespace vantor::web {
namespace {

using record::Direction;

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
  static std::string Header(const Response& r, const std::string& name) {
    for (const auto& [n, v] : r.headers) {
      if (n == name) return v;
    }
    return "";
  }

  Files files_;
  Site site_;
};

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
    EXPECT_EQ(r.content_type.rfind(c.type, 0), 0u) << r.content_type;
    EXPECT_EQ(Header(r, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(Header(r, "Cache-Control"), "no-store");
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
  EXPECT_EQ(csp.find("unsafe"), std::string::npos) << csp;
  std::string page = Get("/").body, script = Get("/status.js").body;
  EXPECT_EQ(page.find("http://"), std::string::npos) << "nothing from elsewhere";
  EXPECT_EQ(page.find("https://"), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos) << "no inline script";
  EXPECT_EQ(page.find("style="), std::string::npos) << "no inline style";
  for (const char* sink : {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write", "eval("}) {
    EXPECT_EQ(script.find(sink), std::string::npos) << sink;
  }
  EXPECT_NE(script.find("textContent"), std::string::npos);
}

TEST_F(SiteTest, MetricsAreTheFileAndVantorWebsOwn) {
  Get("/nope");
  Response r = Get("/metrics");
  EXPECT_EQ(r.body.rfind(kMetrics, 0), 0u) << "the file first, as it is";
  EXPECT_NE(r.body.find("\nvantor_web_metrics_file_readable 1\n"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("\nvantor_web_metrics_file_age_seconds 1.500\n"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("\nvantor_web_responses_total{code=\"404\"} 1\n"), std::string::npos) << r.body;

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
                           "\"com2\":null", "\"board_messages\":7", "\"replies_A1\":5", "\"median\":0.25",
                           "\"p90\":1", "\"direction\":\"board\\u003ebridge\"",
                           "\"bytes\":\"46 30 30 31 36 36 4E 0D |F00166N.|\""}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  }
  files_.text.erase("/m.prom");
  files_.text.erase("/wire.log");
  json = Get("/status.json").body;
  EXPECT_NE(json.find("\"metrics\":false"), std::string::npos) << json;
  EXPECT_NE(json.find("\"board_ready\":null"), std::string::npos) << json;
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
}

TEST_F(SiteTest, ALargeLogIsReadByItsHeaderAndItsLastLines) {
  timelinetest::LogBuilder log({"PIONEER"});
  for (int i = 0; i < 100000; ++i) log.Send(i * 0.04, Direction::kBoardToBridge, "X\r");
  log.Send(4001, Direction::kBridgeToBoard, "A0\r");
  files_.text["/wire.log"] = log.Text();
  ASSERT_GT(files_.text["/wire.log"].size(), 3u << 20) << "larger than what is read";
  std::string json = Get("/status.json").body;
  EXPECT_NE(json.find("\"time\":\"4001.000000\""), std::string::npos) << json.substr(json.size() - 400);
  Response picture = Get("/timeline");
  EXPECT_EQ(picture.status, 200) << picture.body;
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
  auto s = ParseSamples("# HELP a b\na 1\nb{x=\"1 2\"} 2.5\nbad\nc NaN\nd 1e3\n\n e\n");
  EXPECT_EQ(s["a"], 1);
  EXPECT_EQ(s["b{x=\"1 2\"}"], 2.5);
  EXPECT_EQ(s["d"], 1000);
  EXPECT_EQ(s.count("bad"), 0u);
}

}  // namespace
}  // namespace vantor::web
