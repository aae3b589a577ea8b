// Shared by the tests that run vantor-web for real: the program started on
// a free loopback port (the system's choice, read from what it prints), and
// a small HTTP client on plain sockets, so a test can also send what no
// well-behaved client would. VANTOR_WEB_EXECUTABLE names the program.
#ifndef VANTOR_TESTS_WEB_WEB_SUPPORT_H
#define VANTOR_TESTS_WEB_WEB_SUPPORT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/vantor_process.h"

namespace vantor::webtest {

using Clock = std::chrono::steady_clock;

// A TCP connection to 127.0.0.1:port, closed with the object; from another
// loopback address when `from` says so ("127.0.0.2": another client), with
// a small receive buffer when `receive_buffer` says so (a client that does
// not read holds little of an answer).
class Connection {
 public:
  explicit Connection(int port, const char* from = nullptr, int receive_buffer = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (from) {
      inet_pton(AF_INET, from, &a.sin_addr);
      if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd_);
        fd_ = -1;
        return;
      }
    }
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  bool open() const { return fd_ >= 0; }
  bool Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // Whether the server sent something (or closed) within `timeout`, without reading it.
  bool Answered(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(timeout.count())) > 0;
  }
  // The first bytes the server sent, left to be read.
  std::string Peek(size_t size) {
    std::string bytes(size, '\0');
    ssize_t n = recv(fd_, &bytes[0], size, MSG_PEEK | MSG_DONTWAIT);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
  }
  // Whether the server closed the connection within `timeout` (what it sent before is read and dropped).
  bool ClosedWithin(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    char buffer[4096];
    do {
      if (!Answered(std::min(timeout, std::chrono::milliseconds(100)))) continue;
      ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN)) return true;
    } while (Clock::now() < deadline);
    return false;
  }
  // Everything until the server closes, or until `timeout`.
  std::string ReadAll(std::chrono::milliseconds timeout) {
    std::string all;
    auto deadline = Clock::now() + timeout;
    char buffer[65536];
    while (Clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (poll(&p, 1, left > 0 ? left : 0) <= 0) break;
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      all.append(buffer, static_cast<size_t>(n));
    }
    return all;
  }

 private:
  int fd_ = -1;
};

struct Reply {
  int status = 0;  // 0: no answer
  std::string head, body;
};

inline Reply Parse(const std::string& raw) {
  Reply r;
  size_t end = raw.find("\r\n\r\n");
  if (raw.compare(0, 9, "HTTP/1.1 ") != 0 || end == std::string::npos) return r;
  r.status = std::atoi(raw.c_str() + 9);
  r.head = raw.substr(0, end);
  r.body = raw.substr(end + 4);
  return r;
}

// A wire log with a board message, its player command, the answer and the
// reply every 30 ms for `seconds`: a dense session, about 6.5 KB a second.
inline std::string DenseLog(double seconds) {
  std::string log =
      "# program: vantor-sim 0.10.0\n# keywords: PIONEER\n# COM1: emulated Pioneer player\n"
      "# COM2: emulated board, Dragon's Lair\n# start: 2026-12-23T23:30:00+00:00\n"
      "1.000000 board>bridge  CTS on\n";
  auto burst = [&log](double t, const char* direction, const std::string& bytes) {
    char line[160];
    int n = std::snprintf(line, sizeof line, "%.6f %-13s", t, direction);
    std::string hex, text;
    for (unsigned char c : bytes) {
      char h[4];
      std::snprintf(h, sizeof h, " %02X", c);
      hex += h;
      text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
    }
    log.append(line, static_cast<size_t>(n)).append(hex).append(" |").append(text).append("|\n");
  };
  char frame[16];
  int i = 0;
  for (double t = 2; t < seconds; t += 0.03, ++i) {
    std::snprintf(frame, sizeof frame, "%05d", i % 54000);
    burst(t, "board>bridge", std::string("F") + frame + "R\r");
    burst(t + 0.009, "bridge>player", std::string(frame) + "SE\r");
    burst(t + 0.018, "player>bridge", "R\r");
    burst(t + 0.0211, "bridge>board", "A0\r");
  }
  return log;
}

// One request on a connection of its own, "Connection: close".
inline Reply Get(int port, const std::string& path, const std::string& method = "GET",
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  Connection c(port);
  if (!c.open() || !c.Send(method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")) {
    return {};
  }
  return Parse(c.ReadAll(timeout));
}

// vantor-web on 127.0.0.1 at a port the system chose, until the object goes.
class WebProcess {
 public:
  WebProcess(const std::string& metrics, const std::string& log) {
    process_ = std::make_unique<hosttest::VantorProcess>(
        VANTOR_WEB_EXECUTABLE,
        std::vector<std::string>{"--listen", "127.0.0.1:0", "--metrics-file", metrics, "--wire-log", log},
        std::map<std::string, std::string>{});
    static const std::regex listening("listening on 127\\.0\\.0\\.1:([0-9]+)");
    auto deadline = Clock::now() + std::chrono::seconds(20);
    std::smatch m;
    while (Clock::now() < deadline && !process_->Poll()) {
      process_->ReadOutput();
      if (std::regex_search(process_->err, m, listening)) {
        port_ = std::stoi(m[1]);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  int port() const { return port_; }  // 0 when it did not start
  hosttest::VantorProcess& process() { return *process_; }
  // SIGTERM; the exit status (-1000: it did not end within 10 s).
  int Stop() {
    process_->Signal(SIGTERM);
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      process_->ReadOutput();
      if (auto status = process_->Poll()) return *status;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1000;
  }

 private:
  std::unique_ptr<hosttest::VantorProcess> process_;
  int port_ = 0;
};

// A port on 127.0.0.1 that was free a moment ago, for a program that
// cannot be told to take port 0 and say which it got.
inline int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
    port = ntohs(a.sin_port);
  }
  close(fd);
  return port;
}

// Waits for `done`, checking every 100 ms, until `timeout`.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::seconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// A program of the machine (a browser) run to its end within `timeout`,
// its output read as it runs; then its process group is killed, so helpers
// it started end too. Its exit status, or nullopt when it had to be killed.
inline std::optional<int> RunToEnd(hosttest::VantorProcess& process, std::chrono::seconds timeout) {
  auto deadline = Clock::now() + timeout;
  std::optional<int> status;
  while (!(status = process.Poll()) && Clock::now() < deadline) {
    process.ReadOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(-process.pid(), SIGKILL);
  return status;
}

// A simulated session in real time, writing its metrics file and wire log
// in a scratch folder, and vantor-web serving them. VANTOR_SIM_EXECUTABLE
// names the simulator.
class LiveSession {
 public:
  explicit LiveSession(int seconds) {
    char pattern[] = "/tmp/vantor-live-XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir_ = pattern;
    sim_ = std::make_unique<hosttest::VantorProcess>(
        VANTOR_SIM_EXECUTABLE,
        std::vector<std::string>{"--realtime", "--quiet", "--seconds", std::to_string(seconds), "--metrics-file",
                                 Path("metrics.prom"), "--wire-log", Path("wire.log"), "PIONEER"},
        std::map<std::string, std::string>{});
    web_ = std::make_unique<WebProcess>(Path("metrics.prom"), Path("wire.log"));
  }
  ~LiveSession() {
    web_.reset();
    sim_.reset();
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  int port() const { return web_ ? web_->port() : 0; }
  hosttest::VantorProcess& sim() { return *sim_; }
  WebProcess& web() { return *web_; }

 private:
  std::string dir_;
  std::unique_ptr<hosttest::VantorProcess> sim_;
  std::unique_ptr<WebProcess> web_;
};

}  // namespace vantor::webtest

#endif  // VANTOR_TESTS_WEB_WEB_SUPPORT_H
