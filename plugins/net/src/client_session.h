// client_session.h: the joining side of the connection layer over a Link, with flush pacing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "flush.h"
#include "link.h"
#include "quarlo/core/result.h"
#include "quarlo/netcode/client.h"

namespace quarlo::net_plugin {

using ClientAuth = std::variant<netcode::ConnectToken, netcode::UnsecureAuth>;

struct SessionStatus {
  enum class Kind : uint8_t { Connecting, Connected, Disconnected };
  Kind kind = Kind::Connecting;
  std::string reason;  // Disconnected
};

class ClientSession {
 public:
  // The connection layer's error text when it refuses the authentication.
  [[nodiscard]] static Result<std::unique_ptr<ClientSession>> create(std::unique_ptr<Link> link, const ClientAuth& auth,
                                                                     netcode::Timestamp now);
  [[nodiscard]] static Result<std::unique_ptr<ClientSession>> create_unsecure(std::unique_ptr<Link> link,
                                                                              const Address& server,
                                                                              std::string_view user,
                                                                              std::string_view room,
                                                                              uint64_t client_id,
                                                                              netcode::Timestamp now);

  // One step of `frame_dt` seconds, or more where the link keeps to the wall clock (Link::session_step).
  void update(double frame_dt, std::vector<std::vector<uint8_t>>& messages);
  void send_packets();
  void send_reliable(std::span<const uint8_t> bytes) { queue(0, bytes); }
  void send_unreliable(std::span<const uint8_t> bytes) { queue(1, bytes); }
  SessionStatus status() const;
  void disconnect();
  const Address& server_addr() const { return server_; }
  netcode::NetworkInfo network_info() const { return channels_.network_info(); }
  void set_conditions(const net::LinkConditions& c) { link_->set_conditions(c); }
  ReceiveQueueStats receive_queue() const { return link_->receive_queue(); }

  uint64_t bytes_received = 0;  // datagrams from the server
  uint64_t bytes_sent = 0;      // datagrams to the server

 private:
  ClientSession(netcode::Client transport, std::unique_ptr<Link> link);
  void queue(uint8_t channel, std::span<const uint8_t> bytes);
  void send_datagram(const netcode::Datagram& d);

  netcode::Connection channels_;
  std::vector<Received> received_;
  netcode::Client transport_;
  double time_ = 0;  // seconds since creation
  FlushTracker flush_;
  Address server_;
  std::unique_ptr<Link> link_;
};

}  // namespace quarlo::net_plugin
