// udp_port.h: a UDP port of 127.0.0.1 that nothing listens on, for tests and benchmarks that start
// players or sockets of their own on loopback.
#pragma once

#include <cstdint>

namespace quarlo::testing {

// A port the system had free a moment ago (bound and released at once); 0 when no socket could be had.
uint16_t free_udp_port();

}  // namespace quarlo::testing
