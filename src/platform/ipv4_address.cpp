#include "platform/ipv4_address.hpp"

#ifndef _WIN32
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <cstring>

#include "util/host_port.hpp"

namespace orven::platform {

Maybe<sockaddr_in> resolve_ipv4(const std::string& address, int socket_type) {
    // A bracketed host is an IPv6 literal, which these sockets cannot reach.
    const auto parts = split_host_port(address);
    if (!parts || !parts->port || parts->bracketed) return std::nullopt;
    const std::string host(parts->host);
    const std::string port(*parts->port);
    if (host.empty() || port.empty()) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;  // the sockets are IPv4: an IPv6-only host cannot be reached
    hints.ai_socktype = socket_type;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    sockaddr_in out{};
    std::memcpy(&out, found->ai_addr, sizeof out);
    ::freeaddrinfo(found);
    return out;
}

}  // namespace orven::platform
