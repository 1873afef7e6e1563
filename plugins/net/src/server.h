// server.h: the authority side of one session: admission, peer messages, forwarding, calls, events,
// snapshots, kicks and the periodic clock, ping and statistics passes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "declarations.h"
#include "port.h"
#include "quarlo/net/bus.h"
#include "quarlo/net/ratelimit.h"
#include "server_session.h"
#include "snapshots.h"

namespace quarlo::net_plugin {

using Notices = std::vector<net::NetNotice>;

struct ConnectInfo {
  std::string user, room;
};

struct ServerPeer {
  net::PeerLimiter limiter;
  PeerSnapshots snapshots;
  net::PeerInfo info;
  std::unordered_map<std::string, net::TokenBucket> rpc_buckets;
  uint64_t client = 0;
  double rtt = 0;        // seconds, smoothed from pongs; 0 before the first
  uint32_t refused = 0;  // inputs, patches and calls turned away
  bool state_due = false;     // it asked for the room's state again
  double state_sent_at = 0;  // server clock of the last state it was sent
};

using ServerTransport = std::variant<std::shared_ptr<Port>, std::unique_ptr<ServerSession>>;

// Messages a not-ready server holds for its connected clients; later ones are dropped and counted.
inline constexpr size_t kHeldBound = 4096;

class Server {
 public:
  Server(ServerTransport transport, std::string game, std::string room, uint32_t max_peers, uint64_t protocol);

  void with_local_peer(const std::string& name);
  void set_protocol(uint64_t protocol) {
    protocol_ = protocol;
    ready_ = true;
  }
  void set_not_ready() { ready_ = false; }
  void announce(Notices& notices) const;
  net::NetRole role() const { return local_peer_ ? net::NetRole::Host : net::NetRole::Server; }
  uint32_t local_peer_id() const { return local_peer_ ? local_peer_->id : 0; }
  uint32_t peer_count() const { return static_cast<uint32_t>(peers_.size()) + (local_peer_ ? 1 : 0); }

  void update(double dt, Declarations& decl, Notices& notices);
  void handle_message(uint64_t client, std::span<const uint8_t> bytes, Declarations& decl, Notices& notices);

  // Commands of the script. The patches of one batch (one server tick) are held per peer and go out
  // together when the batch ends or before anything else of it (`send_tick_patches`), so a client can
  // apply them in one frame.
  void patch_from_script(const std::string& table, const std::vector<net::PatchOp>& ops, DeclaredTables& tables);
  void send_tick_patches();
  void call(uint32_t id, const std::string& name, const net::NetValue& payload, const net::CallTarget& target);
  void reply(uint32_t peer, uint32_t id, bool ok, const net::NetValue& value);
  void kick_command(uint32_t peer, const std::string& reason, Notices& notices);
  void set_clock(uint64_t tick, double time) {
    tick_ = tick;
    time_ = time;
  }
  void set_link_conditions(const net::LinkConditions& c);
  void persist(const net::NetValue& data);
  void send_snapshots(net::command::Snapshot snapshot, const Declarations& decl);
  void event(uint64_t tick, const std::string& name, const net::NetValue& payload, const net::CallTarget& target);
  void shutdown(const std::string& reason, Notices& notices);

  const std::map<uint32_t, ServerPeer>& peers() const { return peers_; }
  uint64_t held_dropped() const { return held_dropped_; }
  ServerSession* session();

 private:
  void admit(uint64_t client, const ConnectInfo& info, uint64_t protocol, const std::string& name,
             const DeclaredTables& tables, Notices& notices);
  // What a joining client is sent: its Welcome, the peers (itself last), every table it may see (each
  // emptied first with `reset`) as one tick.
  void send_room_state(uint64_t client, const net::PeerInfo& self, const DeclaredTables& tables, bool reset);
  void handle_peer_patch(uint32_t p, const net::Patch& patch, Declarations& decl, Notices& notices);
  void handle_patch(const std::string& table, const std::vector<net::PatchOp>& ops, DeclaredTables& tables,
                    std::optional<uint32_t> from);
  void handle_call(uint32_t p, uint32_t id, const std::string& name, const net::NetValue& payload,
                   const RpcRegistry& registry, Notices& notices);
  void kick(uint32_t p, const std::string& reason, Notices& notices);
  void peer_left(uint32_t p, const std::string& reason, Notices& notices);
  std::vector<uint32_t> recipients(const net::CallTarget& target) const;

  void send(uint64_t client, const net::WireMessage& message);
  // `patches` as one tick's: each but the last says more follow.
  void send_patch_group(uint64_t client, std::vector<net::Patch> patches);
  uint64_t send_unreliable(uint64_t client, const net::WireMessage& message);
  void refuse(uint64_t client, const std::string& reason);
  void flush();
  LinkStats link_stats(uint64_t client) const;
  uint64_t link_room(uint64_t client) const;  // bytes of unreliable messages the client's link can hold now


  ServerTransport transport_;
  std::string game_;
  std::string room_;
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> held_;  // bounded by kHeldBound
  uint64_t held_dropped_ = 0;
  std::optional<net::PeerInfo> local_peer_;  // always id 1
  std::unordered_map<uint64_t, uint32_t> clients_;
  std::unordered_map<uint64_t, ConnectInfo> pending_;
  uint64_t protocol_ = 0;  // 0 admits any Hello
  std::map<uint32_t, ServerPeer> peers_;
  // Every snapshot table as the commands built it up, whole, in name order, with the hidden keys of the
  // last command that carried it; and by name, the peers those were worked out for.
  std::vector<net::TableSnapshot> snapshot_tables_;
  std::map<std::string, std::set<uint32_t>, std::less<>> snapshot_peers_;
  // Per table of snapshot_tables_, the value of version_ when a command last changed its items.
  std::vector<uint64_t> snapshot_versions_;
  uint64_t version_ = 0;
  std::map<uint64_t, std::vector<net::Patch>> tick_patches_;    // by client: the script's batch so far
  uint64_t tick_ = 0;
  double time_ = 0;
  double clock_ = 0;  // seconds, the sum of the update steps
  double last_stats_ = 0, last_clock_ = 0;
  uint32_t max_peers_ = 1;
  uint32_t next_peer_id_ = 1;
  bool ready_ = true;
};

}  // namespace quarlo::net_plugin
