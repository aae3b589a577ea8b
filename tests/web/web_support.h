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

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/vantor_process.h"

namespace vantor::webtest {

using Clock = std::chrono::steady_clock;

// A TCP connection to 127.0.0.1:port, closed with the object.
class Connection {
 public:
  explicit Connection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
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

}  // namespace vantor::webtest

#endif  // VANTOR_TESTS_WEB_WEB_SUPPORT_H
