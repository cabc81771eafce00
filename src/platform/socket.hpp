#pragma once
// The socket calls whose spelling differs between the systems, under one set of names, so that
// the TCP and UDP code above them is written once (tcp.cpp, udp.cpp). For the platform layer
// only: nothing above it includes this.

#ifdef _WIN32
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <chrono>
#include <cstddef>
#include <string>

namespace orven::platform::sockets {

#ifdef _WIN32
using Socket = SOCKET;
inline constexpr Socket kNoSocket = INVALID_SOCKET;
#else
using Socket = int;
inline constexpr Socket kNoSocket = -1;
#endif

using Clock = std::chrono::steady_clock;

// Starts the system's socket library once (Winsock); false when it cannot.
bool start();

// A new socket that no started program inherits; `non_blocking`: no call on it ever waits.
// kNoSocket on failure.
Socket open(int family, int type, int protocol, bool non_blocking);
void close(Socket s);

// The code of the last failed socket call on this thread, and the system's text for a code.
int last_code();
std::string error_text(int code);
inline std::string last_error() {
    return error_text(last_code());
}
// The resolver's text for its own failure code.
std::string resolve_error(int code);

// Whether the last failure only says "not now" (would block, still connecting, interrupted).
bool would_block();
// Whether the last failure was a signal cutting a waiting call short.
bool interrupted();

// One send or receive: the bytes moved, or a negative number on failure. A send never raises
// SIGPIPE.
long send_once(Socket s, const char* data, std::size_t size);
long receive_once(Socket s, char* out, std::size_t size);
// One datagram into `out`: its whole length, which is more than `size` when it did not fit, or
// a negative number on failure (Windows fails an oversized datagram).
long receive_datagram(Socket s, char* out, std::size_t size);

enum class Ready { yes, timed_out, failed };
// Waits until the socket can be read (`for_write`: written) or `deadline` passes. `failed`
// leaves its reason for last_code().
Ready wait(Socket s, bool for_write, Clock::time_point deadline);

bool set_timeout(Socket s, bool for_read, std::chrono::milliseconds timeout);
bool shutdown_write(Socket s);
// The next connection waiting on a listener, non-blocking and not inherited; kNoSocket when
// none is there.
Socket accept(Socket listener);
// No other program may bind the listener's port while it is ours (Windows; Linux gives a port
// in use to nobody else already).
void keep_port_to_self(Socket s);

}  // namespace orven::platform::sockets
