// server_session.cpp: datagrams in through the netcode server and the channel layer, events and
// messages out to the Server, and messages back out as datagrams when a client's tracker is due.
// A client whose user data does not decode is disconnected at once: left connected it would hold a
// slot until it timed out, and a handful of them could fill the room.
#include "server_session.h"

#include <algorithm>

#include "quarlo/log/log.h"
#include "quarlo/net/token.h"

namespace quarlo::net_plugin {
namespace {
// Carries a server's clients between the link and the game in steps. In update, datagrams pass
// through netcode_, and handle_events turns each result into a reply, channel input or a
// ServerEvent. The send methods only queue messages in channels_, which leave when send_packets
// runs. netcode_ and channels_ each keep their own clients, so connects and disconnects must be
// carried from one to the other. clock_ moves only in update and times both flushes and delayed
// disconnects.
constexpr const char* kTarget = "net";
}

std::vector<Address> server_public_addresses(const std::optional<Address>& public_addr, const Address& local) {
  if (public_addr) return {*public_addr};
  if (local.is_unspecified()) return {local, Address::v4(127, 0, 0, 1, local.port)};
  return {local};
}

// Members initialise in declaration order, netcode_ before link_, so link->local_addr() is read
// while the parameter still owns the link. max_clients is clamped: 0 becomes 1 and 5000 becomes
// 1024.
ServerSession::ServerSession(std::unique_ptr<Link> link, uint32_t max_clients, std::optional<netcode::SecretKey> key,
                             std::optional<Address> public_addr, netcode::Timestamp now)
    : netcode_(netcode::Server::create(
          netcode::ServerConfig{std::clamp<uint32_t>(max_clients, 1, 1024), netcode::kProtocolId,
                                server_public_addresses(public_addr, link->local_addr()), std::move(key)},
          now)),
      channels_(connection_config()),
      link_(std::move(link)) {}

uint64_t ServerSession::unreliable_room(uint64_t client) const {
  static const netcode::ConnectionConfig config = connection_config();
  const uint64_t waiting = config.server_channels[1].memory_bytes - channels_.channel_available_memory(client, 1);
  // The test keeps the unsigned subtraction from wrapping: with 60000 bytes per tick and 10000
  // waiting the room is 50000, with 70000 waiting it is 0.
  return config.bytes_per_tick > waiting ? config.bytes_per_tick - waiting : 0;
}

void ServerSession::send_datagram(const netcode::Datagram& d) {
  // Counts handshake and disconnect packets as well as payloads, before the link takes them.
  bytes_sent_ += d.bytes.size();
  link_->send(d.to, d.bytes);
}

double ServerSession::update(double frame_dt, std::vector<ServerEvent>& events) {
  double dt = link_->session_step(frame_dt);
  clock_ += dt;
  netcode_.update(dt);
  channels_.update(dt);
  drain_link(*link_, clock_, datagrams_, [&](Received& r) {
    netcode::ServerResult result = netcode_.process_packet(r.from, r.bytes);
    // Must come before handle_events, because p points into the result that is moved there. This
    // can create a tracker for a client without a channel connection; send_packets prunes it.
    if (auto* p = std::get_if<netcode::server_result::Payload>(&result)) trackers_[p->client_id].note_received(p->bytes);
    handle_events(std::move(result), &events);
  });
  for (uint64_t id : netcode_.client_ids()) handle_events(netcode_.update_client(id), &events);
  // Clients the channel layer has dropped still have to leave netcode_; handle_events sends the
  // packets that disconnect yields.
  for (uint64_t id : channels_.disconnections_id()) {
    handle_events(netcode_.disconnect(id), &events);
    channels_.remove_connection(id);
  }
  std::vector<uint64_t> due;
  // Ids are collected while the entries are erased, and acted on afterwards. An entry with
  // deadline 10.3 stays while clock_ is below 10.3.
  std::erase_if(disconnects_, [&](const auto& entry) {
    if (entry.second > clock_) return false;
    due.push_back(entry.first);
    return true;
  });
  // This ends only the channel connection. The loop over disconnections_id has already run, so
  // netcode_ is told in a later update.
  for (uint64_t id : due) disconnect(id);
  while (auto e = channels_.get_event()) events.push_back(server_event::Disconnected{e->client_id, e->reason});
  // Messages are read after the datagrams are handled, so a client's Connected event precedes its
  // first Payload. Channel 0 is emptied before channel 1.
  for (uint64_t id : channels_.clients_id())
    for (uint8_t channel : {uint8_t{0}, uint8_t{1}})
      while (auto m = channels_.receive_message(id, channel)) events.push_back(server_event::Payload{id, std::move(*m)});
  return dt;
}

// A null events suppresses reporting only; packets are still sent and the channel connection is
// still removed.
void ServerSession::handle_events(netcode::ServerResult result, std::vector<ServerEvent>* events) {
  if (auto* s = std::get_if<netcode::server_result::SendPacket>(&result)) {
    send_datagram(s->packet);
  } else if (auto* p = std::get_if<netcode::server_result::Payload>(&result)) {
    if (!channels_.has_connection(p->client_id)) {
      QLOG(Debug, kTarget, "[net] payload from unknown client {}", p->client_id);
      return;
    }
    (void)channels_.process_packet_from(p->bytes, p->client_id);  // a malformed one disconnects the client
  } else if (auto* c = std::get_if<netcode::server_result::Connected>(&result)) {
    send_datagram(c->response);
    auto names = net::decode_user_data(c->user_data);
    if (!names) {
      if (netcode_.refusal_line_due(c->address, names.error()))
        QLOG(Warn, kTarget, "[net] client {} from {} refused: {}", c->client_id, c->address.to_string(), names.error());
      // The connection layer knows nothing of the failure: free the slot now (the events are dropped).
      handle_events(netcode_.disconnect(c->client_id), nullptr);
      return;
    }
    // Reached only once the user data has decoded, so a refused client never has a channel
    // connection.
    channels_.add_connection(c->client_id);
    if (events) events->push_back(server_event::Connected{c->client_id, names->user, names->room});
  } else if (auto* d = std::get_if<netcode::server_result::Disconnected>(&result)) {
    // Keeps a client refused at connect from being reported as disconnected, since no Connected
    // was reported for it. Its packets go out below all the same.
    if (channels_.is_connected(d->client_id)) {
      channels_.remove_connection(d->client_id);
      if (events) events->push_back(server_event::Disconnected{d->client_id, "disconnected"});
    }
    for (const netcode::Datagram& packet : d->packets) send_datagram(packet);
  }
}

// Drops the message silently when the client is not connected. Otherwise marking the tracker lets
// send_packets see that something waits.
void ServerSession::queue(uint64_t client, uint8_t channel, std::span<const uint8_t> bytes) {
  if (!channels_.is_connected(client)) return;
  channels_.send_message(client, channel, bytes);
  trackers_[client].mark_queued();
}

void ServerSession::send(uint64_t client, std::span<const uint8_t> bytes) { queue(client, 0, bytes); }
void ServerSession::send_unreliable(uint64_t client, std::span<const uint8_t> bytes) { queue(client, 1, bytes); }

void ServerSession::send_and_disconnect(uint64_t client, std::span<const uint8_t> bytes) {
  send(client, bytes);
  bool scheduled = std::any_of(disconnects_.begin(), disconnects_.end(), [&](const auto& e) { return e.first == client; });
  // A repeated call queues its message but keeps the first deadline: calls at 5.0 and 5.2 both end
  // at 5.3. The grace leaves time for send_packets to carry the message out.
  if (!scheduled) disconnects_.emplace_back(client, clock_ + kRefusalGrace);
}

bool ServerSession::refusal_line_due(uint64_t client, std::string_view reason) {
  std::optional<Address> from = netcode_.client_address(client);
  // Without a known address there is nothing to limit by, so the line is written.
  return !from || netcode_.refusal_line_due(*from, reason);
}

void ServerSession::disconnect(uint64_t client) {
  if (channels_.is_connected(client)) channels_.disconnect(client);
}

void ServerSession::disconnect_all() {
  // Goes straight to netcode_, so the disconnect packets are sent here without waiting for another
  // update.
  for (uint64_t id : netcode_.client_ids()) handle_events(netcode_.disconnect(id), nullptr);
}

void ServerSession::send_packets() {
  std::erase_if(trackers_, [&](const auto& t) { return !channels_.is_connected(t.first); });
  for (uint64_t id : channels_.clients_id()) {
    bool force = reliable_backlog(channels_.channel_available_memory(id, 0));
    FlushTracker& tracker = trackers_[id];
    if (!tracker.due(clock_, force)) continue;
    // Reset before the packets are fetched, so a flush that yields none still counts as this
    // client's flush.
    tracker.reset(clock_);
    auto packets = channels_.get_packets_to_send(id);
    if (!packets) continue;
    for (const auto& packet : *packets) {
      auto d = netcode_.generate_payload_packet(id, packet);
      if (!d) {
        QLOG(Warn, kTarget, "[net] packet for client {} dropped: {}", id, d.error());
        // One packet that cannot be generated does not hold back the client's others.
        continue;
      }
      send_datagram(*d);
    }
  }
}

LinkStats ServerSession::link_stats(uint64_t client) const {
  auto info = channels_.network_info(client);
  if (!info) return {};
  return LinkStats{info->rtt, info->packet_loss, info->bytes_sent_per_second, info->bytes_received_per_second};
}

}  // namespace quarlo::net_plugin
