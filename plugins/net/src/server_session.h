// server_session.h: the server's side of the connection layer, driven over a Link.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "flush.h"
#include "link.h"
#include "port.h"
#include "quarlo/netcode/server.h"

namespace quarlo::net_plugin {

// What a transport reports to the server.
namespace server_event {
struct Connected { uint64_t client = 0; std::string user, room; };
struct Payload { uint64_t client = 0; std::vector<uint8_t> bytes; };
struct Disconnected { uint64_t client = 0; std::string reason; };
}  // namespace server_event
using ServerEvent = std::variant<server_event::Connected, server_event::Payload, server_event::Disconnected>;

// One address when a public one is given; else the bound one, plus 127.0.0.1 when bound to any.
std::vector<Address> server_public_addresses(const std::optional<Address>& public_addr, const Address& local);

inline constexpr double kRefusalGrace = 0.3;  // seconds between a refusal and the disconnect

class ServerSession {
 public:
  // `now` is unix time for UDP and the plugin clock for the simulated network.
  ServerSession(std::unique_ptr<Link> link, uint32_t max_clients, std::optional<netcode::SecretKey> key,
                std::optional<Address> public_addr, netcode::Timestamp now);

  // One step of `frame_dt` seconds, or more where the link keeps to the wall clock (Link::session_step);
  // returns the step taken.
  double update(double frame_dt, std::vector<ServerEvent>& events);
  void send(uint64_t client, std::span<const uint8_t> bytes);
  void send_unreliable(uint64_t client, std::span<const uint8_t> bytes);
  void send_and_disconnect(uint64_t client, std::span<const uint8_t> bytes);
  void disconnect(uint64_t client);
  void disconnect_all();
  void send_packets();
  // Whether a line about refusing this client is to be written now (see netcode::Server).
  bool refusal_line_due(uint64_t client, std::string_view reason);
  LinkStats link_stats(uint64_t client) const;
  // Bytes of unreliable messages that still go out in the client's next flush: what one flush hands out,
  // less what waits in the channel ahead of them. Past it messages wait for later flushes (and a tick's
  // parts no longer arrive together), or are dropped once the channel is full.
  uint64_t unreliable_room(uint64_t client) const;
  void set_conditions(const net::LinkConditions& c) { link_->set_conditions(c); }
  ReceiveQueueStats receive_queue() const { return link_->receive_queue(); }

  Address local_addr() const { return link_->local_addr(); }
  uint64_t bytes_sent() const { return bytes_sent_; }
  const netcode::Server& netcode_server() const { return netcode_; }

 private:
  void handle_events(netcode::ServerResult result, std::vector<ServerEvent>* events);
  void send_datagram(const netcode::Datagram& d);
  void queue(uint64_t client, uint8_t channel, std::span<const uint8_t> bytes);

  netcode::Server netcode_;
  netcode::ChannelServer channels_;
  std::vector<Received> datagrams_;                      // scratch of one update
  std::vector<std::pair<uint64_t, double>> disconnects_;  // client, session-clock deadline
  double clock_ = 0;                                     // seconds since creation
  std::unique_ptr<Link> link_;
  std::map<uint64_t, FlushTracker> trackers_;
  uint64_t bytes_sent_ = 0;
};

}  // namespace quarlo::net_plugin
