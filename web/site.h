// vantor-web's requests and answers as plain values: Handle() takes a
// request and gives the response, without sockets, so the routing is tested
// and fuzzed by itself. The HTTP server (server.h) only moves them.
//
// Read-only: GET (and HEAD) of a fixed set of paths, each serving one
// configured file or what is made from it; anything else is 404 or 405.
#ifndef VANTOR_WEB_SITE_H
#define VANTOR_WEB_SITE_H

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "record/wire_log.h"
#include "web/log_tail.h"

namespace vantor::web {

struct Request {
  std::string method;  // "GET"
  std::string path;    // "/metrics", without the query
  std::optional<std::string> host;  // the Host header, when sent
};

struct Response {
  int status = 200;
  std::string content_type;
  std::string body;
  // When set, the body is this file's contents, sent by the server as it
  // stands (the wire log, which may be large).
  std::string file;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct SiteConfig {
  std::string metrics_file = "/run/vantor/metrics.prom";
  std::string wire_log = "/var/log/vantor/wire.log";
  // Listening on a loopback address: a request whose Host names anything
  // but the loopback (host_check.h) is answered 421 and nothing else.
  bool loopback_only = false;
};

// Handle may be called from several threads at once; the answers made from
// the wire log (Rendered) one at a time.
class Site {
 public:
  Site(SiteConfig config, FileReader reader, std::function<double()> clock);

  // The answer, counted in vantor-web's own samples.
  Response Handle(const Request& request);
  // The same uncounted, for an answer given to several requests: each
  // counted as it is given.
  Response Make(const Request& request);
  void Count(int status);
  // Whether a path's answer is made from the wire log: the heavy ones, which
  // the server makes away from its connections and shares for a second.
  static bool Rendered(const std::string& path);
  // Whether the request's Host may be answered (on loopback, only loopback
  // names); a refused one is answered 421 by Handle.
  bool HostAllowed(const Request& request) const;

  const SiteConfig& config() const { return config_; }

 private:
  Response Route(const Request& request);
  Response Metrics();
  Response StatusJson();
  Response Picture(bool overview);
  const record::WireLog* ReadLog(std::string* error);

  SiteConfig config_;
  FileReader reader_;
  std::function<double()> clock_;
  std::mutex answered_mutex_;
  std::map<int, uint64_t> answered_;  // responses by status
  std::mutex log_mutex_;
  LogTail log_;  // the wire log's last lines, read as it grows
};

}  // namespace vantor::web

#endif  // VANTOR_WEB_SITE_H
