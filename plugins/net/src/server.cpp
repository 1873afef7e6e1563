// server.cpp: everything the authority does with peers. Admission runs in a fixed order (build,
// capacity, duplicate user) and sends the whole visible state; later changes travel as patches cut
// per peer. A peer's patch to an owner-authority table is checked against the live state before it
// (and each upserted item against the table's schema, when it has one) and refused whole on any fault.
// Only the flood guard disconnects a peer; every other bad message is dropped and counted.
#include "server.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <utility>

#include "quarlo/core/quoted_name.h"
#include "quarlo/log/log.h"
#include "quarlo/net/input.h"

namespace quarlo::net_plugin {
namespace {

constexpr const char* kTarget = "net";
constexpr double kClockPeriod = 2.0;
constexpr double kStatsPeriod = 1.0;
constexpr double kStatePeriod = 1.0;  // seconds between two resends of the room to one peer

const char* wire_kind_name(const net::WireMessage& m) {
  // Indexed by the variant's alternative number, so the names must stand in the order WireMessage
  // lists its alternatives; a new message kind needs its name at the same position here.
  static constexpr const char* names[] = {"Hello", "Welcome", "Refuse", "PeerJoined", "PeerLeft",
                                          "Patch", "Call",    "Reply",  "Clock",      "Input",
                                          "Ack",   "Snapshot", "Ping",  "Pong",       "Event"};
  return names[m.index()];
}

// The kind and its size; the fields of a message from a peer are not worth a log line's length.
std::string debug_text(const net::WireMessage& m, size_t bytes) {
  return fmt::format("{} ({} bytes)", wire_kind_name(m), bytes);
}

// Checks a peer's inputs, making them what the authority gets. A client lists a tick it had no input
// for as an empty record; under an input schema, which such a record does not satisfy, it stands for
// no input (nil), as the client's own prediction had it, rather than refusing the inputs beside it.
Result<void> validate_peer_inputs(std::vector<net::NetValue>& inputs, const Declarations& decl) {
  // Inputs are rewritten in place, so a failure halfway may leave earlier ones already turned to
  // nil. The caller then uses none of the list.
  for (net::NetValue& input : inputs) {
    auto fits = net::check_input(decl.registry.schemas, decl.input_schema, input);
    if (fits) continue;
    if (decl.input_schema.empty() || !net::is_empty_record(input)) return err(std::move(fits.error()));
    input = net::NetValue();
  }
  return {};
}

}  // namespace

// A limit of 0 becomes 1, because `admit` refuses once `peer_count()` reaches the limit and 0
// would turn everyone away. The local peer counts too: a host with a limit of 4 admits three
// remote peers.
Server::Server(ServerTransport transport, std::string game, std::string room, uint32_t max_peers, uint64_t protocol)
    : transport_(std::move(transport)),
      game_(std::move(game)),
      room_(std::move(room)),
      protocol_(protocol),
      max_peers_(max_peers == 0 ? 1 : max_peers) {}

// Null when the transport is a port. Callers use that both to reach the UDP session and to tell
// which transport they run on.
ServerSession* Server::session() {
  auto* s = std::get_if<std::unique_ptr<ServerSession>>(&transport_);
  return s ? s->get() : nullptr;
}

// Call this before any client is admitted: it restarts the ids at 2, which would collide with ids
// already given out. The name doubles as the user, so a client connecting under the same user is
// refused as a duplicate.
void Server::with_local_peer(const std::string& name) {
  local_peer_ = net::PeerInfo{1, name, name, room_};
  next_peer_id_ = 2;
}

// Rebuilds the session for a listener as notices: the session itself first, then the local peer,
// then the remote ones in id order.
void Server::announce(Notices& notices) const {
  notices.push_back(net::notice::Session{role(), local_peer_id(), room_, ""});
  if (local_peer_) notices.push_back(net::notice::PeerJoined{*local_peer_});
  for (const auto& [id, peer] : peers_) notices.push_back(net::notice::PeerJoined{peer.info});
}

// --- transport primitives ---

void Server::send(uint64_t client, const net::WireMessage& message) {
  std::vector<uint8_t> bytes = net::encode_wire_message(message);
  if (auto* port = std::get_if<std::shared_ptr<Port>>(&transport_))
    (*port)->push(PortSend{PortSend::Kind::Reliable, client, std::move(bytes), {}});
  else
    session()->send(client, bytes);
}

uint64_t Server::send_unreliable(uint64_t client, const net::WireMessage& message) {
  std::vector<uint8_t> bytes = net::encode_wire_message(message);
  // Taken before the port branch moves the bytes away, after which the vector no longer tells its
  // size.
  uint64_t size = bytes.size();
  if (auto* port = std::get_if<std::shared_ptr<Port>>(&transport_))
    (*port)->push(PortSend{PortSend::Kind::Unreliable, client, std::move(bytes), {}});
  else
    session()->send_unreliable(client, bytes);
  return size;
}

// Message and disconnect go to the transport as one request, so the reason travels ahead of the
// close. This touches no server tables; for an admitted peer the caller must also run `peer_left`,
// as `kick` does.
void Server::refuse(uint64_t client, const std::string& reason) {
  std::vector<uint8_t> bytes = net::encode_wire_message(net::wire::Refuse{reason});
  if (auto* port = std::get_if<std::shared_ptr<Port>>(&transport_))
    (*port)->push(PortSend{PortSend::Kind::Final, client, std::move(bytes), {}});
  else
    session()->send_and_disconnect(client, bytes);
}

void Server::flush() {
  // A port gets each message at the push, so only a session has packets waiting to go out.
  if (ServerSession* s = session()) s->send_packets();
}

LinkStats Server::link_stats(uint64_t client) const {
  if (auto* port = std::get_if<std::shared_ptr<Port>>(&transport_)) return (*port)->link_stats(client);
  return std::get<std::unique_ptr<ServerSession>>(transport_)->link_stats(client);
}

uint64_t Server::link_room(uint64_t client) const {
  if (std::holds_alternative<std::shared_ptr<Port>>(transport_)) return UINT64_MAX;  // no channel between
  return std::get<std::unique_ptr<ServerSession>>(transport_)->unreliable_room(client);
}

// --- the step ---

void Server::update(double dt, Declarations& decl, Notices& notices) {
  // Both transports end up in this one list, so the code below handles connects, payloads and
  // disconnects the same way. Persist and restore requests concern no client and go straight to
  // the notices.
  std::vector<ServerEvent> events;
  // The server's clock (its rate limits, periods and pings) moves as its session does: over UDP by the
  // wall clock when frames run longer than the loop's step, so a slow host does not count a client's
  // steady messages as a flood.
  if (auto* port = std::get_if<std::shared_ptr<Port>>(&transport_)) {
    clock_ += dt;
    for (PortEntry& entry : (*port)->take()) {
      if (auto* m = std::get_if<port_entry::Message>(&entry))
        events.push_back(server_event::Payload{m->peer, std::move(m->bytes)});
      else if (auto* c = std::get_if<port_entry::Connected>(&entry))
        events.push_back(server_event::Connected{c->peer, std::move(c->user), std::move(c->room)});
      else if (auto* d = std::get_if<port_entry::Disconnected>(&entry))
        events.push_back(server_event::Disconnected{d->peer, std::move(d->reason)});
      else if (std::holds_alternative<port_entry::PersistRequest>(entry))
        notices.push_back(net::notice::PersistRequest{});
      else if (auto* r = std::get_if<port_entry::Restore>(&entry))
        notices.push_back(net::notice::Restore{std::move(r->data)});
    }
  } else {
    clock_ += session()->update(dt, events);
  }
  if (ready_) {
    // Held messages come before this step's events, which keeps them in arrival order. If a client
    // disconnected during the wait, its `pending_` entry is gone and `handle_message` ignores what
    // it had sent.
    auto held = std::exchange(held_, {});
    for (auto& [client, bytes] : held) handle_message(client, bytes, decl, notices);
  }
  for (ServerEvent& e : events) {
    if (auto* c = std::get_if<server_event::Connected>(&e)) {
      // A connection is not yet a peer: it waits here, with the user and room the transport
      // reported, until its first message is judged by `handle_message`.
      pending_[c->client] = ConnectInfo{c->user, c->room};
    } else if (auto* p = std::get_if<server_event::Payload>(&e)) {
      handle_message(p->client, p->bytes, decl, notices);
    } else if (auto* d = std::get_if<server_event::Disconnected>(&e)) {
      pending_.erase(d->client);
      // A kicked peer has already been taken out of `clients_`, so the disconnect that follows a
      // kick finds nothing here and others are not told twice that it left.
      auto it = clients_.find(d->client);
      if (it != clients_.end()) {
        uint32_t id = it->second;
        clients_.erase(it);
        peer_left(id, d->reason, notices);
      }
    }
  }
  // A peer asks for the room again only after its game restarted; an answer a second at most keeps a
  // peer that asks in a loop from turning the server into a fountain of its own state.
  for (auto& [id, peer] : peers_) {
    // The request stays set until the period is over, so it is delayed, not lost, and several
    // requests in the meantime get one answer. With the last state sent at 10.0, a Hello at 10.3
    // is answered by the first update whose clock reaches 11.0.
    if (!peer.state_due || clock_ - peer.state_sent_at < kStatePeriod) continue;
    peer.state_due = false;
    peer.state_sent_at = clock_;
    send_room_state(peer.client, peer.info, decl.tables, true);
  }
  if (clock_ - last_clock_ >= kClockPeriod) {
    // Set to the current clock rather than moved on by one period, so a long step leads to one
    // late pass, not several in a row to catch up.
    last_clock_ = clock_;
    for (const auto& [id, peer] : peers_) {
      send_unreliable(peer.client, net::wire::Clock{tick_, time_, peer.rtt});
      // The ping carries the server's clock, and the matching pong is measured against the same
      // clock in `handle_message`.
      send_unreliable(peer.client, net::wire::Ping{clock_});
    }
  }
  if (clock_ - last_stats_ >= kStatsPeriod) {
    last_stats_ = clock_;
    for (const auto& [id, peer] : peers_) {
      LinkStats figures = link_stats(peer.client);
      // The transport's own round trip time stands in until the first pong has given one. The last
      // figure adds the messages turned away here to the limiter's violations.
      notices.push_back(net::notice::Stats{id, peer.rtt > 0 ? peer.rtt : figures.rtt, figures.loss, figures.sent_bps,
                                           figures.received_bps, 0, peer.refused + peer.limiter.violations});
    }
  }
  flush();
}

// What a message may do depends on its sender: an admitted peer's is rate checked and dispatched,
// one from a waiting client is held while the server is not ready, and after that its first
// message decides on admission. Messages from other clients are ignored.
void Server::handle_message(uint64_t client, std::span<const uint8_t> bytes, Declarations& decl, Notices& notices) {
  if (auto cit = clients_.find(client); cit != clients_.end()) {
    uint32_t p = cit->second;
    auto pit = peers_.find(p);
    if (pit == peers_.end()) return;
    ServerPeer& peer = pit->second;
    // The limiter sees the size before anything is decoded, so a dropped message costs no
    // decoding.
    net::LimitVerdict verdict = peer.limiter.check(bytes.size(), clock_);
    if (verdict == net::LimitVerdict::Drop) return;
    if (verdict == net::LimitVerdict::Kick) {
      // `kick` erases the peer, which leaves `peer` dangling, so nothing may use it after this
      // call.
      kick(p, "rate", notices);
      return;
    }
    auto decoded = net::decode_wire_message(bytes);
    if (!decoded) {
      QLOG(Debug, kTarget, "[net] peer {}: {}", p, decoded.error().text());
      return;
    }
    net::WireMessage& m = *decoded;
    if (auto* patch = std::get_if<net::wire::PatchMsg>(&m)) {
      handle_peer_patch(p, patch->patch, decl, notices);
    } else if (auto* call = std::get_if<net::wire::Call>(&m)) {
      handle_call(p, call->id, call->name, call->payload, decl.registry, notices);
    } else if (auto* input = std::get_if<net::wire::Input>(&m)) {
      // The acknowledgement counts even when the inputs beside it are refused below: which
      // snapshots arrived does not depend on the inputs fitting their schema.
      peer.snapshots.acknowledge(input->ack, input->ack_parts);
      auto checked = validate_peer_inputs(input->inputs, decl);
      if (checked) {
        // Keeps the newest tick when an older message comes late: with 120 recorded, inputs for
        // tick 118 leave it at 120, though they are still passed on.
        peer.snapshots.latest_input = std::max(peer.snapshots.latest_input, input->tick);
        notices.push_back(net::notice::PeerInputs{p, input->tick, std::move(input->inputs)});
      } else {
        ++peer.refused;
        QLOG(Debug, kTarget, "[net] peer {}: input dropped: {}", p, printable_text(checked.error()));
      }
    } else if (auto* ack = std::get_if<net::wire::Ack>(&m)) {
      peer.snapshots.acknowledge(ack->tick, ack->parts);
    } else if (std::holds_alternative<net::wire::Hello>(m)) {
      peer.state_due = true;  // its game started again: it gets the room as a join does (see update)
    } else if (auto* pong = std::get_if<net::wire::Pong>(&m)) {
      double sample = clock_ - pong->sent;
      // Each sample moves the average a quarter of the way: 0.100 s with a sample of 0.140 s gives
      // 0.110 s. The first sample is taken whole but kept above zero, because an rtt of 0 means
      // that no pong has come yet.
      if (sample >= 0) peer.rtt = peer.rtt > 0 ? peer.rtt + (sample - peer.rtt) * 0.25 : std::max(sample, 0.000001);
    } else {
      QLOG(Debug, kTarget, "[net] peer {} sent {}; ignored", p, debug_text(m, bytes.size()));
    }
    return;
  }
  if (!ready_) {
    if (!pending_.contains(client)) return;
    if (held_.size() >= kHeldBound) {
      // The counter goes up for each dropped message, but only the first one writes a log line.
      if (held_dropped_++ == 0)
        QLOG(Warn, kTarget, "[net] {} messages held before the start; dropping later ones", kHeldBound);
      return;
    }
    // The span only views the caller's buffer, so the bytes must be copied to outlive this call.
    held_.emplace_back(client, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return;
  }
  auto pit = pending_.find(client);
  if (pit == pending_.end()) return;
  ConnectInfo info = std::move(pit->second);
  // The entry goes before the message is even decoded, so a client has one try: anything but a
  // readable Hello is refused, and what it sends afterwards is ignored.
  pending_.erase(pit);
  auto decoded = net::decode_wire_message(bytes);
  if (decoded) {
    if (auto* hello = std::get_if<net::wire::Hello>(&*decoded)) {
      admit(client, info, hello->protocol, hello->name, decl.tables, notices);
      return;
    }
  }
  refuse(client, "expected a hello");
}

void Server::admit(uint64_t client, const ConnectInfo& info, uint64_t protocol, const std::string& name,
                   const DeclaredTables& tables, Notices& notices) {
  if (protocol_ != 0 && protocol != protocol_) {
    // Over a session, `refusal_line_due` decides whether this refusal is logged, which lets it
    // thin out repeated lines. Over a port each one is logged.
    ServerSession* s = session();
    if (!s || s->refusal_line_due(client, "another build"))
      QLOG(Info, kTarget, "[net] {} refused: protocol {:016x}, this build {:016x}", info.user, protocol, protocol_);
    refuse(client, fmt::format("server runs a different build of {}", game_));
    return;
  }
  if (peer_count() >= max_peers_) {
    refuse(client, fmt::format("room {} is full", room_));
    return;
  }
  bool duplicate = local_peer_ && local_peer_->user == info.user;
  for (const auto& [id, peer] : peers_) duplicate = duplicate || peer.info.user == info.user;
  if (duplicate) {
    refuse(client, fmt::format("user {} is already connected", info.user));
    return;
  }
  uint32_t id = next_peer_id_++;
  net::PeerInfo peer_info{id, info.user, name.empty() ? info.user : name, room_};
  // Runs before the newcomer enters `peers_`, so the loop below announces it only to the others.
  // Once it is in the map, later patches are cut for it too and continue from the state sent here.
  send_room_state(client, peer_info, tables, false);
  for (const auto& [pid, peer] : peers_) send(peer.client, net::wire::PeerJoined{peer_info});
  QLOG(Info, kTarget, "[net] peer {} joined (user {}, room {})", id, info.user, room_);
  notices.push_back(net::notice::PeerJoined{peer_info});
  clients_[client] = id;
  ServerPeer& peer = peers_.emplace(id, ServerPeer{net::PeerLimiter(clock_), PeerSnapshots{}, peer_info, {}, client, 0, 0})
                         .first->second;
  // The join counts as a state sent, so a Hello right after it waits out the full period.
  peer.state_sent_at = clock_;
}

void Server::send_room_state(uint64_t client, const net::PeerInfo& self, const DeclaredTables& tables, bool reset) {
  send(client, net::wire::Welcome{self.id, room_, tick_, time_});
  if (local_peer_) send(client, net::wire::PeerJoined{*local_peer_});
  // On a resend the peer is already in `peers_`, so it is skipped here to be announced once, last.
  // On a join it is not there yet.
  for (const auto& [pid, peer] : peers_)
    if (pid != self.id) send(client, net::wire::PeerJoined{peer.info});
  send(client, net::wire::PeerJoined{self});
  std::vector<net::Patch> state;  // the tables arrive as one tick, so no frame sees one without another
  for (const auto& [table_name, table] : tables) {
    auto ops = table.state.collect_items([&, &t = table](const net::ItemKey& key) { return item_visible_to(t, key, self.id); });
    // A restarted game may still hold items the server has since removed; the reset in front
    // clears them before the current ones are put in. A table with no visible items is still sent,
    // which gives the peer its seq.
    if (reset) ops.insert(ops.begin(), net::PatchOp::reset());
    state.push_back(net::Patch{table_name, table.seq, std::move(ops)});
  }
  send_patch_group(client, std::move(state));
}

// Judges each operation against the live table as it stood before the patch, then the resulting
// items against the schema, and only then applies and forwards. A refusal leaves the live table
// untouched and sends the writer a correction.
void Server::handle_peer_patch(uint32_t p, const net::Patch& patch, Declarations& decl, Notices& notices) {
  auto tit = decl.tables.find(patch.table);
  if (tit == decl.tables.end()) return;
  const DeclaredTable& table = tit->second;
  bool accepted = table.owner_authority && !table.owner.empty();
  for (size_t i = 0; accepted && i < patch.ops.size(); ++i) {
    const net::PatchOp& op = patch.ops[i];
    auto existing = table.state.items.find(op.key);
    bool exists = existing != table.state.items.end();
    // An item whose owner field is no peer id yields an empty optional, which equals no peer, so
    // such an item belongs to none of them. Earlier operations of the patch are not seen here:
    // removing an item the same patch creates is refused.
    bool mine = exists && item_owner(table, existing->second) == p;
    switch (op.kind) {
      case net::PatchOp::Kind::Reset:
        // A reset would empty the table of every owner's items, not just the sender's.
        accepted = false;
        break;
      case net::PatchOp::Kind::Upsert: {
        const net::NetValue* owner = nullptr;
        for (const net::NetEntry& f : op.fields)
          if (f.key == table.owner) owner = &f.value;
        bool names_me = owner && owner->as_integer() == static_cast<int64_t>(p);
        // A new item must name its sender as owner; an existing one must already be the sender's
        // and may leave the owner out but not give it away. For peer 3, a new item with owner 3
        // passes, while one with owner 4 or with none is refused.
        accepted = (!exists || mine) && (names_me || (!owner && exists));
        break;
      }
      case net::PatchOp::Kind::Remove:
        accepted = mine;
        break;
    }
  }
  if (accepted && !table.schema.empty()) {
    // Each item as the patch would leave it must still fit the table's schema.
    net::Table after = table.state;
    after.apply(patch.ops);
    for (const net::PatchOp& op : patch.ops) {
      if (op.kind != net::PatchOp::Kind::Upsert) continue;
      auto it = after.items.find(op.key);
      // An item upserted and then removed by the same patch is not in the result, so there is
      // nothing to check.
      if (it == after.items.end()) continue;
      if (!decl.registry.schemas.check(table.schema, net::NetValue(it->second))) {
        accepted = false;
        break;
      }
    }
  }
  if (!accepted) {
    auto pit = peers_.find(p);
    if (pit == peers_.end()) return;
    ++pit->second.refused;
    QLOG(Debug, kTarget, "[net] peer {}: patch to {} refused (not its items)", p, patch.table);
    // The writer already holds what it wrote: put the server's items back in its copy.
    auto undo = undo_refused_patch(table, patch.ops, p);
    if (!undo.empty())
      send(pit->second.client, net::wire::PatchMsg{net::Patch{patch.table, table.seq, std::move(undo)}});
    return;
  }
  handle_patch(patch.table, patch.ops, decl.tables, p);
  notices.push_back(net::notice::Patch{p, patch});
}

void Server::handle_patch(const std::string& table, const std::vector<net::PatchOp>& ops, DeclaredTables& tables,
                          std::optional<uint32_t> from) {
  // Applying hands back the state before the patch, while the table read below already has the new
  // one. The filter needs both to work out what changes for each peer.
  auto applied = apply_table_patch(tables, table, ops);
  if (!applied) {
    QLOG(Warn, kTarget, "[net] patch for undeclared table {} dropped", table);
    return;
  }
  const DeclaredTable& t = tables.find(table)->second;
  for (const auto& [id, peer] : peers_) {
    // The sender already holds its own change. A script's patch has no sender, and an empty
    // optional equals no id, so it is considered for every peer.
    if (from == id) continue;
    auto list = filter_patch_for_peer(t, applied->first, ops, id);
    // A peer that may see none of the changes is sent nothing, so the seq numbers it receives can
    // have gaps.
    if (list.empty()) continue;
    net::Patch patch{table, applied->second, std::move(list)};
    if (from) send(peer.client, net::wire::PatchMsg{std::move(patch)});  // a peer's patch is a tick of its own
    else tick_patches_[peer.client].push_back(std::move(patch));
  }
}

void Server::patch_from_script(const std::string& table, const std::vector<net::PatchOp>& ops, DeclaredTables& tables) {
  handle_patch(table, ops, tables, std::nullopt);
}

void Server::send_tick_patches() {
  if (tick_patches_.empty()) return;
  // The member is emptied by the exchange, so the next batch starts afresh.
  for (auto& [client, patches] : std::exchange(tick_patches_, {})) send_patch_group(client, std::move(patches));
  flush();
}

void Server::send_patch_group(uint64_t client, std::vector<net::Patch> patches) {
  // Three patches go out flagged true, true, false; the last flag tells the client that the tick
  // is complete.
  for (size_t i = 0; i < patches.size(); ++i)
    send(client, net::wire::PatchMsg{std::move(patches[i]), i + 1 < patches.size()});
}

void Server::handle_call(uint32_t p, uint32_t id, const std::string& name, const net::NetValue& payload,
                         const RpcRegistry& registry, Notices& notices) {
  auto pit = peers_.find(p);
  if (pit == peers_.end()) return;
  ServerPeer& peer = pit->second;
  std::string failure;
  auto decl = check_rpc_call(registry, name, payload);
  if (!decl) {
    failure = decl.error();
  } else {
    auto bit = peer.rpc_buckets.find(name);
    // Buckets are per peer and per RPC, and are made only after the name passed the check, so
    // invented names add no entries.
    if (bit == peer.rpc_buckets.end()) bit = peer.rpc_buckets.emplace(name, net::TokenBucket(decl->rate, clock_)).first;
    if (!bit->second.take(1, clock_))
      failure = fmt::format("rpc \"{}\": rate limited ({} calls/s)", name, net::message_number(decl->rate));
  }
  if (failure.empty()) {
    // A call that passes gets no answer here; the reply comes later through `reply` with the same
    // id. A failed one is answered at once below.
    notices.push_back(net::notice::Call{p, id, name, payload});
    return;
  }
  ++peer.refused;
  QLOG(Debug, kTarget, "[net] peer {}: {}", p, printable_text(failure));
  send(peer.client, net::wire::Reply{id, false, net::NetValue(failure)});
}

std::vector<uint32_t> Server::recipients(const net::CallTarget& target) const {
  std::vector<uint32_t> out;
  // The local peer is not in `peers_`, so All means the remote peers. A peer that is not connected
  // gives an empty list, which is why the callers can look up each id with `at`.
  if (target.kind == net::CallTarget::Kind::All) {
    for (const auto& [id, peer] : peers_) out.push_back(id);
  } else if (target.kind == net::CallTarget::Kind::Peer && peers_.contains(target.peer)) {
    out.push_back(target.peer);
  }
  return out;
}

void Server::call(uint32_t id, const std::string& name, const net::NetValue& payload, const net::CallTarget& target) {
  for (uint32_t p : recipients(target)) send(peers_.at(p).client, net::wire::Call{id, name, payload});
  flush();
}

void Server::event(uint64_t tick, const std::string& name, const net::NetValue& payload, const net::CallTarget& target) {
  for (uint32_t p : recipients(target)) (void)send_unreliable(peers_.at(p).client, net::wire::Event{tick, name, payload});
  flush();
}

void Server::reply(uint32_t peer, uint32_t id, bool ok, const net::NetValue& value) {
  auto it = peers_.find(peer);
  if (it == peers_.end()) return;
  send(it->second.client, net::wire::Reply{id, ok, value});
  flush();
}

void Server::kick(uint32_t p, const std::string& reason, Notices& notices) {
  auto it = peers_.find(p);
  if (it == peers_.end()) return;
  // The refusal must go first, since `peer_left` erases the entry that holds the client to send it
  // to.
  refuse(it->second.client, fmt::format("kicked: {}", reason));
  peer_left(p, reason, notices);
}

void Server::kick_command(uint32_t peer, const std::string& reason, Notices& notices) {
  kick(peer, reason, notices);
  flush();
}

void Server::peer_left(uint32_t p, const std::string& reason, Notices& notices) {
  auto it = peers_.find(p);
  if (it == peers_.end()) return;
  // Moved out before the erase because its client and user are still needed. With the entry gone,
  // the loop below tells only those who remain.
  ServerPeer gone = std::move(it->second);
  peers_.erase(it);
  clients_.erase(gone.client);
  QLOG(Info, kTarget, "[net] peer {} left (user {}, {})", p, gone.info.user, reason);
  for (const auto& [id, peer] : peers_) send(peer.client, net::wire::PeerLeft{p, reason});
  notices.push_back(net::notice::PeerLeft{p, reason});
}

void Server::shutdown(const std::string& reason, Notices& notices) {
  // Patches still held for the batch go out first, so peers get the last changes before they are
  // disconnected.
  send_tick_patches();
  // The ids are copied because `kick` erases from `peers_`, which would break a loop running over
  // the map itself.
  std::vector<uint32_t> ids;
  for (const auto& [id, peer] : peers_) ids.push_back(id);
  for (uint32_t id : ids) kick(id, reason, notices);
  if (ServerSession* s = session()) {
    s->send_packets();
    s->disconnect_all();
  }
}

void Server::set_link_conditions(const net::LinkConditions& c) {
  if (ServerSession* s = session()) s->set_conditions(c);
}

void Server::persist(const net::NetValue& data) {
  if (auto* port = std::get_if<std::shared_ptr<Port>>(&transport_)) {
    (*port)->push(PortSend{PortSend::Kind::Persist, 0, {}, data});
    return;
  }
  QLOG(Debug, kTarget, "[net] Game.persist returned data; only quarlo serve keeps it");
}

// Merges the command into the kept tables, drops tables no longer declared as snapshots, hides
// stale tables from newcomers, then builds and sends each peer its parts. `snapshot_tables_` and
// `snapshot_versions_` run in parallel, so every insert or erase must hit both at the same index.
void Server::send_snapshots(net::command::Snapshot snapshot, const Declarations& decl) {
  net::LayoutMap layouts = decl.snapshot_layouts();
  uint32_t bandwidth = decl.bandwidth();
  PredictedTables predicted;
  for (const auto& [name, table] : decl.tables)
    if (table.snapshot && table.predict && !table.owner.empty()) predicted.emplace(name, table.owner);
  std::set<uint32_t> ids;
  for (const auto& [id, peer] : peers_) ids.insert(id);
  // Each table the command carries brings the kept one to this tick: a whole one replaces it, changes
  // are written into it, so every item they do not name keeps its record.
  std::set<std::string, std::less<>> carried;
  for (net::TableSnapshot& t : snapshot.tables) {
    auto at = std::lower_bound(snapshot_tables_.begin(), snapshot_tables_.end(), t.name,
                               [](const net::TableSnapshot& k, const std::string& n) { return k.name < n; });
    // Worked out before the insert, which may invalidate the iterator. With tables a and c kept, b
    // lands at index 1 in both vectors.
    const auto index = at - snapshot_tables_.begin();
    if (at == snapshot_tables_.end() || at->name != t.name) {
      at = snapshot_tables_.insert(at, net::TableSnapshot{});
      at->name = t.name;
      snapshot_versions_.insert(snapshot_versions_.begin() + index, 0);
    }
    // Tested before the moves below empty the command's table. One counter serves all tables, so
    // each change gets a new number; a table sent whole counts as changed even when it is empty.
    if (t.whole || !t.state.items.empty() || !t.removed.empty()) snapshot_versions_[static_cast<size_t>(index)] = ++version_;
    if (t.whole) at->state = std::move(t.state);
    else at->state.write_changes(std::move(t.state), std::move(t.removed));
    at->hidden = std::move(t.hidden);
    at->position = std::move(t.position);
    snapshot_peers_[t.name] = ids;
    carried.insert(t.name);
  }
  // A declared snapshot table the command lacks is one the script could not read this tick: it goes
  // as the last command carried it, so no peer loses its items meanwhile. A peer that joined since
  // sees none of them (their visibility was worked out without it).
  for (size_t i = snapshot_tables_.size(); i-- > 0;) {
    // The loop runs backwards so that an erase does not shift the tables still to be visited.
    const std::string& name = snapshot_tables_[i].name;
    auto declared = decl.tables.find(name);
    if (carried.contains(name) || (declared != decl.tables.end() && declared->second.snapshot)) continue;
    // The name refers into the table erased next, so it has to be used first.
    snapshot_peers_.erase(name);
    snapshot_tables_.erase(snapshot_tables_.begin() + static_cast<ptrdiff_t>(i));
    snapshot_versions_.erase(snapshot_versions_.begin() + static_cast<ptrdiff_t>(i));
  }
  for (net::TableSnapshot& t : snapshot_tables_) {
    if (carried.contains(t.name)) continue;
    std::set<uint32_t>& worked_out = snapshot_peers_[t.name];
    for (uint32_t id : ids) {
      // The insert succeeds only for a peer not yet covered, so each newcomer gets its hidden list
      // once, not every tick. With peers 1 and 2 covered and 5 just joined, only 5 has all the
      // table's keys hidden.
      if (!worked_out.insert(id).second) continue;
      std::vector<net::ItemKey>& hidden = t.hidden.emplace_back(id, std::vector<net::ItemKey>{}).second;
      for (const auto& [key, fields] : t.state.items) hidden.push_back(key);
    }
  }
  for (uint32_t id : ids) {
    auto it = peers_.find(id);
    if (it == peers_.end()) continue;
    std::optional<net::Circle> circle;
    for (const net::PeerCircle& c : snapshot.circles)
      if (c.peer == id) circle = c.circle;
    // The link's room is read once per peer, before any of its parts are sent, so it covers all
    // parts together.
    for (const net::wire::Snapshot& part : build_peer_snapshot(it->second.snapshots, id, snapshot.tick,
                                                               snapshot_tables_, snapshot.time, layouts, bandwidth,
                                                               circle, predicted, link_room(it->second.client),
                                                               snapshot_versions_))
      (void)send_unreliable(it->second.client, part);
  }
  flush();
}

}  // namespace quarlo::net_plugin
