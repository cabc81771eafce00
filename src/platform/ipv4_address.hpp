#pragma once
// "host:port" text as an IPv4 socket address, shared by the POSIX and Winsock UDP layers.

#ifdef _WIN32
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#else
#include <netinet/in.h>
#endif

#include <string>

#include "platform/outcome.hpp"

namespace orven::platform {

// Split as split_host_port does and resolved to the first IPv4 address; nothing when either half
// is empty or the host does not resolve. Winsock must be started first.
Maybe<sockaddr_in> resolve_ipv4(const std::string& address, int socket_type);

}  // namespace orven::platform
