// channel_fuzz.cpp: libFuzzer target of the channel layer's packet reader. The input is a run of
// packets (a two-byte little-endian length, then the bytes) fed to one connection, which then hands
// out its messages and its answer; a malformed packet must disconnect it, never crash it.
#include <cstdint>
#include <span>

#include "quarlo/core/check.h"
#include "quarlo/netcode/channels.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quarlo::netcode;
  Connection connection({}, Connection::Side::Server);
  auto bytes = std::span(data, size);
  while (bytes.size() >= 2) {
    size_t n = std::min<size_t>(bytes[0] | bytes[1] << 8, bytes.size() - 2);
    auto packet = bytes.subspan(2, n);
    bytes = bytes.subspan(2 + n);
    if (!connection.process_packet(packet).ok()) {
      QUARLO_CHECK(connection.is_disconnected(), "a malformed packet disconnects");
      break;
    }
    connection.update(1.0 / 60);
    while (connection.receive_message(0)) {
    }
    while (connection.receive_message(1)) {
    }
    for (const auto& p : connection.get_packets_to_send()) QUARLO_CHECK(p.size() <= 1200, "packets fit a payload");
  }
  return 0;
}
