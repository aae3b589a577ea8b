// vantor-web's HTTP server: libmicrohttpd, with one internal thread polling
// every connection through epoll, so hundreds of idle or slow connections
// cost a little memory each and hold no thread; each request is bounded in
// size (the connection's memory) and time (the idle timeout), and their
// number is limited. It hands each request to Site::Handle.
#ifndef VANTOR_WEB_SERVER_H
#define VANTOR_WEB_SERVER_H

#include <sys/socket.h>

#include <string>

#include "web/site.h"

struct MHD_Daemon;

namespace vantor::web {

struct ServerLimits {
  unsigned connections = 512;      // at once; more wait in the kernel's queue
  unsigned timeout_seconds = 10;   // a connection idle this long is closed
  size_t connection_memory = 32768;  // per connection: the request's line and headers must fit
};

class Server {
 public:
  explicit Server(Site& site) : site_(site) {}
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on the address; false with the reason.
  bool Start(const sockaddr_storage& address, const ServerLimits& limits, std::string* error);
  // The port it listens on (the one the system chose for port 0).
  int port() const;
  void Stop();

  Site& site() { return site_; }

 private:
  Site& site_;
  MHD_Daemon* daemon_ = nullptr;
};

// "127.0.0.1:9631", "[::1]:9631": numeric only. False with the reason.
bool ParseListenAddress(const std::string& text, sockaddr_storage* address, std::string* error);

}  // namespace vantor::web

#endif  // VANTOR_WEB_SERVER_H
