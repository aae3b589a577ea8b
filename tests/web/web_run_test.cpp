// vantor-web for real, on a loopback port: its command line, what it
// serves, and clients that misbehave (huge or endless requests, bodies,
// connections held open, a client taking all it may, viewers that do not
// read) without holding it up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/peak_rss.h"
#include "tests/support/captured_run.h"
#include "tests/web/web_support.h"
#include "vantor_version.h"
#include "web/host_check.h"
#include "web/server.h"
#include "web/web_main.h"

namespace vantor::webtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Opening truncates what was there, and the stream is flushed and closed on return, so the file is
// complete before a server is started on it.
void Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// WebMain is handed over as a function with its argument list, unlike the WebRun tests, which
// start VANTOR_WEB_EXECUTABLE.
TEST(WebCommandLine, HelpVersionAndRefusals) {
  testing::CapturedRun help = testing::RunCaptured(web::WebMain, {"vantor-web", "--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* part : {"Usage: vantor-web [--listen ADDRESS:PORT] [--metrics-file FILE] [--wire-log FILE]",
                           "127.0.0.1:9631", "/run/vantor/metrics.prom", "/var/log/vantor/wire.log", "/metrics",
                           "/timeline", "/log"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
  }
  testing::CapturedRun version = testing::RunCaptured(web::WebMain, {"vantor-web", "--version"});
  EXPECT_EQ(version.out, std::string("vantor-web ") + kVantorVersion + "\n");
  struct Bad {
    std::vector<std::string> args;
    const char* says;
  } bad[] = {
      {{"--listen", "localhost:9631"}, "not a numeric"},
      {{"--listen", "127.0.0.1"}, "ADDRESS:PORT"},
      {{"--listen", "127.0.0.1:65536"}, "0 to 65535"},
      {{"--listen", "127.0.0.1:http"}, "0 to 65535"},
      {{"--metrics-file", ""}, "cannot be empty"},
      {{"--listen"}, "needs a value"},
      {{"--frobnicate"}, "unknown option"},
      {{"extra"}, "no arguments"},
  };
  // Each row must end with status 2, its own reason and the hint to --help on the error output.
  // 65536 is one past the largest port, and the lone "--listen" ends the line where its value
  // should be.
  for (const Bad& b : bad) {
    std::vector<std::string> line = {"vantor-web"};
    line.insert(line.end(), b.args.begin(), b.args.end());
    testing::CapturedRun run = testing::RunCaptured(web::WebMain, line);
    EXPECT_EQ(run.status, 2) << b.says;
    EXPECT_NE(run.err.find(b.says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Try 'vantor-web --help'."), std::string::npos) << run.err;
  }
}

class WebRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantor-web-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    Write(dir_ + "/metrics.prom", "vantor_board_ready 1\n");
    Write(dir_ + "/wire.log", "# program: vantor 0.10.0\n0.500000 board>bridge  58 0D |X.|\n");
    web_ = std::make_unique<WebProcess>(dir_ + "/metrics.prom", dir_ + "/wire.log");
    // WebProcess has no other sign of a failed start than port 0. A fatal failure in SetUp also
    // keeps the test body from running against that port.
    ASSERT_NE(web_->port(), 0) << "did not start: " << web_->process().err;
  }
  void TearDown() override {
    // The server ends before its folder is removed, so it does not run on with its files gone.
    web_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string dir_;
  std::unique_ptr<WebProcess> web_;
};

TEST_F(WebRun, ServesTheConfiguredFilesAndNothingElse) {
  Reply metrics = Get(web_->port(), "/metrics");
  EXPECT_EQ(metrics.status, 200);
  // Only the start is compared, because Metrics() appends vantor-web's own samples after the
  // file's text.
  EXPECT_EQ(metrics.body.rfind("vantor_board_ready 1\n", 0), 0u) << metrics.body;
  Reply log = Get(web_->port(), "/log");
  EXPECT_EQ(log.status, 200);
  EXPECT_EQ(log.body, "# program: vantor 0.10.0\n0.500000 board>bridge  58 0D |X.|\n");
  EXPECT_NE(Get(web_->port(), "/").head.find("Content-Security-Policy: default-src 'none'; script-src 'self'"),
            std::string::npos);
  // Get sends these paths unchanged. The server neither decodes %2f or %00 nor resolves "..", so
  // each one is compared as literal text and matches no route.
  for (const char* path : {"/nope", "/etc/passwd", "/..%2f..%2fetc/passwd", "/log/../metrics.prom", "//log",
                           "/metrics%00"}) {
    EXPECT_EQ(Get(web_->port(), path).status, 404) << path;
  }
  EXPECT_EQ(Get(web_->port(), "/metrics", "POST").status, 405);
  EXPECT_EQ(Get(web_->port(), "/metrics?x=1").status, 200) << "the query is no part of the path";
  Reply head = Get(web_->port(), "/metrics", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");

  // A log that is not a regular file is not sent.
  fs::remove(dir_ + "/wire.log");
  ASSERT_EQ(mkfifo((dir_ + "/wire.log").c_str(), 0600), 0);
  // A reader that blocked on the FIFO would leave Get without an answer after 5 s, which Parse
  // reports as status 0, not 503.
  EXPECT_EQ(Get(web_->port(), "/log", "GET", 5s).status, 503) << "a FIFO would block a reader";
  EXPECT_EQ(web_->Stop(), 0) << web_->process().err;
}

TEST_F(WebRun, MisbehavingClientsDoNotHoldItUp) {
  // A request whose headers do not fit the connection's memory.
  Connection huge(web_->port());
  ASSERT_TRUE(huge.open());
  huge.Send("GET /metrics HTTP/1.1\r\nHost: localhost\r\nX-Big: " + std::string(100000, 'a') + "\r\n\r\n");
  Reply refused = Parse(huge.ReadAll(10s));
  EXPECT_TRUE(refused.status == 431 || refused.status == 413 || refused.status == 0) << refused.head;
  EXPECT_NE(refused.status, 200);
  // A request that never ends, a body that is never sent, a connection
  // that says nothing: the others are still answered at once.
  Connection endless(web_->port()), bodyless(web_->port()), silent(web_->port());
  endless.Send("GET /metrics HTTP/1.1\r\nHost: localhost\r\nX-Slow: ");
  bodyless.Send("POST /metrics HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1000000\r\n\r\nabc");
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Get(web_->port(), "/metrics", "GET", 5s).status, 200) << i;
  EXPECT_EQ(Parse(bodyless.ReadAll(5s)).status, 405) << "answered without reading the body";
  EXPECT_EQ(web_->Stop(), 0) << web_->process().err;
}

// Listening on 127.0.0.1, a request is answered only when its Host names
// the loopback: a page whose own name was made to resolve to 127.0.0.1
// reads nothing.
TEST_F(WebRun, OnLoopbackARequestForAnotherHostIsRefused) {
  std::string port = std::to_string(web_->port());
  struct Case {
    std::string host;
    int status;
  } cases[] = {
      {"127.0.0.1:" + port, 200}, {"localhost:" + port, 200}, {"[::1]:" + port, 200},
      {"attacker.example", 421},  {"attacker.example:" + port, 421}, {"127.0.0.1.attacker.example:" + port, 421},
  };
  for (const Case& c : cases) {
    for (const char* path : {"/metrics", "/log", "/status.json"}) {
      Connection connection(web_->port());
      ASSERT_TRUE(connection.Send(std::string("GET ") + path + " HTTP/1.1\r\nHost: " + c.host +
                                  "\r\nConnection: close\r\n\r\n"));
      Reply r = Parse(connection.ReadAll(10s));
      EXPECT_EQ(r.status, c.status) << c.host << " " << path;
      if (c.status != 200) {
        EXPECT_EQ(r.body.find("vantor_board_ready"), std::string::npos) << r.body;
        EXPECT_EQ(r.body.find("board>bridge"), std::string::npos) << r.body;
      }
    }
  }
}

TEST(WebListen, LoopbackAddressesAreTold) {
  struct Case {
    const char* listen;
    bool loopback;
  } cases[] = {
      {"127.0.0.1:9631", true}, {"127.1.2.3:0", true}, {"[::1]:9631", true}, {"[::ffff:127.0.0.1]:1", true},
      {"0.0.0.0:9631", false},  {"[::]:9631", false},  {"192.168.1.10:9631", false}, {"[::ffff:10.0.0.1]:1", false},
      {"128.0.0.1:1", false},
  };
  for (const Case& c : cases) {
    sockaddr_storage address;
    std::string error;
    ASSERT_TRUE(web::ParseListenAddress(c.listen, &address, &error)) << c.listen << ": " << error;
    EXPECT_EQ(web::IsLoopbackAddress(address), c.loopback) << c.listen;
  }
}

// vantor-web run as root does not serve a private file through another
// user's link planted in a sticky world-writable folder; the folder's
// owner's link it follows.
TEST_F(WebRun, AnotherUsersLinkInAWorldWritableFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user; LinkRule tests the walk as any user";
  std::string shared = dir_ + "/shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  Write(dir_ + "/secret.log", "# program: vantor 0.10.0\n0.500000 board>bridge  73 65 63 72 65 74 |secret|\n");
  Write(dir_ + "/secret.prom", "vantor_board_ready 1\n");
  ASSERT_EQ(chmod((dir_ + "/secret.log").c_str(), 0600), 0);
  ASSERT_EQ(chmod((dir_ + "/secret.prom").c_str(), 0600), 0);
  fs::create_symlink(dir_ + "/secret.log", shared + "/w.log");
  fs::create_symlink(dir_ + "/secret.prom", shared + "/m.prom");
  for (const char* name : {"/w.log", "/m.prom"}) ASSERT_EQ(lchown((shared + name).c_str(), 65534, 65534), 0);
  WebProcess web(shared + "/m.prom", shared + "/w.log");
  ASSERT_NE(web.port(), 0) << web.process().err;

  Reply log = Get(web.port(), "/log");
  EXPECT_EQ(log.status, 503);
  EXPECT_NE(log.body.find("not followed"), std::string::npos) << log.body;
  EXPECT_EQ(log.body.find("secret|"), std::string::npos) << log.body;
  Reply metrics = Get(web.port(), "/metrics");
  EXPECT_NE(metrics.body.find("vantor_web_metrics_file_readable 0"), std::string::npos) << metrics.body;
  EXPECT_EQ(metrics.body.find("vantor_board_ready"), std::string::npos) << metrics.body;
  std::string status = Get(web.port(), "/status.json").body;
  EXPECT_NE(status.find("\"metrics\":false"), std::string::npos) << status;
  EXPECT_EQ(status.find("secret"), std::string::npos) << status;
  EXPECT_EQ(Get(web.port(), "/timeline").status, 503);

  // The same links, the folder's owner's.
  for (const char* name : {"/w.log", "/m.prom"}) ASSERT_EQ(lchown((shared + name).c_str(), 0, 0), 0);
  EXPECT_EQ(Get(web.port(), "/log").body.rfind("# program: vantor 0.10.0\n0.500000 board>bridge", 0), 0u);
  EXPECT_EQ(Get(web.port(), "/metrics").body.rfind("vantor_board_ready 1\n", 0), 0u);
}

TEST_F(WebRun, AnswersAURLWithALongQuery) {
  auto repeat = [](const std::string& part, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += part;
    return all;
  };
  struct Case {
    std::string query;
    int status;
  } cases[] = {
      {std::string(1900, 'a'), 200},
      {repeat("a&", 950), 200},     // 1.9 KB of arguments, which did not fit the connection's memory
      {repeat("a=b&", 2000), 200},  // 8 KB
      {std::string(40000, 'a'), 414},  // longer than the request line may be
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Get(web_->port(), "/metrics?" + c.query, "GET", 5s).status, c.status) << c.query.size() << " bytes";
  }
  EXPECT_EQ(Get(web_->port(), "/nope?" + repeat("a&", 950), "GET", 5s).status, 404) << "the query is no part of the path";
  EXPECT_EQ(web_->Stop(), 0) << web_->process().err;
}

// The open-file limit raised for a test that holds many connections; false
// when it cannot be.
bool AllowFiles(rlim_t files) {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= files) return true;
  if (limit.rlim_max < files) return false;
  limit.rlim_cur = files;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

TEST_F(WebRun, AClientHoldingAllItMayLocksNoOneOut) {
  // More connections from one client (another loopback address) than the
  // server takes from one, and than it takes in all: half of them silent,
  // half sending a request a header line at a time.
  constexpr int kHeld = 600;
  if (!AllowFiles(kHeld + 100)) GTEST_SKIP() << "the open-file limit is below " << kHeld + 100;
  std::vector<std::unique_ptr<Connection>> held;
  for (int i = 0; i < kHeld; ++i) {
    held.push_back(std::make_unique<Connection>(web_->port(), "127.0.0.2"));
    if (!held.back()->open()) GTEST_SKIP() << "cannot connect from 127.0.0.2";
    if (i % 2) held.back()->Send("GET /metrics HTTP/1.1\r\nHost: x\r\n");
  }
  // A scrape from another client is answered within a second, again and
  // again while the trickle goes on.
  for (int round = 0; round < 4; ++round) {
    for (int i = 1; i < kHeld; i += 2) held[static_cast<size_t>(i)]->Send("X-Slow: " + std::to_string(round) + "\r\n");
    Reply scrape = Get(web_->port(), "/metrics", "GET", 1s);
    EXPECT_EQ(scrape.status, 200) << "round " << round;
    std::this_thread::sleep_for(500ms);
  }
  size_t open = 0;
  for (const auto& c : held) open += !c->ClosedWithin(0ms);
  EXPECT_LE(open, web::ServerLimits().per_client) << "those beyond the client's limit are closed";
  EXPECT_EQ(web_->Stop(), 0) << web_->process().err;
}

TEST_F(WebRun, ARequestTricklingInIsCutAtItsDeadline) {
  // Never idle for the idle timeout, the request is closed at its deadline.
  Connection slow(web_->port());
  ASSERT_TRUE(slow.Send("GET /metrics HTTP/1.1\r\nHost: x\r\n"));
  auto start = Clock::now();
  bool closed = false;
  while (!closed && Clock::now() - start < 40s) {
    slow.Send("X-Slow: 1\r\n");
    closed = slow.ClosedWithin(2s);
  }
  auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_TRUE(closed) << "still open after " << seconds << " s";
  EXPECT_GE(seconds, web::ServerLimits().request_seconds - 0.5) << "cut before its deadline";
  EXPECT_EQ(Get(web_->port(), "/metrics", "GET", 5s).status, 200);
  EXPECT_EQ(web_->Stop(), 0) << web_->process().err;
}

TEST_F(WebRun, ViewersThatDoNotReadShareOneBoundedPicture) {
  // Ten minutes of a dense session: the picture of its last minutes is
  // bounded, and fifty viewers (each from an address of its own) that take
  // it and do not read hold the process under the unit's MemoryMax=64M.
  Write(dir_ + "/wire.log", DenseLog(600));
  Reply picture = Get(web_->port(), "/timeline", "GET", 20s);
  ASSERT_EQ(picture.status, 200);
  EXPECT_LT(picture.body.size(), 2u << 20) << "a page is bounded however dense the log";
  constexpr long kLimitKib = 64 * 1024;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr bool kMeasured = false;  // a sanitizer's own memory would count
#else
  constexpr bool kMeasured = true;
#endif
  std::vector<std::unique_ptr<Connection>> viewers;
  long peak = 0;
  for (int i = 0; i < 50 && peak < kLimitKib; ++i) {
    std::string from = "127.0.1." + std::to_string(i + 1);
    viewers.push_back(std::make_unique<Connection>(web_->port(), from.c_str(), 4096));
    ASSERT_TRUE(viewers.back()->Send("GET /timeline HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) << from;
    EXPECT_TRUE(viewers.back()->Answered(20s)) << from;
    EXPECT_EQ(viewers.back()->Peek(12), "HTTP/1.1 200") << from;
    if (kMeasured) peak = bench::PeakRssKib(web_->process().pid());
  }
  EXPECT_LT(peak, kLimitKib) << "peak resident size in KiB, with " << viewers.size() << " viewers";
  EXPECT_EQ(Get(web_->port(), "/metrics", "GET", 5s).status, 200);
  EXPECT_EQ(web_->Stop(), 0) << web_->process().err;
}

}  // namespace
}  // namespace vantor::webtest
