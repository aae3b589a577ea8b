#include "web/server.h"

#include <microhttpd.h>
#include <netdb.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "web/file_reader.h"

namespace vantor::web {

using Clock = std::chrono::steady_clock;

namespace {

// A request waiting for its answer to be made: the marker in its state.
char waiting_marker;

// The body goes to libmicrohttpd without a copy, freed with its response.
MHD_Response* FromBody(std::string&& body) {
  auto* owned = new std::string(std::move(body));
  MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
      owned->size(), owned->data(), [](void* text) { delete static_cast<std::string*>(text); }, owned);
  if (!response) delete owned;
  return response;
}

void AddHeaders(MHD_Response* response, const Response& r) {
  if (!r.content_type.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, r.content_type.c_str());
  for (const auto& [name, value] : r.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
}

}  // namespace

struct Server::State {
  State(Site& s, const ServerLimits& l) : site(s), limits(l) {}

  // An answer made from the wire log, for one path.
  struct Shared {
    MHD_Response* response = nullptr;  // this program's reference; each request queued holds one
    int status = 0;
    Clock::time_point made;
    bool asked = false;                    // the renderer has it to make
    std::vector<MHD_Connection*> waiting;  // suspended until it is made
  };
  // A connection, and since when it has been sending its request.
  struct Tracked {
    int fd = -1;
    bool receiving = true;
    Clock::time_point since;
  };

  MHD_Result AnswerShared(MHD_Connection* connection, const std::string& path, void** state);
  void Render();
  void Watch();
  void Received(MHD_Connection* connection);

  Site& site;
  ServerLimits limits;

  std::mutex mutex;  // the shared answers
  std::condition_variable asked;
  std::map<std::string, Shared> shared;
  std::deque<std::string> jobs;
  bool stopping = false;
  std::thread renderer;

  std::mutex deadline_mutex;  // the connections
  std::condition_variable deadline_wake;
  std::map<MHD_Connection*, Tracked> connections;
  bool deadline_stop = false;
  std::thread watchdog;
};

MHD_Result Server::State::AnswerShared(MHD_Connection* connection, const std::string& path, void** state) {
  std::unique_lock<std::mutex> lock(mutex);
  Shared& entry = shared[path];
  bool resumed = *state == &waiting_marker;
  auto fresh = std::chrono::duration<double>(limits.shared_seconds);
  if (entry.response && (resumed || Clock::now() - entry.made < fresh)) {
    // Queued under the lock: the renderer may replace it meanwhile.
    int status = entry.status;
    MHD_Result result = MHD_queue_response(connection, static_cast<unsigned>(status), entry.response);
    lock.unlock();
    site.Count(status);
    return result;
  }
  if (stopping || resumed) {
    lock.unlock();
    MHD_Response* response = FromBody(stopping ? "vantor-web is stopping\n" : "vantor-web could not make it\n");
    if (!response) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
    MHD_Result result = MHD_queue_response(connection, 503, response);
    MHD_destroy_response(response);
    site.Count(503);
    return result;
  }
  entry.waiting.push_back(connection);
  if (!entry.asked) {
    entry.asked = true;
    jobs.push_back(path);
    asked.notify_one();
  }
  // Suspended before the renderer can see it waiting, which resumes it.
  MHD_suspend_connection(connection);
  *state = &waiting_marker;
  return MHD_YES;
}

// One answer at a time, each for every request that waits for it.
void Server::State::Render() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    asked.wait(lock, [this] { return stopping || !jobs.empty(); });
    if (stopping) break;
    std::string path = jobs.front();
    jobs.pop_front();
    lock.unlock();
    Response r = site.Make({"GET", path});
    int status = r.status;
    MHD_Response* made = FromBody(std::move(r.body));
    if (made) AddHeaders(made, r);
    lock.lock();
    Shared& entry = shared[path];
    MHD_Response* old = entry.response;
    entry.response = made;
    entry.status = status;
    entry.made = Clock::now();
    entry.asked = false;
    std::vector<MHD_Connection*> waiting;
    waiting.swap(entry.waiting);
    lock.unlock();
    if (old) MHD_destroy_response(old);  // requests still sending it hold their own reference
    for (MHD_Connection* c : waiting) MHD_resume_connection(c);
    lock.lock();
  }
  // Stopping: those still waiting are answered that it stops.
  std::vector<MHD_Connection*> waiting;
  for (auto& [path, entry] : shared) {
    waiting.insert(waiting.end(), entry.waiting.begin(), entry.waiting.end());
    entry.waiting.clear();
  }
  lock.unlock();
  for (MHD_Connection* c : waiting) MHD_resume_connection(c);
}

// Closes each connection whose request is past its deadline: shutting its
// socket down makes libmicrohttpd's thread see the end and close it. A
// connection's entry goes before its socket is closed, under the same lock.
void Server::State::Watch() {
  std::unique_lock<std::mutex> lock(deadline_mutex);
  auto deadline = std::chrono::seconds(limits.request_seconds);
  while (!deadline_stop) {
    deadline_wake.wait_for(lock, std::chrono::milliseconds(200));
    auto now = Clock::now();
    for (auto& [connection, tracked] : connections) {
      if (tracked.receiving && now - tracked.since >= deadline) {
        shutdown(tracked.fd, SHUT_RDWR);
        tracked.receiving = false;
      }
    }
  }
}

void Server::State::Received(MHD_Connection* connection) {
  std::lock_guard<std::mutex> lock(deadline_mutex);
  auto it = connections.find(connection);
  if (it != connections.end()) it->second.receiving = false;
}

namespace {

MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char*, size_t* upload_data_size, void** state) {
  Server::State& server = *static_cast<Server::State*>(cls);
  // A body is never read: whatever a client uploads is dropped.
  *upload_data_size = 0;
  server.Received(connection);
  const char* host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
  Request request{method ? method : "", url ? url : "", host ? std::optional<std::string>(host) : std::nullopt};
  // A shared answer is the same for every request with its path: whatever
  // else an answer depends on (the Host) is checked before this.
  if ((request.method == "GET" || request.method == "HEAD") && Site::Rendered(request.path) &&
      server.site.HostAllowed(request)) {
    return server.AnswerShared(connection, request.path, state);
  }
  Response r = server.site.Handle(request);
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
  if (!response) response = FromBody(std::move(r.body));
  if (!response) return MHD_NO;
  AddHeaders(response, r);
  MHD_Result result = MHD_queue_response(connection, static_cast<unsigned>(r.status), response);
  MHD_destroy_response(response);
  return result;
}

// A connection opened or closed: its request's deadline starts, or it goes.
void Notify(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
  Server::State& server = *static_cast<Server::State*>(cls);
  std::lock_guard<std::mutex> lock(server.deadline_mutex);
  if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
    server.connections.erase(connection);
    return;
  }
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (!info) return;
  // The kernel's buffer for a client that does not read stays small.
  if (server.limits.send_buffer > 0) setsockopt(info->connect_fd, SOL_SOCKET, SO_SNDBUF, &server.limits.send_buffer, sizeof server.limits.send_buffer);
  server.connections[connection] = {info->connect_fd, true, Clock::now()};
}

// An answer sent: the connection's next request has its own deadline.
void Completed(void* cls, MHD_Connection* connection, void**, MHD_RequestTerminationCode) {
  Server::State& server = *static_cast<Server::State*>(cls);
  std::lock_guard<std::mutex> lock(server.deadline_mutex);
  auto it = server.connections.find(connection);
  if (it != server.connections.end()) it->second = {it->second.fd, true, Clock::now()};
}

// No path takes a query: it is cut off here, before libmicrohttpd would
// store its arguments one by one in the connection's memory, where many
// would not fit and the request would get no answer at all.
void* CutQuery(void*, const char* uri, MHD_Connection*) {
  char* query = const_cast<char*>(strchr(uri, '?'));
  if (query) query[1] = '\0';
  return nullptr;
}

// The paths served hold no escapes: a path is taken as sent, so that
// "/metrics%00" is not "/metrics" (decoded, it would end at the NUL).
size_t AsSent(void*, MHD_Connection*, char* text) { return strlen(text); }

}  // namespace

Server::Server(Site& site) : site_(site) {}

Server::~Server() { Stop(); }

bool Server::Start(const sockaddr_storage& address, const ServerLimits& limits, std::string* error) {
  state_ = std::make_unique<State>(site_, limits);
  State* state = state_.get();
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
  if (address.ss_family == AF_INET6) flags |= MHD_USE_IPv6;
  daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &Answer, state,
                             MHD_OPTION_SOCK_ADDR, reinterpret_cast<const sockaddr*>(&address),
                             MHD_OPTION_CONNECTION_LIMIT, limits.connections,
                             MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.per_client,
                             MHD_OPTION_CONNECTION_TIMEOUT, limits.timeout_seconds,
                             MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.connection_memory,
                             MHD_OPTION_NOTIFY_CONNECTION, &Notify, state,
                             MHD_OPTION_NOTIFY_COMPLETED, &Completed, state,
                             MHD_OPTION_URI_LOG_CALLBACK, &CutQuery, nullptr,
                             MHD_OPTION_UNESCAPE_CALLBACK, &AsSent, nullptr,
                             MHD_OPTION_END);
  if (!daemon_) {
    *error = errno ? strerror(errno) : "the server did not start";
    state_.reset();
    return false;
  }
  state->renderer = std::thread([state] { state->Render(); });
  state->watchdog = std::thread([state] { state->Watch(); });
  return true;
}

int Server::port() const {
  if (!daemon_) return 0;
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  return info ? info->port : 0;
}

void Server::Stop() {
  if (!daemon_) return;
  State& state = *state_;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.stopping = true;
  }
  state.asked.notify_all();
  state.renderer.join();
  {
    std::lock_guard<std::mutex> lock(state.deadline_mutex);
    state.deadline_stop = true;
  }
  state.deadline_wake.notify_all();
  state.watchdog.join();
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  for (auto& [path, entry] : state.shared) {
    if (entry.response) MHD_destroy_response(entry.response);
  }
  state_.reset();
}

bool ParseListenAddress(const std::string& text, sockaddr_storage* address, std::string* error) {
  // The last colon separates the port, so "[::1]:9631" splits into "[::1]" and "9631"; the
  // brackets then come off for getaddrinfo.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
    *error = "give ADDRESS:PORT, for example 127.0.0.1:9631 or [::1]:9631";
    return false;
  }
  std::string host = text.substr(0, colon), port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  for (char c : port) {
    // At most five digits get through, which keeps std::stoul below from throwing; 99999 passes
    // here and is refused there.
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
  // The numeric flags rule out name lookups, so "localhost" is an error and not a resolver query.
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
