#include "quarlo/netcode/channels.h"

#include <fmt/format.h>

namespace quarlo::netcode {

ChannelServer::ChannelServer(ConnectionConfig config) : config_(std::move(config)) {}

void ChannelServer::update(double dt) {
  for (auto& [id, c] : connections_) c.update(dt);
}

void ChannelServer::add_connection(uint64_t client_id) {
  connections_.insert_or_assign(client_id, Connection(config_, Connection::Side::Server));
}

void ChannelServer::remove_connection(uint64_t client_id) {
  auto it = connections_.find(client_id);
  if (it == connections_.end()) return;
  if (it->second.is_disconnected()) events_.push_back({client_id, it->second.disconnect_reason().value_or("")});
  connections_.erase(it);
}

bool ChannelServer::is_connected(uint64_t client_id) const {
  auto it = connections_.find(client_id);
  return it != connections_.end() && it->second.is_connected();
}
bool ChannelServer::has_connection(uint64_t client_id) const { return connections_.contains(client_id); }

std::vector<uint64_t> ChannelServer::clients_id() const {
  std::vector<uint64_t> out;
  for (const auto& [id, c] : connections_)
    if (c.is_connected()) out.push_back(id);
  return out;
}

std::vector<uint64_t> ChannelServer::disconnections_id() const {
  std::vector<uint64_t> out;
  for (const auto& [id, c] : connections_)
    if (c.is_disconnected()) out.push_back(id);
  return out;
}

std::optional<ChannelServer::ClientDisconnected> ChannelServer::get_event() {
  if (events_.empty()) return std::nullopt;
  ClientDisconnected out = std::move(events_.front());
  events_.erase(events_.begin());
  return out;
}

Result<void> ChannelServer::process_packet_from(std::span<const uint8_t> packet, uint64_t client_id) {
  auto it = connections_.find(client_id);
  if (it == connections_.end()) return err(fmt::format("unknown client {}", client_id));
  return it->second.process_packet(packet);
}

void ChannelServer::send_message(uint64_t client_id, uint8_t channel, std::span<const uint8_t> message) {
  if (auto it = connections_.find(client_id); it != connections_.end()) it->second.send_message(channel, message);
}

std::optional<std::vector<uint8_t>> ChannelServer::receive_message(uint64_t client_id, uint8_t channel) {
  auto it = connections_.find(client_id);
  if (it == connections_.end()) return std::nullopt;
  return it->second.receive_message(channel);
}

Result<std::vector<std::vector<uint8_t>>> ChannelServer::get_packets_to_send(uint64_t client_id) {
  auto it = connections_.find(client_id);
  if (it == connections_.end()) return err(fmt::format("unknown client {}", client_id));
  return it->second.get_packets_to_send();
}

void ChannelServer::disconnect(uint64_t client_id) {
  if (auto it = connections_.find(client_id); it != connections_.end()) it->second.disconnect();
}

uint64_t ChannelServer::channel_available_memory(uint64_t client_id, uint8_t channel) const {
  auto it = connections_.find(client_id);
  return it == connections_.end() ? 0 : it->second.channel_available_memory(channel);
}

std::optional<NetworkInfo> ChannelServer::network_info(uint64_t client_id) const {
  auto it = connections_.find(client_id);
  if (it == connections_.end()) return std::nullopt;
  return it->second.network_info();
}

}  // namespace quarlo::netcode
