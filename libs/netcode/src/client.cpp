// client.cpp: the client's states run SendingRequest -> SendingResponse -> Connected, each step on a
// packet from the server, or to Disconnected with a reason. A failed handshake tries the token's next
// server address before it gives up. Every packet the client takes is opened with the server-to-client
// key first; keep-alives, payloads and disconnects also pass the replay window. Nothing here logs a key,
// a token or packet bytes: drops are traced with their reason only.
#include "quarlo/netcode/client.h"

#include <fmt/format.h>

#include <cstring>
#include <limits>

#include "byte_cursor.h"
#include "crypto.h"
#include "handshake.h"
#include "quarlo/log/log.h"
#include "quarlo/netcode/packet.h"

namespace quarlo::netcode {
namespace {
constexpr double kNever = -std::numeric_limits<double>::infinity();
constexpr double kNoDeadline = std::numeric_limits<double>::infinity();
}  // namespace

std::string_view reason_name(DisconnectReason reason) {
  switch (reason) {
    case DisconnectReason::ConnectTokenExpired: return "ConnectTokenExpired";
    case DisconnectReason::ConnectionTimedOut: return "ConnectionTimedOut";
    case DisconnectReason::ConnectionResponseTimedOut: return "ConnectionResponseTimedOut";
    case DisconnectReason::ConnectionRequestTimedOut: return "ConnectionRequestTimedOut";
    case DisconnectReason::ConnectionDenied: return "ConnectionDenied";
    case DisconnectReason::DisconnectedByClient: return "DisconnectedByClient";
    case DisconnectReason::DisconnectedByServer: return "DisconnectedByServer";
  }
  return "DisconnectedByClient";
}

struct Client::Impl {
  uint64_t protocol_id = kProtocolId;
  std::optional<ConnectToken> token;  // secure joins
  UnsecureAuth unsecure;              // unsecure joins
  crypto::KxPair kx;                  // unsecure: this connection's own key pair
  std::vector<Address> addresses;
  size_t address_index = 0;
  SecretKey send_key, receive_key;
  double timeout = kUnsecureTimeoutSeconds;  // seconds without a packet; infinite: never
  double token_deadline = kNoDeadline;       // session time at which the token is spent

  State state = State::SendingRequest;
  std::optional<DisconnectReason> reason;
  double time = 0;  // seconds since creation
  double state_start = 0, last_sent = kNever, last_received = 0;
  uint64_t sequence = 0;
  ReplayWindow replay;
  uint64_t challenge_sequence = 0;
  std::array<uint8_t, kChallengeTokenBytes> challenge{};
  uint32_t client_index = 0, max_clients = 0;
  std::vector<uint8_t> body;

  bool secure() const { return token.has_value(); }

  void enter(State next) {
    state = next;
    state_start = time;
    last_sent = kNever;
  }

  void fail(DisconnectReason why) {
    bool retry = why == DisconnectReason::ConnectionDenied || why == DisconnectReason::ConnectionRequestTimedOut ||
                 why == DisconnectReason::ConnectionResponseTimedOut;
    if (retry && address_index + 1 < addresses.size()) {
      ++address_index;
      replay = ReplayWindow();
      enter(State::SendingRequest);
      QLOG(Debug, "net", "[net] trying server address {}", addresses[address_index].to_string());
      return;
    }
    state = State::Disconnected;
    reason = why;
  }

  Datagram sealed(PacketType type, std::span<const uint8_t> payload) {
    Datagram d{addresses[address_index], {}};
    write_packet(d.bytes, type, sequence++, payload, send_key, protocol_id);
    last_sent = time;
    return d;
  }

  Datagram request() {
    Datagram d{addresses[address_index], {}};
    if (secure()) write_secure_request(d.bytes, *token);
    else write_unsecure_request(d.bytes, protocol_id, unsecure.client_id, kx.public_key, unsecure.user_data);
    last_sent = time;
    return d;
  }

  void drop(std::string_view why) { QLOG(Trace, "net", "[net] client dropped a packet: {}", why); }
};

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Result<Client> Client::create_secure(const ConnectToken& token, Timestamp now, uint64_t protocol_id) {
  crypto::ensure_ready();
  if (token.protocol_id != protocol_id) return err("the connect token is for another protocol id");
  if (now.seconds >= token.expire_timestamp) return err("the connect token has expired");
  if (token.server_addresses.empty()) return err("the connect token names no server");
  auto impl = std::make_unique<Impl>();
  impl->protocol_id = protocol_id;
  impl->token = token;
  impl->addresses = token.server_addresses;
  impl->send_key = token.client_to_server_key;
  impl->receive_key = token.server_to_client_key;
  // Negative: no timeout. Zero times out at the first update, as the token says.
  impl->timeout = token.timeout_seconds < 0 ? kNoDeadline : static_cast<double>(token.timeout_seconds);
  impl->token_deadline = static_cast<double>(token.expire_timestamp - token.create_timestamp);
  return Client(std::move(impl));
}

Result<Client> Client::create_unsecure(const UnsecureAuth& auth, Timestamp now) {
  crypto::ensure_ready();
  auto impl = std::make_unique<Impl>();
  impl->protocol_id = auth.protocol_id;
  impl->unsecure = auth;
  impl->kx = crypto::kx_keypair();
  impl->addresses = {auth.server};
  return Client(std::move(impl));
}

std::optional<std::span<const uint8_t>> Client::process_packet(std::span<const uint8_t> bytes) {
  Impl& c = *impl_;
  if (c.state == State::Disconnected || bytes.empty()) return std::nullopt;
  auto type = static_cast<PacketType>(bytes[0] & 0x0f);
  bool allowed = false;
  switch (c.state) {
    case State::SendingRequest: allowed = type == PacketType::Denied || type == PacketType::Challenge; break;
    case State::SendingResponse: allowed = type == PacketType::Denied || type == PacketType::KeepAlive; break;
    case State::Connected:
      allowed = type == PacketType::KeepAlive || type == PacketType::Payload || type == PacketType::Disconnect;
      break;
    case State::Disconnected: break;
  }
  if (!allowed) {
    c.drop("unexpected packet type");
    return std::nullopt;
  }
  // An unsecure server answers a request with its public key in clear, so the keys come from it.
  size_t clear = !c.secure() && c.state == State::SendingRequest ? 32 : 0;
  auto header = read_packet_header(bytes, clear);
  if (!header) {
    c.drop(header.error());
    return std::nullopt;
  }
  bool replayable = type == PacketType::KeepAlive || type == PacketType::Payload || type == PacketType::Disconnect;
  if (replayable && c.replay.already_received(header->sequence)) {
    c.drop("replayed packet");
    return std::nullopt;
  }
  if (clear != 0) {
    SecretKey receive, send;
    if (!crypto::kx_client_keys(receive, send, c.kx, &bytes[header->header_bytes])) {
      c.drop("unusable server key");
      return std::nullopt;
    }
    if (!open_packet(bytes, *header, c.body, receive, c.protocol_id, clear)) {
      c.drop("packet does not open");
      return std::nullopt;
    }
    c.receive_key = receive;
    c.send_key = send;
  } else if (!open_packet(bytes, *header, c.body, c.receive_key, c.protocol_id)) {
    c.drop("packet does not open");
    return std::nullopt;
  }
  if (replayable) c.replay.advance(header->sequence);
  c.last_received = c.time;

  switch (type) {
    case PacketType::Denied: c.fail(DisconnectReason::ConnectionDenied); return std::nullopt;
    case PacketType::Challenge:
      c.challenge_sequence = le::load_u64(c.body.data());
      std::memcpy(c.challenge.data(), c.body.data() + 8, kChallengeTokenBytes);
      c.enter(State::SendingResponse);
      return std::nullopt;
    case PacketType::KeepAlive:
      if (c.state == State::SendingResponse) {
        c.client_index = le::load_u32(c.body.data());
        c.max_clients = le::load_u32(c.body.data() + 4);
        c.enter(State::Connected);
        c.last_sent = c.time;  // the response just went out; the first keep-alive follows 0.1 s later
      }
      return std::nullopt;
    case PacketType::Payload: return std::span<const uint8_t>(c.body);
    case PacketType::Disconnect:
      c.state = State::Disconnected;
      c.reason = DisconnectReason::DisconnectedByServer;
      return std::nullopt;
    default: return std::nullopt;
  }
}

std::optional<Datagram> Client::update(double dt) {
  Impl& c = *impl_;
  c.time += dt;
  if (c.state == State::Disconnected) return std::nullopt;
  bool connecting = c.state != State::Connected;
  if (connecting && c.time >= c.token_deadline) {
    c.fail(DisconnectReason::ConnectTokenExpired);
    return std::nullopt;
  }
  double since = c.state == State::Connected ? c.last_received : c.state_start;
  if (c.time - since >= c.timeout) {
    switch (c.state) {
      case State::SendingRequest: c.fail(DisconnectReason::ConnectionRequestTimedOut); break;
      case State::SendingResponse: c.fail(DisconnectReason::ConnectionResponseTimedOut); break;
      default: c.fail(DisconnectReason::ConnectionTimedOut); break;
    }
    if (c.state == State::Disconnected) return std::nullopt;
  }
  if (c.time - c.last_sent < kResendSeconds) return std::nullopt;
  switch (c.state) {
    case State::SendingRequest: return c.request();
    case State::SendingResponse: {
      std::array<uint8_t, kChallengeBodyBytes> body;
      le::store_u64(body.data(), c.challenge_sequence);
      std::memcpy(body.data() + 8, c.challenge.data(), kChallengeTokenBytes);
      return c.sealed(PacketType::Response, body);
    }
    case State::Connected: {
      std::array<uint8_t, kKeepAliveBodyBytes> body;
      le::store_u32(body.data(), c.client_index);
      le::store_u32(body.data() + 4, c.max_clients);
      return c.sealed(PacketType::KeepAlive, body);
    }
    case State::Disconnected: break;
  }
  return std::nullopt;
}

Result<Datagram> Client::generate_payload_packet(std::span<const uint8_t> payload) {
  if (impl_->state != State::Connected) return err("not connected");
  if (payload.empty() || payload.size() > kMaxPayloadBytes)
    return err(fmt::format("a payload is 1..={} bytes, got {}", kMaxPayloadBytes, payload.size()));
  return impl_->sealed(PacketType::Payload, payload);
}

std::vector<Datagram> Client::disconnect() {
  Impl& c = *impl_;
  std::vector<Datagram> out;
  if (c.state == State::Disconnected) return out;
  if (c.state == State::Connected)
    for (int i = 0; i < kRedundantDisconnects; ++i) out.push_back(c.sealed(PacketType::Disconnect, {}));
  c.state = State::Disconnected;
  c.reason = DisconnectReason::DisconnectedByClient;
  return out;
}

Client::State Client::state() const { return impl_->state; }
std::optional<DisconnectReason> Client::disconnect_reason() const { return impl_->reason; }
const Address& Client::server_address() const { return impl_->addresses[impl_->address_index]; }
uint32_t Client::client_index() const { return impl_->client_index; }

}  // namespace quarlo::netcode
