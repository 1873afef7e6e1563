// packet.cpp: sealed packets are prefix, sequence (its low bytes first, high zero bytes left out),
// the optional clear part, then the sealed body and its 16-byte tag.
#include "quarlo/netcode/packet.h"

#include <fmt/format.h>

#include <cstring>

#include "crypto.h"
#include "quarlo/core/byte_order.h"

namespace quarlo::netcode {
namespace {

constexpr size_t kAdBytes = kVersionInfoBytes + 8 + 1;

void associated_data(uint8_t out[kAdBytes], uint64_t protocol_id, uint8_t prefix) {
  std::memcpy(out, kVersionInfo, kVersionInfoBytes);
  le::store_u64(out + kVersionInfoBytes, protocol_id);
  out[kVersionInfoBytes + 8] = prefix;
}

size_t sequence_bytes(uint64_t sequence) {
  size_t n = 1;
  while (n < 8 && (sequence >> (8 * n)) != 0) ++n;
  return n;
}

// The body sizes each type allows: {least, most}.
struct BodySize {
  size_t least, most;
};
BodySize body_size(PacketType type) {
  switch (type) {
    case PacketType::Challenge:
    case PacketType::Response: return {kChallengeBodyBytes, kChallengeBodyBytes};
    case PacketType::KeepAlive: return {kKeepAliveBodyBytes, kKeepAliveBodyBytes};
    case PacketType::Payload: return {1, kMaxPayloadBytes};
    default: return {0, 0};
  }
}

}  // namespace

void write_packet(std::vector<uint8_t>& out, PacketType type, uint64_t sequence, std::span<const uint8_t> body,
                  const SecretKey& key, uint64_t protocol_id, std::span<const uint8_t> clear) {
  size_t n = sequence_bytes(sequence);
  uint8_t prefix = static_cast<uint8_t>(static_cast<uint8_t>(type) | n << 4);
  size_t head = 1 + n + clear.size();
  out.resize(head + body.size() + kMacBytes);
  out[0] = prefix;
  for (size_t i = 0; i < n; ++i) out[1 + i] = static_cast<uint8_t>(sequence >> (8 * i));
  if (!clear.empty()) std::memcpy(&out[1 + n], clear.data(), clear.size());
  uint8_t ad[kAdBytes];
  associated_data(ad, protocol_id, prefix);
  crypto::seal(&out[head], body.data(), body.size(), ad, sizeof ad, sequence, key);
}

Result<PacketHeader> read_packet_header(std::span<const uint8_t> packet, size_t clear_bytes) {
  if (packet.empty()) return err("empty packet");
  if (packet.size() > kMaxDatagramBytes) return err(fmt::format("packet of {} bytes", packet.size()));
  uint8_t prefix = packet[0];
  uint8_t type = prefix & 0x0f;
  size_t n = prefix >> 4;
  if (type == 0 || type > static_cast<uint8_t>(PacketType::Disconnect))
    return err(fmt::format("packet type {} is not sealed", type));
  if (n < 1 || n > 8) return err(fmt::format("sequence of {} bytes", n));
  PacketHeader header{static_cast<PacketType>(type), 0, 1 + n};
  if (packet.size() < header.header_bytes + clear_bytes + kMacBytes) return err("truncated packet");
  size_t body = packet.size() - header.header_bytes - clear_bytes - kMacBytes;
  BodySize allowed = body_size(header.type);
  if (body < allowed.least || body > allowed.most)
    return err(fmt::format("packet type {} with a body of {} bytes", type, body));
  for (size_t i = 0; i < n; ++i) header.sequence |= uint64_t{packet[1 + i]} << (8 * i);
  return header;
}

Result<void> open_packet(std::span<const uint8_t> packet, const PacketHeader& header, std::vector<uint8_t>& body,
                         const SecretKey& key, uint64_t protocol_id, size_t clear_bytes) {
  size_t head = header.header_bytes + clear_bytes;
  size_t sealed = packet.size() - head;
  body.resize(sealed - kMacBytes);
  uint8_t ad[kAdBytes];
  associated_data(ad, protocol_id, packet[0]);
  if (!crypto::open(body.data(), &packet[head], sealed, ad, sizeof ad, header.sequence, key))
    return err("packet does not open");
  return {};
}

ReplayWindow::ReplayWindow() { received_.fill(UINT64_MAX); }

bool ReplayWindow::already_received(uint64_t sequence) const {
  if (most_recent_ >= kReplayWindow && sequence <= most_recent_ - kReplayWindow) return true;
  uint64_t entry = received_[sequence % kReplayWindow];
  return entry != UINT64_MAX && entry >= sequence;
}

void ReplayWindow::advance(uint64_t sequence) {
  if (sequence > most_recent_) most_recent_ = sequence;
  received_[sequence % kReplayWindow] = sequence;
}

}  // namespace quarlo::netcode
