/*
 * Decides from the bytes of a socket address, or from the text of a Host header, whether it means
 * the loopback; no name is looked up. IsLoopbackHost splits off the port, then hands a bracketed
 * name to the IPv6 test and another to the dotted IPv4 and localhost tests.
 */
#include "web/host_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

namespace vantor::web {

namespace {

// Empty text passes, which lets a host without a port through.
bool IsDigits(std::string_view text, size_t most) {
  if (text.size() > most) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsLoopbackV6(const in6_addr& a) {
  if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
  return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
}

// 127.x.y.z, four decimal parts of 0 to 255.
bool IsLoopbackV4(std::string_view text) {
  int parts = 0;
  for (size_t at = 0;; ++parts) {
    size_t dot = text.find('.', at);
    std::string_view part = text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
    // IsDigits accepts empty text, hence the separate test; both must come before stoi, which
    // throws on text without a number.
    if (part.empty() || !IsDigits(part, 3) || std::stoi(std::string(part)) > 255) return false;
    if (parts == 0 && part != "127") return false;
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  return parts == 3;
}

bool IsLocalhostName(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  std::string lower;
  for (char c : name) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
    lower += static_cast<char>(letter ? c | 0x20 : c);
  }
  const std::string suffix = ".localhost";
  if (lower == "localhost") return true;
  // The suffix includes its dot, so "app.localhost" passes and "notlocalhost" does not.
  return lower.size() > suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0 &&
         lower.find("..") == std::string::npos && lower.front() != '.';
}

}  // namespace

bool IsLoopbackAddress(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(address);
    // In host byte order the first part of the address is the top byte.
    return (ntohl(a.sin_addr.s_addr) >> 24) == 127;
  }
  if (address.ss_family == AF_INET6) return IsLoopbackV6(reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
  return false;
}

bool IsLoopbackHost(std::string_view host) {
  std::string_view name = host, port;
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(1, close - 1);
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    port = rest.empty() ? rest : rest.substr(1);
    in6_addr a;
    return IsDigits(port, 5) && inet_pton(AF_INET6, std::string(name).c_str(), &a) == 1 && IsLoopbackV6(a);
  }
  // An IPv6 address without brackets is refused: "::1" splits at its first colon and leaves an
  // empty name.
  size_t colon = host.find(':');
  if (colon != std::string_view::npos) {
    name = host.substr(0, colon);
    port = host.substr(colon + 1);
  }
  if (!IsDigits(port, 5) || name.empty()) return false;
  return IsLoopbackV4(name) || IsLocalhostName(name);
}

}  // namespace vantor::web
