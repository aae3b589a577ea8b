// vantor-web's HTTP server: libmicrohttpd, with one internal thread polling
// every connection through epoll, so hundreds of idle or slow connections
// cost a little memory each and hold no thread. Each request is bounded in
// size (the connection's memory) and time (an idle timeout, and a deadline
// for the whole request however slowly it trickles in); the connections
// are limited in all and from each address, below the open-file limit.
// The answers made from the wire log are made by a thread of their own,
// the requests for them waiting suspended, so that those pages never hold
// up /metrics; one answer made serves, without a copy, every request for
// that path within a second. It hands each request to the Site.
#ifndef VANTOR_WEB_SERVER_H
#define VANTOR_WEB_SERVER_H

#include <sys/socket.h>

#include <memory>
#include <string>

#include "web/site.h"

struct MHD_Daemon;

namespace vantor::web {

struct ServerLimits {
  unsigned connections = 512;      // at once; more wait in the kernel's queue
  unsigned per_client = 32;        // at once from one address; more are closed at once
  unsigned timeout_seconds = 10;   // a connection idle this long is closed
  // A request not received whole this long after its connection opened, or
  // after the answer before it on the connection, is closed.
  unsigned request_seconds = 10;
  size_t connection_memory = 32768;  // per connection: the request's line and headers must fit
  int send_buffer = 65536;         // the kernel's buffer for each connection's answer (it doubles it)
  double shared_seconds = 1;       // an answer made from the wire log serves for this long
};

class Server {
 public:
  explicit Server(Site& site);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on the address; false with the reason.
  bool Start(const sockaddr_storage& address, const ServerLimits& limits, std::string* error);
  // The port it listens on (the one the system chose for port 0).
  int port() const;
  void Stop();

  Site& site() { return site_; }

  struct State;  // the shared answers, the deadlines and their threads (server.cpp)

 private:
  Site& site_;
  MHD_Daemon* daemon_ = nullptr;
  std::unique_ptr<State> state_;
};

// "127.0.0.1:9631", "[::1]:9631": numeric only. False with the reason.
bool ParseListenAddress(const std::string& text, sockaddr_storage* address, std::string* error);

}  // namespace vantor::web

#endif  // VANTOR_WEB_SERVER_H
