// channels.h: the channel layer over the connection: one reliable ordered and one unreliable channel
// per peer, messages of up to the channel's memory in slices, acks, resends, and link figures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quarlo/core/result.h"

namespace quarlo::netcode {

// A message longer than this travels in slices, each in a packet of its own; one up to this long goes
// whole in one packet, so losing a packet loses no other message with it.
inline constexpr size_t kSliceBytes = 1024;

enum class ChannelKind : uint8_t { ReliableOrdered, Unreliable };

struct ChannelConfig {
  uint8_t id = 0;
  ChannelKind kind = ChannelKind::ReliableOrdered;
  uint64_t memory_bytes = 1'048'576;  // queued and unacknowledged bytes the sender may hold
  double resend_seconds = 0.2;        // reliable only: an unacknowledged message goes again after this
};

// The same record on both sides. The defaults are the session's configuration.
struct ConnectionConfig {
  uint64_t bytes_per_tick = 60'000;  // the most one get_packets_to_send hands out
  std::vector<ChannelConfig> server_channels = default_channels();  // what the server sends
  std::vector<ChannelConfig> client_channels = default_channels();  // what the client sends

  // Channel 0 reliable ordered (200 ms, 1 MiB), channel 1 unreliable (256 KiB).
  static std::vector<ChannelConfig> default_channels();
};

// The link figures of one connection.
struct NetworkInfo {
  double rtt = 0;                        // seconds, smoothed
  double packet_loss = 0;                // 0..1, smoothed over the packets sent
  double bytes_sent_per_second = 0;      // channel packets, over the last whole second
  double bytes_received_per_second = 0;
};

// The channels of one peer. Channel packets go out inside connection payloads (at most 1200 bytes
// each). A packet that needs a prompt answer (it carries reliable data or a reliable slice) begins
// with 0x00 or 0x02, and no other kind does: the flush pacing of the sessions keys on those bytes.
class Connection {
 public:
  enum class Side : uint8_t { Client, Server };
  Connection(const ConnectionConfig& config, Side side);
  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  void update(double dt);
  // A channel packet from the peer. A malformed one disconnects the connection (the peer is
  // authenticated, so this is a fault of its own) and returns the reason.
  [[nodiscard]] Result<void> process_packet(std::span<const uint8_t> packet);
  // Queues a copy of the message. A reliable message that does not fit the channel's free memory
  // disconnects the connection; an unreliable one that does not fit is dropped.
  void send_message(uint8_t channel, std::span<const uint8_t> message);
  std::optional<std::vector<uint8_t>> receive_message(uint8_t channel);
  // The packets due now: new and resent messages, then acknowledgements; at most bytes_per_tick.
  std::vector<std::vector<uint8_t>> get_packets_to_send();

  bool is_connected() const;
  bool is_connecting() const;
  bool is_disconnected() const;
  void set_connected();                  // the client's transport connected
  void disconnect();                     // locally
  void disconnect_due_to_transport();    // the transport went away
  std::optional<std::string> disconnect_reason() const;
  uint64_t channel_available_memory(uint8_t channel) const;  // free send memory; 0 for an unknown channel
  NetworkInfo network_info() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One Connection per client id on the server.
class ChannelServer {
 public:
  struct ClientDisconnected {
    uint64_t client_id = 0;
    std::string reason;
  };

  explicit ChannelServer(ConnectionConfig config);

  void update(double dt);
  void add_connection(uint64_t client_id);  // connected at once
  // Drops a connection. One the channel layer itself disconnected leaves a ClientDisconnected event.
  void remove_connection(uint64_t client_id);
  bool is_connected(uint64_t client_id) const;
  bool has_connection(uint64_t client_id) const;
  std::vector<uint64_t> clients_id() const;          // connected, ascending
  std::vector<uint64_t> disconnections_id() const;   // disconnected by the channel layer, ascending
  std::optional<ClientDisconnected> get_event();

  // An error for an unknown client, or the connection's own error.
  [[nodiscard]] Result<void> process_packet_from(std::span<const uint8_t> packet, uint64_t client_id);
  void send_message(uint64_t client_id, uint8_t channel, std::span<const uint8_t> message);
  std::optional<std::vector<uint8_t>> receive_message(uint64_t client_id, uint8_t channel);
  [[nodiscard]] Result<std::vector<std::vector<uint8_t>>> get_packets_to_send(uint64_t client_id);
  void disconnect(uint64_t client_id);
  uint64_t channel_available_memory(uint64_t client_id, uint8_t channel) const;
  std::optional<NetworkInfo> network_info(uint64_t client_id) const;

 private:
  ConnectionConfig config_;
  std::map<uint64_t, Connection> connections_;
  std::vector<ClientDisconnected> events_;  // oldest first
};

}  // namespace quarlo::netcode
