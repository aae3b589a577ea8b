// --port-pty PATH: a pseudo-terminal that this program holds the master
// side of, and a symbolic link at PATH to its slave side, which vantor on
// the same computer opens as a serial device (VANTOR_COM1=PATH).
//
// The link is made beside PATH under a fresh name and renamed over PATH,
// and only where nothing but a symbolic link is (a file, a folder or a
// device there is refused, never replaced). The slave is readable and
// writable by this user and, when this user is a member of the group
// "vantor" (the bridge's service), by that group. At the end the link is
// removed if it still leads to this slave.
#ifndef VANTOR_PROGRAMS_VANTOR_PLAYER_PTY_PORT_H
#define VANTOR_PROGRAMS_VANTOR_PLAYER_PTY_PORT_H

#include <string>

namespace vantor::player_front {

class PtyPort {
 public:
  PtyPort() = default;
  ~PtyPort();
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

  // False with *why (the path made printable).
  bool Open(const std::string& link, std::string* why);
  int master() const { return master_; }
  const std::string& slave() const { return slave_; }
  // Removes the link (if it is still ours) and closes the master.
  void Close();

 private:
  int master_ = -1;
  int held_slave_ = -1;
  std::string slave_;
  std::string link_;
};

}  // namespace vantor::player_front

#endif  // VANTOR_PROGRAMS_VANTOR_PLAYER_PTY_PORT_H
