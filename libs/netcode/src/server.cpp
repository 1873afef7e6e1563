// server.cpp: a join passes three steps. A request (a token's sealed private part, or the unsecure
// hello with the client's public key) makes a pending handshake for its source address and is answered
// with a challenge; the challenge token inside is sealed under a key made at start, so only a client
// that really receives at that address can echo it. The echoed response takes a slot and is answered
// with the first keep-alive. Which requests may make a pending handshake, and which handshakes a flood
// of requests may push out, is the pending table's business: those it drops are counted, and said
// within the refusal log's limits. A connect token is bound to the first address that connects with it
// until it expires: from any other address it is refused, whether or not its first holder is still
// connected. Every sealed packet the server sends takes the next number of one server-wide sequence,
// so no key ever sees a nonce twice in a run even when a token is used again. No answer is larger than
// the request it answers.
#include "quarlo/netcode/server.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>

#include "crypto.h"
#include "handshake.h"
#include "pending_table.h"
#include "refusal_log.h"
#include "quarlo/core/byte_order.h"
#include "quarlo/log/log.h"
#include "quarlo/netcode/packet.h"

namespace quarlo::netcode {
namespace {

constexpr double kNoDeadline = std::numeric_limits<double>::infinity();
using Mac = std::array<uint8_t, kMacBytes>;

struct Slot {
  uint64_t client_id = 0;
  Address address;
  uint32_t index = 0;
  SecretKey send_key, receive_key;
  double timeout = kNoDeadline, last_received = 0, last_sent = 0;  // timeout as in Pending
  ReplayWindow replay;
};

// The address a connect token first connected from, kept until the token expires.
struct TokenUse {
  Address address;
  double expire_time = 0;  // session time
};

const char* const kOtherProtocol = "not a connection request of this game's protocol";
const char* const kClientIdTaken = "its client id is already connected from another address";
const char* const kFull = "the host is full";
const char* const kTokenUsedElsewhere = "its connect token was used from another address";
const char* const kTooOften = "it asks to join more often than a client does";
const char* const kTokenJoining = "its connect token is already joining from another address";
const char* const kClientIdJoining = "its client id is already joining from another address";
const char* const kNoRoom = "too many joins are under way at once";

HandshakeKey client_id_key(uint64_t client_id) {
  HandshakeKey key{};
  le::store_u64(key.data(), client_id);
  return key;
}

}  // namespace

struct Server::Impl {
  ServerConfig config;
  uint32_t max = 1;
  double time = 0;  // seconds since creation
  uint64_t unix_start = 0;
  SecretKey challenge_key;
  uint64_t challenge_sequence = 0;
  uint64_t sequence = 0;
  crypto::KxPair kx;  // unsecure: this run's key pair
  PendingTable pending;
  std::map<uint64_t, Slot> clients;
  std::map<Address, uint64_t> by_address;
  std::map<Mac, TokenUse> token_uses;  // only tokens that connected: expired ones go in update
  RefusalLog refusals;  // which refusals get a line, on the session clock
  JoinDrops drops;      // join requests dropped by the pending table since creation
  std::vector<bool> index_used;
  std::vector<uint8_t> body;

  bool secure() const { return config.private_key.has_value(); }
  bool full() const { return clients.size() >= max; }

  Datagram sealed(const Address& to, PacketType type, std::span<const uint8_t> payload, const SecretKey& key,
                  std::span<const uint8_t> clear = {}) {
    Datagram d{to, {}};
    write_packet(d.bytes, type, sequence++, payload, key, config.protocol_id, clear);
    return d;
  }

  // A token is bound when its handshake completes, not at the request: a request replayed from a forged
  // address never receives the challenge, so it must not lock the token's owner out. Pending handshakes
  // from several addresses may race with one token; the first response wins it.
  bool token_used_elsewhere(const Mac& mac, const Address& from) const {
    auto it = token_uses.find(mac);
    return it != token_uses.end() && it->second.address != from;
  }

  // Stores a request's pending handshake; when the table has no place for it, the drop as answered.
  std::optional<ServerResult> admit(const Address& from, Pending entry, std::string_view key_joining) {
    switch (pending.admit(from, std::move(entry), time)) {
      case Admission::Renewed:
      case Admission::Taken: return std::nullopt;
      case Admission::TokenJoining: return dropped(from, &JoinDrops::key_joining, key_joining);
      case Admission::NoRoom: return dropped(from, &JoinDrops::no_room, kNoRoom);
    }
    return std::nullopt;
  }

  ServerResult challenge(const Address& from, uint64_t client_id, const UserData& user_data, const SecretKey& key,
                         std::span<const uint8_t> clear) {
    std::array<uint8_t, kChallengeBodyBytes> body;
    le::store_u64(body.data(), challenge_sequence);
    auto token = seal_challenge_token(client_id, user_data, challenge_sequence, challenge_key);
    ++challenge_sequence;
    std::memcpy(body.data() + 8, token.data(), token.size());
    return server_result::SendPacket{sealed(from, PacketType::Challenge, body, key, clear)};
  }

  ServerResult secure_request(const Address& from, std::span<const uint8_t> bytes) {
    auto request = read_secure_request(bytes);
    if (!request || request->protocol_id != config.protocol_id) return refuse(from, kOtherProtocol);
    if (by_address.contains(from)) return drop("a request from a connected address");  // a late resend
    if (request->expire_timestamp <= unix_start + static_cast<uint64_t>(time))
      return refuse(from, "its connect token has expired");
    auto token = open_private_token(request->sealed, request->protocol_id, request->expire_timestamp,
                                    request->nonce, *config.private_key);
    if (!token) return refuse(from, fmt::format("its connect token cannot be used: {}", token.error()));
    bool ours = std::any_of(token->server_addresses.begin(), token->server_addresses.end(), [&](const Address& a) {
      return std::find(config.public_addresses.begin(), config.public_addresses.end(), a) !=
             config.public_addresses.end();
    });
    if (!ours) return refuse(from, "its connect token names other server addresses than this host's");
    Mac mac;
    std::memcpy(mac.data(), request->sealed.data() + kPrivateTokenBytes - kMacBytes, kMacBytes);
    if (token_used_elsewhere(mac, from)) return refuse(from, kTokenUsedElsewhere);
    if (clients.contains(token->client_id)) return refuse(from, kClientIdTaken);
    if (full()) {
      return refuse(from, kFull,
                    server_result::SendPacket{sealed(from, PacketType::Denied, {}, token->server_to_client_key)});
    }
    Pending entry;
    entry.send_key = token->server_to_client_key;
    entry.receive_key = token->client_to_server_key;
    entry.key = mac;
    entry.binds_token = true;
    entry.last_received = time;
    entry.expire_time = static_cast<double>(request->expire_timestamp) - static_cast<double>(unix_start);
    entry.timeout = token->timeout_seconds < 0 ? kNoDeadline : token->timeout_seconds;
    if (auto drop = admit(from, std::move(entry), kTokenJoining)) return *drop;
    return challenge(from, token->client_id, token->user_data, token->server_to_client_key, {});
  }

  ServerResult unsecure_request(const Address& from, std::span<const uint8_t> bytes) {
    auto request = read_unsecure_request(bytes);
    if (!request || request->protocol_id != config.protocol_id) return refuse(from, kOtherProtocol);
    if (by_address.contains(from)) return drop("a request from a connected address");  // a late resend
    if (clients.contains(request->client_id)) return refuse(from, kClientIdTaken);
    Pending entry;
    if (!crypto::kx_server_keys(entry.receive_key, entry.send_key, kx, request->public_key.data()))
      return refuse(from, "its public key is unusable");
    if (full()) {
      return refuse(from, kFull,
                    server_result::SendPacket{sealed(from, PacketType::Denied, {}, entry.send_key, kx.public_key)});
    }
    entry.key = client_id_key(request->client_id);
    entry.last_received = time;
    entry.timeout = kUnsecureTimeoutSeconds;
    SecretKey send_key = entry.send_key;
    if (auto drop = admit(from, std::move(entry), kClientIdJoining)) return *drop;
    UserData user_data;
    std::memcpy(user_data.data(), request->user_data.data(), kUserDataBytes);
    return challenge(from, request->client_id, user_data, send_key, kx.public_key);
  }

  ServerResult response(const Address& from, Pending& entry, std::span<const uint8_t> bytes) {
    auto header = read_packet_header(bytes);
    if (!header || header->type != PacketType::Response) return drop("expected a challenge response");
    if (!open_packet(bytes, *header, body, entry.receive_key, config.protocol_id)) return drop("response does not open");
    uint64_t sequence = le::load_u64(body.data());
    auto token = open_challenge_token(std::span(body).subspan(8).first<kChallengeTokenBytes>(), sequence, challenge_key);
    if (!token) return drop("challenge token does not open");
    if (clients.contains(token->client_id)) return refuse(from, kClientIdTaken);
    if (entry.binds_token && token_used_elsewhere(entry.key, from)) return refuse(from, kTokenUsedElsewhere);
    if (full()) {
      return refuse(from, kFull, server_result::SendPacket{sealed(from, PacketType::Denied, {}, entry.send_key)});
    }
    if (entry.binds_token) token_uses.try_emplace(entry.key, TokenUse{from, entry.expire_time});
    Slot slot;
    slot.client_id = token->client_id;
    slot.address = from;
    slot.index = static_cast<uint32_t>(std::find(index_used.begin(), index_used.end(), false) - index_used.begin());
    index_used[slot.index] = true;
    slot.send_key = entry.send_key;
    slot.receive_key = entry.receive_key;
    slot.timeout = entry.timeout;
    slot.last_received = slot.last_sent = time;
    pending.erase(from);
    server_result::Connected out{slot.client_id, from, token->user_data, keep_alive(slot)};
    by_address[from] = slot.client_id;
    clients.emplace(slot.client_id, std::move(slot));
    QLOG(Debug, "net", "[net] client {} connected from {}", out.client_id, from.to_string());
    return out;
  }

  Datagram keep_alive(Slot& slot) {
    std::array<uint8_t, kKeepAliveBodyBytes> body;
    le::store_u32(body.data(), slot.index);
    le::store_u32(body.data() + 4, max);
    slot.last_sent = time;
    return sealed(slot.address, PacketType::KeepAlive, body, slot.send_key);
  }

  ServerResult connected_packet(Slot& slot, std::span<const uint8_t> bytes) {
    auto header = read_packet_header(bytes);
    if (!header) return drop(header.error());
    PacketType type = header->type;
    if (type != PacketType::KeepAlive && type != PacketType::Payload && type != PacketType::Disconnect)
      return drop("unexpected packet type");
    if (slot.replay.already_received(header->sequence)) return drop("replayed packet");
    if (!open_packet(bytes, *header, body, slot.receive_key, config.protocol_id)) return drop("packet does not open");
    slot.replay.advance(header->sequence);
    slot.last_received = time;
    if (type == PacketType::Payload) return server_result::Payload{slot.client_id, body};
    if (type == PacketType::Disconnect) return remove(slot.client_id, {});
    return server_result::None{};
  }

  server_result::Disconnected remove(uint64_t client_id, std::vector<Datagram> packets) {
    auto it = clients.find(client_id);
    server_result::Disconnected out{client_id, it->second.address, std::move(packets)};
    index_used[it->second.index] = false;
    by_address.erase(it->second.address);
    clients.erase(it);
    return out;
  }

  // A join turned away, with an info line as the refusal log allows, naming neither a token's bytes
  // nor a key.
  ServerResult refuse(const Address& from, std::string_view reason, ServerResult answer = server_result::None{}) {
    if (refusals.admit(from, reason, time)) QLOG(Info, "net", "[net] refused a join from {}: {}", from.to_string(), reason);
    return answer;
  }

  // A join request the pending table had no place for: counted, and said as a refusal is.
  ServerResult dropped(const Address& from, uint64_t JoinDrops::* kind, std::string_view reason) {
    ++(drops.*kind);
    refusals.count_drop(kind, time);
    return refuse(from, reason);
  }

  ServerResult drop(std::string_view why) {
    QLOG(Trace, "net", "[net] server dropped a packet: {}", why);
    return server_result::None{};
  }
};

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Server::Server(Server&&) noexcept = default;
Server& Server::operator=(Server&&) noexcept = default;
Server::~Server() = default;

Server Server::create(ServerConfig config, Timestamp now) {
  crypto::ensure_ready();
  auto impl = std::make_unique<Impl>();
  impl->max = std::clamp<uint32_t>(config.max_clients, 1, kMaxClients);
  impl->config = std::move(config);
  impl->unix_start = now.seconds;
  impl->time = now.nanos / 1e9;
  impl->challenge_key = random_key();
  impl->kx = crypto::kx_keypair();
  impl->index_used.assign(impl->max, false);
  impl->pending = PendingTable(impl->max);
  return Server(std::move(impl));
}

void Server::update(double dt) {
  Impl& s = *impl_;
  s.time += dt;
  if (auto held_back = s.refusals.take_summary(s.time))
    QLOG(Info, "net", "[net] {} refusal lines left out in the last {:.0f} s", *held_back, kRefusalSummaryPeriod);
  if (auto d = s.refusals.take_drop_summary(s.time)) {
    QLOG(Info, "net",
         "[net] {} join requests dropped in the last {:.0f} s: {} from addresses asking too often, {} for a token "
         "already joining from another address, {} while every handshake was young",
         d->total(), kRefusalSummaryPeriod, d->too_often, d->key_joining, d->no_room);
  }
  s.pending.expire(s.time);
  std::erase_if(s.token_uses, [&](const auto& entry) { return s.time >= entry.second.expire_time; });
}

ServerResult Server::process_packet(const Address& from, std::span<const uint8_t> bytes) {
  Impl& s = *impl_;
  if (bytes.empty()) return server_result::None{};
  bool request = bytes[0] == 0 || bytes[0] == kUnsecureRequestPrefix;
  if (request && !s.pending.hear(from, s.time)) return s.dropped(from, &JoinDrops::too_often, kTooOften);
  if (bytes[0] == 0) {
    return s.secure() ? s.secure_request(from, bytes)
                      : s.refuse(from, "it sent a connect token, but this host is unsecure (join it by address)");
  }
  if (bytes[0] == kUnsecureRequestPrefix) {
    return s.secure() ? s.refuse(from, "it has no connect token, and this host admits only connect token holders")
                      : s.unsecure_request(from, bytes);
  }
  if (auto it = s.by_address.find(from); it != s.by_address.end()) return s.connected_packet(s.clients.at(it->second), bytes);
  if (Pending* entry = s.pending.find(from)) return s.response(from, *entry, bytes);
  return s.drop("packet from an unknown address");
}

bool Server::refusal_line_due(const Address& from, std::string_view reason) {
  return impl_->refusals.admit(from, reason, impl_->time);
}

ServerResult Server::update_client(uint64_t client_id) {
  Impl& s = *impl_;
  auto it = s.clients.find(client_id);
  if (it == s.clients.end()) return server_result::None{};
  Slot& slot = it->second;
  if (s.time - slot.last_received >= slot.timeout) {
    QLOG(Debug, "net", "[net] client {} timed out", client_id);
    return s.remove(client_id, {});
  }
  if (s.time - slot.last_sent >= kResendSeconds) return server_result::SendPacket{s.keep_alive(slot)};
  return server_result::None{};
}

ServerResult Server::disconnect(uint64_t client_id) {
  Impl& s = *impl_;
  auto it = s.clients.find(client_id);
  if (it == s.clients.end()) return server_result::None{};
  std::vector<Datagram> packets;
  for (int i = 0; i < kRedundantDisconnects; ++i)
    packets.push_back(s.sealed(it->second.address, PacketType::Disconnect, {}, it->second.send_key));
  return s.remove(client_id, std::move(packets));
}

Result<Datagram> Server::generate_payload_packet(uint64_t client_id, std::span<const uint8_t> payload) {
  Impl& s = *impl_;
  auto it = s.clients.find(client_id);
  if (it == s.clients.end()) return err(fmt::format("client {} is not connected", client_id));
  if (payload.empty() || payload.size() > kMaxPayloadBytes)
    return err(fmt::format("a payload is 1..={} bytes, got {}", kMaxPayloadBytes, payload.size()));
  it->second.last_sent = s.time;
  return s.sealed(it->second.address, PacketType::Payload, payload, it->second.send_key);
}

std::vector<uint64_t> Server::client_ids() const {
  std::vector<uint64_t> out;
  for (const auto& [id, slot] : impl_->clients) out.push_back(id);
  return out;
}
bool Server::is_connected(uint64_t client_id) const { return impl_->clients.contains(client_id); }
std::optional<Address> Server::client_address(uint64_t client_id) const {
  auto it = impl_->clients.find(client_id);
  if (it == impl_->clients.end()) return std::nullopt;
  return it->second.address;
}
uint32_t Server::max_clients() const { return impl_->max; }
bool Server::is_secure() const { return impl_->secure(); }
size_t Server::pending_handshakes() const { return impl_->pending.size(); }
JoinDrops Server::join_drops() const { return impl_->drops; }

}  // namespace quarlo::netcode
