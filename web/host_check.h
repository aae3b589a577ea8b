// Which requests vantor-web answers when it listens on a loopback address:
// only those whose Host names the loopback, so that a page on another site
// that makes its own name resolve to 127.0.0.1 (DNS rebinding) cannot read
// the answers from the cabinet's own browser.
#ifndef VANTOR_WEB_HOST_CHECK_H
#define VANTOR_WEB_HOST_CHECK_H

#include <sys/socket.h>

#include <string_view>

namespace vantor::web {

// 127.0.0.0/8, ::1, and 127.x.y.z mapped into IPv6.
bool IsLoopbackAddress(const sockaddr_storage& address);

// A Host header that names the loopback: localhost or a name under
// .localhost (any case, a final dot allowed), 127.x.y.z, or [::1] in any of
// its IPv6 forms; each with or without ":PORT".
bool IsLoopbackHost(std::string_view host);

}  // namespace vantor::web

#endif  // VANTOR_WEB_HOST_CHECK_H
