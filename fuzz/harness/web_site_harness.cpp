// vantor-web's site (request to response) on arbitrary requests and files:
// the input is the method, the path, the metrics file and the wire log,
// separated by NUL bytes. Whatever they hold, the answer is one of the
// site's statuses with its headers, only the configured files are read,
// and what came from a file reaches the status data only as inert text.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/harness/harnesses.h"
#include "web/site.h"

namespace vantor::fuzz {

namespace {

// Gives the first header whose name matches exactly, case included. A missing header gives an
// empty text, which then fails the caller's comparison with the expected value.
std::string Header(const web::Response& r, const std::string& name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return "";
}

}  // namespace

std::string RunWebSite(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  size_t at = 0;
  // Only the first three NULs separate; later ones stay in the wire log, so "GET", "/log", "m",
  // "a", "b" joined by NULs leave a log of "a", NUL, "b".
  while (parts.size() < 3) {
    size_t nul = text.find('\0', at);
    if (nul == std::string::npos) break;
    parts.push_back(text.substr(at, nul - at));
    at = nul + 1;
  }
  parts.push_back(text.substr(std::min(at, text.size())));
  // Fields the input did not reach become empty: "GET" alone is a GET of the empty path, which
  // must answer 404.
  parts.resize(4);
  const std::string metrics_path = "/run/vantor/metrics.prom", log_path = "/var/log/vantor/wire.log";
  std::vector<std::string> read;
  web::FileReader reader = [&](const std::string& path, uint64_t from, size_t head, size_t tail,
                               web::FileText* file, std::string* error) {
    // Recorded before the path is tested, so a refused read still shows up in the check after
    // Handle.
    read.push_back(path);
    const std::string& whole = path == metrics_path ? parts[2] : parts[3];
    // The clamp makes an offset past the end read as empty; substr would throw there.
    std::string all = whole.substr(std::min<size_t>(from, whole.size()));
    file->size = whole.size();
    if (path != metrics_path && path != log_path) {
      *error = "not a configured file";
      return false;
    }
    file->modified = 1000;
    // With head 3 and tail 4, 10 remaining bytes give the first 3 and last 4 joined, while 7 or
    // fewer come back whole, so the pieces never overlap.
    file->cut = all.size() > head + tail;
    file->text = file->cut ? all.substr(0, head) + all.substr(all.size() - tail) : all;
    return true;
  };
  // The clock is fixed, one past the modification time the reader reports, so an input replays the
  // same way every time.
  web::Site site(web::SiteConfig{metrics_path, log_path}, reader, [] { return 1001.0; });
  web::Request request{parts[0], parts[1]};
  web::Response r = site.Handle(request);

  for (const std::string& path : read) {
    if (path != metrics_path && path != log_path) return "read a file that is not configured: " + path;
  }
  if (r.status != 200 && r.status != 404 && r.status != 405 && r.status != 503) {
    return "status " + std::to_string(r.status);
  }
  if (Header(r, "X-Content-Type-Options") != "nosniff" || Header(r, "Cache-Control") != "no-store") {
    return "an answer without its headers";
  }
  // Paths are compared whole, so "/log?x" counts as unknown.
  bool known = request.path == "/" || request.path == "/status.js" || request.path == "/status.css" ||
               request.path == "/status.json" || request.path == "/metrics" || request.path == "/timeline" ||
               request.path == "/overview.svg" || request.path == "/log";
  bool get = request.method == "GET" || request.method == "HEAD";
  // The method outranks the path: a POST to an unknown path must give 405, not 404.
  if (!get && r.status != 405) return "method '" + request.method + "' answered " + std::to_string(r.status);
  if (get && !known && r.status != 404) return "unknown path answered " + std::to_string(r.status);
  if (get && known && r.status == 404) return "a known path answered 404";
  if (!r.file.empty() && (r.file != log_path || request.path != "/log")) return "sends the file " + r.file;
  if (r.status == 200 && request.path == "/status.json") {
    // Even a newline fails here; only 0x20 to 0x7E pass, less the three markup characters.
    for (char c : r.body) {
      unsigned char u = static_cast<unsigned char>(c);
      if (c == '<' || c == '>' || c == '&' || u < 0x20 || u >= 0x7F) {
        return "status data holds a raw byte " + std::to_string(u);
      }
    }
  }
  if (r.status == 200 && (request.path == "/timeline" || request.path == "/overview.svg") &&
      r.body.find("<script") != std::string::npos) {
    return "a picture holds a script element";
  }
  return "";
}

}  // namespace vantor::fuzz
