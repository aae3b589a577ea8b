// Headless Chromium driven over the DevTools protocol on a pipe
// (--remote-debugging-pipe: commands in on fd 3, answers and events out on
// fd 4, each message JSON ended by a NUL): open a page, evaluate script in
// it, send mouse events, and keep every console message, exception, dialog
// and network request it causes. The browser and its helpers are ended on
// every path.
#ifndef VANTOR_TESTS_TIMELINE_DEVTOOLS_H
#define VANTOR_TESTS_TIMELINE_DEVTOOLS_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace vantor::timelinetest {

// Starts a headless browser in its own process group, attaches to one page and talks to it in
// synchronous calls. Each command gets a fresh id and then waits, and that wait is the only place
// the pipe is read: answers are queued until their caller claims them, while events set the load
// flag or join the complaint and request lists. Start must succeed before Navigate, Evaluate or
// Mouse is used. Events that arrive after the last wait stay unread until the next command, so the
// two lists reach only as far as the latest read.
class Devtools {
 public:
  Devtools() = default;
  ~Devtools() { Stop(); }
  Devtools(const Devtools&) = delete;
  Devtools& operator=(const Devtools&) = delete;

  // Starts the browser with a fresh profile in `profile`; false with *error.
  bool Start(const std::string& chromium, const std::string& profile, std::string* error) {
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0) {
      *error = "pipe failed";
      return false;
    }
    const pid_t test = getpid();
    pid_ = fork();
    if (pid_ < 0) {
      *error = "fork failed";
      return false;
    }
    if (pid_ == 0) {
      testing::EndWithTheTest(test);
      setpgid(0, 0);
      // Both ends are copied before either dup2, so that putting one on descriptor 3 cannot
      // overwrite the other before it has reached 4.
      int in = dup(to[0]), out = dup(from[1]);
      dup2(in, 3);
      dup2(out, 4);
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 1), dup2(null, 2);
      std::vector<std::string> args = {chromium, "--headless", "--disable-gpu", "--remote-debugging-pipe",
                                       "--no-first-run", "--disable-background-networking",
                                       "--disable-component-update", "--disable-sync", "--disable-quic",
                                       "--hide-scrollbars", "--window-size=1280,1000",
                                       "--user-data-dir=" + profile, "about:blank"};
      // Goes in after the program's name, which must stay first, and before argv is built, since
      // argv points into these strings.
      if (geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");  // Chromium's sandbox refuses root
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(chromium.c_str(), argv.data());
      _exit(127);
    }
    // Parent and child both set the group, so it exists whichever of them runs first, and Stop can
    // signal it by the negative pid.
    setpgid(pid_, pid_);
    // The parent gives up the child's ends. If it kept the write end of the answer pipe, read()
    // would never report the end of input when the browser goes.
    close(to[0]);
    close(from[1]);
    out_ = to[1];
    in_ = from[0];
    std::string result;
    // The empty session addresses the browser itself; there is no page session until the attach
    // below.
    if (!Call("Target.createTarget", "{\"url\":\"about:blank\"}", &result, "") ||
        !Field(result, "targetId", &target_)) {
      *error = "no page target: " + result;
      return false;
    }
    if (!Call("Target.attachToTarget", "{\"targetId\":\"" + target_ + "\",\"flatten\":true}", &result, "") ||
        !Field(result, "sessionId", &session_)) {
      *error = "could not attach to the page: " + result;
      return false;
    }
    // These domains send their events only once enabled. Navigate depends on Page for the load
    // event.
    for (const char* domain : {"Runtime.enable", "Log.enable", "Page.enable", "Network.enable"}) {
      if (!Call(domain, "{}", &result)) {
        *error = std::string(domain) + " failed: " + result;
        return false;
      }
    }
    return true;
  }

  // May be called repeatedly, as by a test's teardown and then the destructor: each field goes
  // back to -1 once released. It also cleans up after a Start that failed with the browser
  // running.
  void Stop() {
    if (out_ >= 0) close(out_), out_ = -1;
    if (in_ >= 0) close(in_), in_ = -1;
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);  // the browser's helpers too
      int status;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  // A command to the page (or, with session "", to the browser); its
  // result's JSON in *result, or the error.
  bool Call(const std::string& method, const std::string& params, std::string* result) {
    return Call(method, params, result, session_);
  }

  // Opens `url` and waits for its load event; how long it took.
  bool Navigate(const std::string& url, double* seconds, std::string* error) {
    // Cleared before the command goes out, because the load event can be read while Call is still
    // waiting for the answer.
    loaded_ = false;
    auto start = std::chrono::steady_clock::now();
    std::string result;
    if (!Call("Page.navigate", "{\"url\":\"" + url + "\"}", &result)) {
      *error = "Page.navigate: " + result;
      return false;
    }
    if (!WaitFor([this] { return loaded_; }, error)) return false;
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
  }

  // The value of a script expression that gives a string (or a number).
  std::string Evaluate(const std::string& expression) {
    std::string result, value;
    if (!Call("Runtime.evaluate",
              "{\"expression\":" + Quoted(expression) + ",\"returnByValue\":true,\"awaitPromise\":true}", &result)) {
      // Failures come back as text with a prefix, so a test that compares the value fails and
      // prints the reason.
      return "error: " + result;
    }
    // Checked before the value, since the answer to a script that threw can also carry a "value"
    // field.
    if (result.find("\"exceptionDetails\"") != std::string::npos) return "exception: " + result;
    if (!Field(result, "value", &value)) return "no value: " + result;
    return value;
  }

  // The button counts as held for a press or a move and as up for a release, so a mouseMoved
  // between the two is a drag.
  bool Mouse(const char* type, double x, double y) {
    char params[256];
    std::snprintf(params, sizeof params,
                  "{\"type\":\"%s\",\"x\":%.1f,\"y\":%.1f,\"button\":\"left\",\"buttons\":%d,\"clickCount\":1}",
                  type, x, y, std::string(type) == "mouseReleased" ? 0 : 1);
    std::string result;
    return Call("Input.dispatchMouseEvent", params, &result);
  }

  // Console messages, exceptions, log entries and dialogs, as they came.
  const std::vector<std::string>& complaints() const { return complaints_; }
  // URLs the page asked the network for.
  const std::vector<std::string>& requests() const { return requests_; }

  static std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\', out += c;
      else if (c == '\n') out += "\\n";
      else if (static_cast<unsigned char>(c) < 0x20) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\u%04x", c);
        out += hex;
      } else {
        out += c;
      }
    }
    return out + "\"";
  }

 private:
  bool Call(const std::string& method, const std::string& params, std::string* result, const std::string& session) {
    int id = ++next_id_;
    std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + params +
                          (session.empty() ? "" : ",\"sessionId\":\"" + session + "\"") + "}";
    message.push_back('\0');
    // write() may take only part of a long message, so the loop goes on from where it stopped.
    for (size_t done = 0; done < message.size();) {
      ssize_t n = write(out_, message.data() + done, message.size() - done);
      if (n <= 0) {
        *result = "the browser's pipe closed";
        return false;
      }
      done += static_cast<size_t>(n);
    }
    std::string answer;
    // The closing comma keeps id 1 from matching the answer to id 12.
    std::string key = "{\"id\":" + std::to_string(id) + ",";
    std::string error;
    bool ok = WaitFor(
        [&] {
          for (size_t i = 0; i < answers_.size(); ++i) {
            if (answers_[i].rfind(key, 0) == 0) {
              answer = answers_[i];
              answers_.erase(answers_.begin() + static_cast<long>(i));
              return true;
            }
          }
          return false;
        },
        &error);
    if (!ok) {
      *result = error;
      return false;
    }
    *result = answer;
    // Quotes inside string values arrive escaped, so page text that spells "error": does not match
    // here.
    return answer.find("\"error\":") == std::string::npos;
  }

  // Reads messages until `done` holds, within 30 s.
  template <typename Done>
  bool WaitFor(Done done, std::string* error) {
    // One deadline for the whole wait; a steady stream of events does not extend it.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        *error = "no answer from the browser within 30 s";
        return false;
      }
      pollfd p{in_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[65536];
      ssize_t n = read(in_, buffer, sizeof buffer);
      if (n <= 0) {
        *error = "the browser ended";
        return false;
      }
      pending_.append(buffer, static_cast<size_t>(n));
      // A read can end inside a message or hold several. Every complete one is taken, even past
      // the awaited answer, and the unfinished tail stays in pending_.
      for (size_t end; (end = pending_.find('\0')) != std::string::npos;) {
        Take(pending_.substr(0, end));
        pending_.erase(0, end + 1);
      }
    }
    return true;
  }

  void Take(const std::string& message) {
    if (message.rfind("{\"id\":", 0) == 0) {
      answers_.push_back(message);
      return;
    }
    std::string method;
    Field(message, "method", &method);
    if (method == "Page.loadEventFired") loaded_ = true;
    if (method == "Runtime.consoleAPICalled" || method == "Runtime.exceptionThrown" || method == "Log.entryAdded" ||
        method == "Page.javascriptDialogOpening") {
      complaints_.push_back(message);
    }
    if (method == "Network.requestWillBeSent") {
      std::string url;
      Field(message, "url", &url);
      requests_.push_back(url);
    }
  }

  // The first string (or number) value of "name" in a JSON message.
  static bool Field(const std::string& json, const std::string& name, std::string* value) {
    // With its quotes and colon the key matches whole names only: "url" does not match
    // "documentURL". The first match at any depth wins.
    std::string key = "\"" + name + "\":";
    size_t at = json.find(key);
    if (at == std::string::npos) return false;
    at += key.size();
    value->clear();
    if (at < json.size() && json[at] != '"') {
      // A bare value runs to the next comma or brace: "value":12} gives 12.
      size_t end = json.find_first_of(",}", at);
      *value = json.substr(at, end - at);
      return true;
    }
    for (size_t i = at + 1; i < json.size(); ++i) {
      if (json[i] == '\\' && i + 1 < json.size()) {
        char c = json[++i];
        if (c == 'n') *value += '\n';
        else if (c == 'u' && i + 4 < json.size()) {
          unsigned code = static_cast<unsigned>(std::stoul(json.substr(i + 1, 4), nullptr, 16));
          // Stops on the last hex digit; the loop's own increment steps past it.
          i += 4;
          if (code < 0x80) {
            *value += static_cast<char>(code);
          } else if (code < 0x800) {
            *value += static_cast<char>(0xC0 | (code >> 6));
            *value += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            *value += static_cast<char>(0xE0 | (code >> 12));
            *value += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *value += static_cast<char>(0x80 | (code & 0x3F));
          }
        } else {
          *value += c;
        }
      } else if (json[i] == '"') {
        return true;
      } else {
        *value += json[i];
      }
    }
    return false;
  }

  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
  int next_id_ = 0;
  std::string target_, session_;
  std::string pending_;
  std::vector<std::string> answers_;
  // Neither list is ever cleared, so a check after a second Navigate covers the first page too.
  std::vector<std::string> complaints_, requests_;
  bool loaded_ = false;
};

}  // namespace vantor::timelinetest

#endif  // VANTOR_TESTS_TIMELINE_DEVTOOLS_H
