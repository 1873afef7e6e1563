// packet.h: the connection packets: prefix byte and sequence, sealing and opening, the replay window.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "quarlo/core/result.h"
#include "quarlo/netcode/protocol.h"
#include "quarlo/netcode/secret_key.h"

namespace quarlo::netcode {

// The low four bits of the prefix byte; the high four hold the byte count of the sequence (1..8).
enum class PacketType : uint8_t {
  Request = 0,     // not sealed: carries the token's sealed private part (or the unsecure hello)
  Denied = 1,
  Challenge = 2,
  Response = 3,
  KeepAlive = 4,   // the UDP wake filter lets these sleep
  Payload = 5,
  Disconnect = 6,
};

// A request that carries no token: prefix 0x10 (type 0, unsecure mark in the high bits).
inline constexpr uint8_t kUnsecureRequestPrefix = 0x10;
inline constexpr size_t kChallengeBodyBytes = 8 + kChallengeTokenBytes;  // token sequence, sealed token
inline constexpr size_t kKeepAliveBodyBytes = 8;                         // client index, max clients

struct PacketHeader {
  PacketType type = PacketType::Denied;
  uint64_t sequence = 0;
  size_t header_bytes = 0;  // prefix and sequence bytes
};

// Seals `body` after the prefix and sequence: ChaCha20-Poly1305 with the sequence as nonce and version,
// protocol id and prefix byte as associated data. `clear` goes unsealed between the sequence and the
// sealed body (the unsecure challenge's public key). `out` is resized to the packet.
void write_packet(std::vector<uint8_t>& out, PacketType type, uint64_t sequence, std::span<const uint8_t> body,
                  const SecretKey& key, uint64_t protocol_id = kProtocolId, std::span<const uint8_t> clear = {});

// Checks the prefix and the size the type allows before any decryption (the cheap refusals first).
[[nodiscard]] Result<PacketHeader> read_packet_header(std::span<const uint8_t> packet, size_t clear_bytes = 0);

// Opens a packet whose header read_packet_header accepted; the body lands in `body` (resized).
[[nodiscard]] Result<void> open_packet(std::span<const uint8_t> packet, const PacketHeader& header,
                                       std::vector<uint8_t>& body, const SecretKey& key,
                                       uint64_t protocol_id = kProtocolId, size_t clear_bytes = 0);

// Remembers the 256 newest sequence numbers received on one connection.
class ReplayWindow {
 public:
  ReplayWindow();
  // True for a sequence seen before or older than the window; such a packet is dropped.
  bool already_received(uint64_t sequence) const;
  void advance(uint64_t sequence);  // after the packet opened

 private:
  uint64_t most_recent_ = 0;
  std::array<uint64_t, kReplayWindow> received_;  // by sequence % 256; all ones when empty
};

}  // namespace quarlo::netcode
