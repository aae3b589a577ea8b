/*
 * Plays the far end of a serial line for a DOS program running in DOSBox: a loopback TCP socket
 * carries data bytes, modem lines and breaks in both directions. One thread does everything. Each
 * pass of the loop polls the sockets, moves the event clock up to wall time and hands readable
 * sockets to their links, which decode the stream, log it and call the listener. Outgoing items
 * wait in a queue that timed events drain, so beyond the first item nothing leaves unless the loop
 * is being run. A link enters itself in the loop's list and leaves it on destruction, so the loop
 * must outlive its links.
 */
#include "tests/dos/nullmodem_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>

namespace vantor::dostest {

using machine::Nanos;
using machine::WireRecord;

namespace {
// Followed by a second 0xFF it stands for one data byte 0xFF; followed by anything else, that next
// byte is a set of line state bits.
constexpr uint8_t kEscape = 0xFF;
constexpr uint8_t kStateRts = 0x01;  // our CTS at the far end
constexpr uint8_t kStateDtr = 0x02;  // our DSR at the far end
constexpr uint8_t kStateBreak = 0x04;
}  // namespace

RealTimeLoop::RealTimeLoop() : start_(std::chrono::steady_clock::now()) {}

Nanos RealTimeLoop::WallNow() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              start_)
      .count();
}

void RealTimeLoop::Step(Nanos max_wait) {
  Nanos now = WallNow();
  Nanos wait = max_wait;
  // An event already overdue gives a wait of 0; a negative timeout would make poll block without
  // limit.
  if (auto next = events_.NextEventTime()) wait = std::min(wait, std::max<Nanos>(0, *next - now));
  std::vector<pollfd> fds;
  // Runs parallel to fds: entry i names the link and whether its descriptor is the listening one.
  // A link whose client has gone has neither descriptor and is left out.
  std::vector<std::pair<NullModemLink*, bool>> owners;
  for (NullModemLink* link : links_) {
    if (link->client_fd_ >= 0) {
      fds.push_back({link->client_fd_, POLLIN, 0});
      owners.push_back({link, false});
    } else if (link->listen_fd_ >= 0) {
      fds.push_back({link->listen_fd_, POLLIN, 0});
      owners.push_back({link, true});
    }
  }
  // Rounded up, so 0.3 ms becomes 1 ms; rounding down would give 0 and spin until the event is
  // due.
  int ms = static_cast<int>((wait + machine::kMillisecond - 1) / machine::kMillisecond);
  int n = poll(fds.data(), fds.size(), ms);
  // Bytes are stamped with the time they were read.
  events_.AdvanceTo(WallNow());
  if (n > 0) {
    for (size_t i = 0; i < fds.size(); i++)
      if (fds[i].revents) owners[i].first->Serve(fds[i].revents, owners[i].second);
  }
  events_.AdvanceTo(WallNow());
}

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// timeout, and it gets a last test once time is up.
bool RealTimeLoop::RunUntil(const std::function<bool()>& done, Nanos timeout) {
  Nanos end = WallNow() + timeout;
  while (!done()) {
    Nanos now = WallNow();
    if (now >= end) return done();
    // The 20 ms cap lets a condition that no socket or event announces, such as a child process
    // ending, be noticed soon.
    Step(std::min<Nanos>(end - now, 20 * machine::kMillisecond));
  }
  return true;
}

void RealTimeLoop::RunFor(Nanos duration) {
  RunUntil([] { return false; }, duration);
}

NullModemLink::NullModemLink(RealTimeLoop& loop) : loop_(loop) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket: " + std::to_string(errno));
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below, so tests running
  // side by side do not collide.
  addr.sin_port = 0;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 1) != 0)
    throw std::runtime_error("bind/listen: " + std::to_string(errno));
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  loop_.links_.push_back(this);
}

NullModemLink::~NullModemLink() {
  auto& links = loop_.links_;
  links.erase(std::remove(links.begin(), links.end(), this), links.end());
  if (client_fd_ >= 0) close(client_fd_);
  if (listen_fd_ >= 0) close(listen_fd_);
}

void NullModemLink::Serve(short revents, bool listening) {
  if (listening) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    client_fd_ = fd;
    // A link takes one connection in its life: with the listener closed, a second client cannot
    // connect.
    close(listen_fd_);
    listen_fd_ = -1;
    // DOSBox starts with CTS and DSR off: tell it ours, then what waited.
    SendLineState(false);
    std::vector<uint8_t> pending;
    pending.swap(pending_);
    WriteRaw(pending.data(), pending.size());
    return;
  }
  (void)revents;
  uint8_t buffer[512];
  ssize_t n = read(client_fd_, buffer, sizeof buffer);
  if (n <= 0) {
    // DOSBox has gone: the line is dead from here on.
    close(client_fd_);
    client_fd_ = -1;
    return;
  }
  for (ssize_t i = 0; i < n; i++) OnTcpByte(buffer[i]);
}

// Decodes one byte of the stream: FF 03 sets DTR and RTS, FF FF is the data byte FF. The escape
// flag is a member because a pair may be split between two reads.
void NullModemLink::OnTcpByte(uint8_t b) {
  if (!escape_ && b == kEscape) {
    escape_ = true;
    return;
  }
  if (escape_ && b != kEscape) {
    escape_ = false;
    bool rts = b & kStateRts, dtr = b & kStateDtr, brk = b & kStateBreak;
    // The first state counts as a change even with both lines off, so the log and the listener get
    // a starting point. A break alone is logged but does not call the listener.
    bool changed = !line_state_known_ || rts != rts_ || dtr != dtr_;
    if (!line_state_known_ || dtr != dtr_) Log(WireRecord::Kind::kDtr, dtr);
    if (!line_state_known_ || rts != rts_) Log(WireRecord::Kind::kRts, rts);
    if (brk != pc_break_) Log(WireRecord::Kind::kBreak, brk);
    line_state_known_ = true;
    dtr_ = dtr;
    rts_ = rts;
    pc_break_ = brk;
    if (changed && listener_) listener_->OnModemControl(dtr_, rts_);
    return;
  }
  escape_ = false;
  Log(WireRecord::Kind::kToPeer, b);
  if (listener_) listener_->OnReceive(b, 0);
}

void NullModemLink::WriteRaw(const uint8_t* data, size_t n) {
  if (n == 0) return;
  // Bytes kept here are already escaped, so Serve can write them out unchanged after connecting.
  if (client_fd_ < 0) {
    pending_.insert(pending_.end(), data, data + n);
    return;
  }
  while (n > 0) {
    ssize_t w = write(client_fd_, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // the connection is gone; Serve notices
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
}

void NullModemLink::SendLineState(bool with_break) {
  if (client_fd_ < 0) return;  // sent on connecting
  // The bits are crossed as in a null-modem cable. With CTS and DSR on and a break the frame is FF
  // 07; the state never exceeds 07, so it cannot be taken for an escaped FF.
  uint8_t frame[2] = {kEscape, static_cast<uint8_t>((cts_ ? kStateRts : 0) | (dsr_ ? kStateDtr : 0) |
                                                    (with_break ? kStateBreak : 0))};
  WriteRaw(frame, 2);
}

void NullModemLink::Send(uint8_t byte) {
  tx_queue_.push_back({false, byte, 0});
  if (!tx_busy_) StartTransmitter();
}

void NullModemLink::SendBreak(Nanos duration) {
  tx_queue_.push_back({true, 0, duration});
  if (!tx_busy_) StartTransmitter();
}

// One item leaves per frame time (or break length), as a UART would send it.
void NullModemLink::StartTransmitter() {
  // Busy ends only when a frame time has run out and the queue is empty, so a byte sent during the
  // last frame still waits its turn.
  if (tx_queue_.empty()) {
    tx_busy_ = false;
    return;
  }
  TxItem item = tx_queue_.front();
  tx_queue_.pop_front();
  tx_busy_ = true;
  Nanos busy;
  if (item.is_break) {
    Log(WireRecord::Kind::kPeerBreak, 1);
    // Break on and off go out back to back; the duration shows only in the log and in the pause
    // before the next item.
    SendLineState(true);
    SendLineState(false);
    busy = item.duration;
  } else {
    Log(WireRecord::Kind::kFromPeer, item.byte);
    if (item.byte == kEscape) {
      uint8_t twice[2] = {kEscape, kEscape};
      WriteRaw(twice, 2);
    } else {
      WriteRaw(&item.byte, 1);
    }
    busy = format_.FrameTime();
  }
  events().ScheduleAfter(busy, [this, item] {
    if (item.is_break) Log(WireRecord::Kind::kPeerBreak, 0);
    StartTransmitter();
  });
}

// The log records changes only, while the state frame is sent on every call.
void NullModemLink::SetCts(bool on) {
  if (on != cts_) Log(WireRecord::Kind::kCts, on);
  cts_ = on;
  SendLineState(false);
}

void NullModemLink::SetDsr(bool on) {
  if (on != dsr_) Log(WireRecord::Kind::kDsr, on);
  dsr_ = on;
  SendLineState(false);
}

// The state frame has no bit for DCD or RI, so these two setters only keep and log the value.
void NullModemLink::SetDcd(bool on) {
  if (on != dcd_) Log(WireRecord::Kind::kDcd, on);
  dcd_ = on;
}

void NullModemLink::SetRi(bool on) {
  if (on != ri_) Log(WireRecord::Kind::kRi, on);
  ri_ = on;
}

std::vector<uint8_t> NullModemLink::ReceivedBytes() const {
  std::vector<uint8_t> bytes;
  for (const WireRecord& r : log_)
    if (r.kind == WireRecord::Kind::kToPeer) bytes.push_back(r.value);
  return bytes;
}

void NullModemLink::Log(WireRecord::Kind kind, uint8_t value) {
  // Stamped with the event clock, which Step brings up to wall time just before it serves the
  // sockets.
  log_.push_back({loop_.events().Now(), kind, value});
}

}  // namespace vantor::dostest
