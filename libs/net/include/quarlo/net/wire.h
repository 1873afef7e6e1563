// wire.h: the session protocol's messages between a client and a server, one per channel message,
// and the peer record they carry.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "quarlo/net/patch.h"

namespace quarlo::net {

struct PeerInfo {
  uint32_t id = 0;   // room-local peer id
  std::string user;  // user name
  std::string name;  // display name
  std::string room;
  friend bool operator==(const PeerInfo&, const PeerInfo&) = default;
};

void encode_peer_info(Writer& w, const PeerInfo& peer);
[[nodiscard]] Decoded<PeerInfo> decode_peer_info(Reader& r);

namespace wire {
struct Hello { uint64_t protocol = 0; std::string name; friend bool operator==(const Hello&, const Hello&) = default; };
struct Welcome {
  uint32_t you = 0;
  std::string room;
  uint64_t tick = 0;
  double time = 0;  // seconds since the room started
  friend bool operator==(const Welcome&, const Welcome&) = default;
};
struct Refuse { std::string reason; friend bool operator==(const Refuse&, const Refuse&) = default; };
struct PeerJoined { PeerInfo peer; friend bool operator==(const PeerJoined&, const PeerJoined&) = default; };
struct PeerLeft { uint32_t id = 0; std::string reason; friend bool operator==(const PeerLeft&, const PeerLeft&) = default; };
// `more`: further patches of the same server tick follow; a client applies a tick's patches together.
struct PatchMsg {
  Patch patch;
  bool more = false;
  friend bool operator==(const PatchMsg&, const PatchMsg&) = default;
};
struct Call {
  uint32_t id = 0;
  std::string name;
  NetValue payload;
  friend bool operator==(const Call&, const Call&) = default;
};
struct Reply {
  uint32_t id = 0;
  bool ok = false;
  NetValue value;
  friend bool operator==(const Reply&, const Reply&) = default;
};
struct Clock {
  uint64_t tick = 0;
  double time = 0;  // seconds
  double rtt = 0;   // seconds, as the server measured it
  friend bool operator==(const Clock&, const Clock&) = default;
};
// An acknowledgement names a snapshot tick and the parts of it the client holds: bit i, part i.
struct Input {
  uint64_t tick = 0;
  uint64_t ack = 0;              // newest snapshot tick the client holds
  uint64_t ack_parts = 0;        // the parts of it the client holds
  std::vector<NetValue> inputs;  // newest first: inputs[i] is for tick - i; at most 8
  friend bool operator==(const Input&, const Input&) = default;
};
struct Ack {
  uint64_t tick = 0;
  uint64_t parts = 0;
  friend bool operator==(const Ack&, const Ack&) = default;
};
// One part of a tick's snapshot. Each part travels in a packet of its own and decodes alone against
// the base; a tick's state is the base with the changes of every part of it that arrived.
struct Snapshot {
  uint64_t tick = 0;
  uint64_t base = 0;        // 0: no base
  uint64_t base_parts = 0;  // the parts of the base tick its state holds, as acknowledged
  double time = 0;
  int64_t lead = 0;         // newest input tick received from this client minus tick
  uint32_t part = 0;        // 0..kMaxSnapshotParts - 1
  std::vector<uint8_t> delta;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};
struct Ping { double sent = 0; friend bool operator==(const Ping&, const Ping&) = default; };
struct Pong { double sent = 0; friend bool operator==(const Pong&, const Pong&) = default; };
struct Event {
  uint64_t tick = 0;
  std::string name;
  NetValue payload;
  friend bool operator==(const Event&, const Event&) = default;
};
}  // namespace wire

// Variant index = the tag byte on the wire.
using WireMessage = std::variant<wire::Hello, wire::Welcome, wire::Refuse, wire::PeerJoined, wire::PeerLeft,
                                 wire::PatchMsg, wire::Call, wire::Reply, wire::Clock, wire::Input, wire::Ack,
                                 wire::Snapshot, wire::Ping, wire::Pong, wire::Event>;

constexpr size_t kMaxInputsPerMessage = 8;
constexpr uint32_t kMaxSnapshotParts = 64;  // a part mask fits 64 bits

std::vector<uint8_t> encode_wire_message(const WireMessage& message);
// Reads the whole byte string as one message.
[[nodiscard]] Decoded<WireMessage> decode_wire_message(std::span<const uint8_t> bytes);

}  // namespace quarlo::net
