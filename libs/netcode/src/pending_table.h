// pending_table.h: the handshakes a server has challenged and awaits a response for, and who may
// start one. A flood of requests must not push a real client's handshake out before its response
// arrives, so:
// - a source address (IP and port) that asks more often than a client does is not heard at all
//   (RequestMeter), before any work is done for its request;
// - one token has one pending handshake (unsecure: one client id): a request with it from another
//   address is dropped while that handshake is young, and takes its place once it is not;
// - a young handshake (under a second old, from an address that asks no faster than a client) is never
//   pushed out by newer requests; when room is needed the oldest of the others goes.
// Bounded: 4 x max clients handshakes, at most half of them from one IP address, so a sender rotating
// its source ports never holds the whole table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>

#include "quarlo/netcode/address.h"
#include "quarlo/netcode/protocol.h"
#include "quarlo/netcode/secret_key.h"
#include "request_meter.h"

namespace quarlo::netcode {

inline constexpr double kYoungHandshakeSeconds = 1.0;  // one round trip, with room for a slow link and a lost packet

// What a handshake is known by: the tag of a token's sealed private part, or an unsecure client id.
using HandshakeKey = std::array<uint8_t, kMacBytes>;

struct Pending {
  SecretKey send_key, receive_key;  // server-to-client, client-to-server
  HandshakeKey key{};
  bool binds_token = false;  // key is a token's tag, bound to the address that completes the handshake
  double created = 0;        // session time of the first request from this address with this key
  double last_received = 0;
  double expire_time = std::numeric_limits<double>::infinity();  // session time at which the token expires
  double timeout = std::numeric_limits<double>::infinity();      // seconds without a packet; infinite: never
};

// What became of a request for a pending handshake.
enum class Admission {
  Renewed,       // its address already had one with its key: answered again, as young as it was
  Taken,         // a new handshake
  TokenJoining,  // its key has a young handshake from another address: dropped
  NoRoom,        // every handshake it could push out is young: dropped
};

class PendingTable {
 public:
  explicit PendingTable(uint32_t max_clients = 1);

  // Counts a join request from `from`; false when that address asks too often and it is to be dropped.
  bool hear(const Address& from, double now) { return meter_.count(from, now); }
  // Stores the handshake when there is room for it (Renewed, Taken), pushing out what must go.
  Admission admit(const Address& from, Pending entry, double now);
  Pending* find(const Address& from);
  void erase(const Address& from);
  // Drops the handshakes whose token expired or whose address went quiet for their timeout.
  void expire(double now);
  size_t size() const { return entries_.size(); }

 private:
  using Entries = std::map<Address, Pending>;
  bool young(Entries::const_iterator it, double now) const;
  // The oldest handshake that is not young, of one IP address or of all, other than those in `skip`.
  std::optional<Address> oldest_old(const Address* ip, std::span<const Address> skip, double now) const;
  Entries::iterator erase(Entries::iterator it);

  size_t capacity_ = 4;
  size_t per_ip_ = 2;
  Entries entries_;                           // ordered, so one IP address's handshakes lie together
  std::map<HandshakeKey, Address> by_key_;    // every entry's key: one handshake per key
  std::map<Address, uint32_t> per_ip_count_;  // by address with port 0; no zero counts
  RequestMeter meter_;
};

}  // namespace quarlo::netcode
