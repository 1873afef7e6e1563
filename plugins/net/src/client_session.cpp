// client_session.cpp: datagrams from the server address through the netcode client into the channel
// layer; messages out when the tracker is due.
#include "client_session.h"

#include "quarlo/log/log.h"
#include "quarlo/net/token.h"

namespace quarlo::net_plugin {
namespace {
// Couples the netcode transport and the message channels over one owned link. update() feeds in
// what arrived, steps both layers by the same time and hands out whole messages. Queued messages
// wait in the channels until send_packets() finds the flush tracker due. The transport leads: the
// channels are connected and ended to match it.
constexpr const char* kTarget = "net";

// The reason's name, and for a request nobody answered what that can mean: a host that refuses a join
// (it logs why) sends nothing back.
std::string transport_reason_text(netcode::DisconnectReason reason) {
  std::string text(netcode::reason_name(reason));
  if (reason == netcode::DisconnectReason::ConnectionRequestTimedOut)
    text += ": the host did not answer the join request (it refused the join, or it cannot be reached)";
  return text;
}
}  // namespace

// Members initialise in declaration order, so transport_ is ready before server_ reads it; the
// parameter has been moved from by then.
ClientSession::ClientSession(netcode::Client transport, std::unique_ptr<Link> link)
    : channels_(connection_config(), netcode::Connection::Side::Client),
      transport_(std::move(transport)),
      server_(transport_.server_address()),
      link_(std::move(link)) {}

Result<std::unique_ptr<ClientSession>> ClientSession::create(std::unique_ptr<Link> link, const ClientAuth& auth,
                                                             netcode::Timestamp now) {
  Result<netcode::Client> client = std::holds_alternative<netcode::ConnectToken>(auth)
                                       ? netcode::Client::create_secure(std::get<netcode::ConnectToken>(auth), now)
                                       : netcode::Client::create_unsecure(std::get<netcode::UnsecureAuth>(auth), now);
  // The link was taken by value, so a refused authentication destroys it with the call.
  if (!client) return err(std::move(client.error()));
  // The constructor is private, so std::make_unique could not reach it.
  return std::unique_ptr<ClientSession>(new ClientSession(std::move(*client), std::move(link)));
}

Result<std::unique_ptr<ClientSession>> ClientSession::create_unsecure(std::unique_ptr<Link> link, const Address& server,
                                                                      std::string_view user, std::string_view room,
                                                                      uint64_t client_id, netcode::Timestamp now) {
  netcode::UnsecureAuth auth;
  auth.client_id = client_id;
  auth.server = server;
  auth.user_data = net::encode_user_data(user, room);
  return create(std::move(link), auth, now);
}

void ClientSession::send_datagram(const netcode::Datagram& d) {
  // Counts what is handed to the link, handshake and disconnect datagrams included, whether or not
  // it arrives.
  bytes_sent += d.bytes.size();
  link_->send(d.to, d.bytes);
}

void ClientSession::update(double frame_dt, std::vector<std::vector<uint8_t>>& messages) {
  double dt = link_->session_step(frame_dt);
  time_ += dt;
  channels_.update(dt);
  drain_link(*link_, time_, received_, [&](Received& r) {
    // Strangers' datagrams are dropped before they count as received or reach the transport.
    if (r.from != server_) return;
    bytes_received += r.bytes.size();
    auto payload = transport_.process_packet(r.bytes);
    if (!payload) return;
    flush_.note_received(*payload);
    (void)channels_.process_packet(*payload);  // a malformed packet disconnects; status() reports it
  });
  // Stepped after the drain, so packets that just arrived are handled before this step's time
  // passes. Handshake traffic leaves here, without waiting for send_packets().
  if (auto d = transport_.update(dt)) send_datagram(*d);
  if (transport_.is_connected()) {
    // Runs once per connection; channels that have already ended are not revived by a transport
    // still connected.
    if (!channels_.is_connected() && !channels_.is_disconnected()) channels_.set_connected();
  } else if (transport_.disconnect_reason() && !channels_.is_disconnected()) {
    channels_.disconnect_due_to_transport();
  }
  // Channel 0 is emptied before channel 1, so a step's reliable messages come before its
  // unreliable ones whatever order they arrived in.
  for (uint8_t channel : {uint8_t{0}, uint8_t{1}})
    while (auto m = channels_.receive_message(channel)) messages.push_back(std::move(*m));
}

void ClientSession::queue(uint8_t channel, std::span<const uint8_t> bytes) {
  // Before the channels connect, and after they end, a message is dropped here rather than kept
  // for later.
  if (channels_.is_connected()) channels_.send_message(channel, bytes);
  flush_.mark_queued();
}

void ClientSession::send_packets() {
  // The room left in the reliable channel decides whether the flush is forced.
  bool force = reliable_backlog(channels_.channel_available_memory(0));
  if (!transport_.is_connected() || !flush_.due(time_, force)) return;
  flush_.reset(time_);
  for (const auto& packet : channels_.get_packets_to_send()) {
    auto d = transport_.generate_payload_packet(packet);
    if (!d) {
      QLOG(Warn, kTarget, "[net] packet to the server dropped: {}", d.error());
      continue;
    }
    send_datagram(*d);
  }
}

SessionStatus ClientSession::status() const {
  // Asked first because update() ends the channels when the transport ends, and the transport's
  // own reason says more.
  if (auto reason = transport_.disconnect_reason())
    return {SessionStatus::Kind::Disconnected, transport_reason_text(*reason)};
  if (auto reason = channels_.disconnect_reason()) return {SessionStatus::Kind::Disconnected, *reason};
  return {transport_.is_connected() ? SessionStatus::Kind::Connected : SessionStatus::Kind::Connecting, {}};
}

void ClientSession::disconnect() {
  if (!transport_.disconnect_reason()) {
    // These need the link open, so it is closed last.
    for (const netcode::Datagram& d : transport_.disconnect()) send_datagram(d);
  }
  channels_.disconnect();
  link_->close();
}

}  // namespace quarlo::net_plugin
