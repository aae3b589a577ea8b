#include "web/server.h"

#include <microhttpd.h>
#include <netdb.h>
#include <string.h>

#include "web/file_reader.h"

namespace vantor::web {

namespace {

MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char*, size_t* upload_data_size, void** state) {
  Server& server = *static_cast<Server*>(cls);
  (void)state;
  // A body is never read: whatever a client uploads is dropped.
  *upload_data_size = 0;
  const char* host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
  Response r = server.site().Handle(
      {method ? method : "", url ? url : "", host ? std::optional<std::string>(host) : std::nullopt});
  MHD_Response* response = nullptr;
  if (!r.file.empty()) {
    uint64_t size = 0;
    std::string error;
    int fd = OpenRegularFile(r.file, &size, &error);
    if (fd >= 0) {
      response = MHD_create_response_from_fd64(size, fd);  // it closes the descriptor
      if (!response) close(fd);
    } else {
      r.status = 503;
      r.content_type = "text/plain; charset=utf-8";
      r.body = "the wire log: " + error + "\n";
    }
  }
  if (!response) {
    response = MHD_create_response_from_buffer(r.body.size(), r.body.data(), MHD_RESPMEM_MUST_COPY);
  }
  if (!response) return MHD_NO;
  if (!r.content_type.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, r.content_type.c_str());
  for (const auto& [name, value] : r.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
  MHD_Result result = MHD_queue_response(connection, static_cast<unsigned>(r.status), response);
  MHD_destroy_response(response);
  return result;
}

// The paths served hold no escapes: a path is taken as sent, so that
// "/metrics%00" is not "/metrics" (decoded, it would end at the NUL).
size_t AsSent(void*, MHD_Connection*, char* text) { return strlen(text); }

}  // namespace

Server::~Server() { Stop(); }

bool Server::Start(const sockaddr_storage& address, const ServerLimits& limits, std::string* error) {
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL;
  if (address.ss_family == AF_INET6) flags |= MHD_USE_IPv6;
  daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &Answer, this,
                             MHD_OPTION_SOCK_ADDR, reinterpret_cast<const sockaddr*>(&address),
                             MHD_OPTION_CONNECTION_LIMIT, limits.connections,
                             MHD_OPTION_CONNECTION_TIMEOUT, limits.timeout_seconds,
                             MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.connection_memory,
                             MHD_OPTION_UNESCAPE_CALLBACK, &AsSent, nullptr,
                             MHD_OPTION_END);
  if (!daemon_) {
    *error = errno ? strerror(errno) : "the server did not start";
    return false;
  }
  return true;
}

int Server::port() const {
  if (!daemon_) return 0;
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  return info ? info->port : 0;
}

void Server::Stop() {
  if (daemon_) MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
}

bool ParseListenAddress(const std::string& text, sockaddr_storage* address, std::string* error) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
    *error = "give ADDRESS:PORT, for example 127.0.0.1:9631 or [::1]:9631";
    return false;
  }
  std::string host = text.substr(0, colon), port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  for (char c : port) {
    if (c < '0' || c > '9' || port.size() > 5) {
      *error = "the port is a number from 0 to 65535";
      return false;
    }
  }
  if (std::stoul(port) > 65535) {
    *error = "the port is a number from 0 to 65535";
    return false;
  }
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (status != 0 || !found) {
    *error = "'" + host + "' is not a numeric IPv4 or IPv6 address";
    return false;
  }
  memset(address, 0, sizeof *address);
  memcpy(address, found->ai_addr, found->ai_addrlen);
  freeaddrinfo(found);
  return true;
}

}  // namespace vantor::web
