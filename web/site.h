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
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "record/wire_log.h"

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

// How the site reads its files: the head and tail of a file (the whole of
// one within head + tail bytes), and when it was last changed (seconds since
// the epoch). False with the reason when it cannot be read.
struct FileText {
  std::string text;
  double modified = 0;
  bool cut = false;  // the middle was left out
};
using FileReader = std::function<bool(const std::string& path, size_t head, size_t tail, FileText* file,
                                      std::string* error)>;

struct SiteConfig {
  std::string metrics_file = "/run/vantor/metrics.prom";
  std::string wire_log = "/var/log/vantor/wire.log";
  // Listening on a loopback address: a request whose Host names anything
  // but the loopback (host_check.h) is answered 421 and nothing else.
  bool loopback_only = false;
};

class Site {
 public:
  Site(SiteConfig config, FileReader reader, std::function<double()> clock);

  Response Handle(const Request& request);

  const SiteConfig& config() const { return config_; }

 private:
  Response Route(const Request& request);
  Response Metrics();
  Response StatusJson();
  Response Picture(bool overview);
  bool ReadLog(record::WireLog* log, std::string* error);

  SiteConfig config_;
  FileReader reader_;
  std::function<double()> clock_;
  std::map<int, uint64_t> answered_;  // responses by status
};

}  // namespace vantor::web

#endif  // VANTOR_WEB_SITE_H
