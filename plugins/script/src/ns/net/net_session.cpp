// net_session.cpp: the session record's small operations, its borrow cell and its app-data slot.
//
// The slot is a registry userdata holding one handle and released by its __gc, as the ScriptState's
// is; the quarlo.net functions hold another such userdata in their upvalue, so the session lives as
// long as the Lua state or anyone who asked net_state_of for it.
#include "ns/net/net_session.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <new>
#include <variant>

#include "quarlo/core/check.h"
#include "quarlo/net/protocol.h"

namespace quarlo::script {
namespace {

constexpr const char* kSlotKey = "quarlo.net.session";
constexpr const char* kHandleType = "quarlo.net.handle";

// Resets rather than destroys, so a second call finds an empty handle.
int handle_gc(lua_State* L) {
  if (auto* handle = static_cast<NetSessionHandle*>(lua_touserdata(L, 1))) handle->reset();
  return 0;
}

}  // namespace

net::TableDecl ReplicatedTable::decl(const std::string& name) const {
  net::TableDecl d;
  d.name = name;
  d.key = key;
  d.owner = owner;
  d.owner_visible = visible.kind == Visibility::Kind::Owner && !snapshot;
  d.owner_authority = authority_owner;
  d.snapshot = snapshot;
  d.schema = schema;
  d.predict = predict && snapshot;
  return d;
}

uint64_t ClientSnapshot::tick_of(const std::string& table, size_t index) const {
  auto it = ticks.find(table);
  return it == ticks.end() ? tick : it->second[index];
}

void ClientState::add_snapshot(ClientSnapshot snapshot) {
  auto at = std::lower_bound(buffer.begin(), buffer.end(), snapshot.tick,
                             [](const ClientSnapshot& s, uint64_t tick) { return s.tick < tick; });
  if (at != buffer.end() && at->tick == snapshot.tick) return;
  // The items unchanged since the snapshot before share its copies: the buffer holds one of each.
  const ClientSnapshot* before = at == buffer.begin() ? nullptr : &*(at - 1);
  snapshot.bytes = net::share_unchanged_tables(snapshot.tables, before ? &before->tables : nullptr, snapshot.ticks);
  buffer.insert(at, std::move(snapshot));
  while (buffer.size() > kInterpolationSnapshots) buffer.erase(buffer.begin());
  std::vector<net::StateBytes> bytes;
  bytes.reserve(buffer.size());
  for (const ClientSnapshot& s : buffer) bytes.push_back(s.bytes);
  size_t drop = net::states_to_drop(bytes, 2);
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(drop));
}

void ClientState::forget_history_before(uint64_t tick) {
  uint64_t keep_from = tick < kHistoryTicks ? 0 : tick - kHistoryTicks;
  input_history.erase(input_history.begin(), input_history.lower_bound(keep_from));
  predicted_history.erase(predicted_history.begin(), predicted_history.lower_bound(keep_from));
}

void ClientState::clear_histories() {
  input_history.clear();
  predicted_history.clear();
  correction_offsets.clear();
}

double ClientState::snapshot_interval_ticks() const {
  if (buffer.size() < 2) return 3.0;
  uint64_t smallest = UINT64_MAX;
  for (size_t i = 1; i < buffer.size(); ++i) smallest = std::min(smallest, buffer[i].tick - buffer[i - 1].tick);
  return std::max(1.0, static_cast<double>(smallest));
}

ClientState::CorrectionStats ClientState::correction_stats() const {
  if (corrections.empty()) return {};
  std::vector<double> sorted = corrections;
  std::sort(sorted.begin(), sorted.end());
  size_t n = sorted.size();
  size_t rank = static_cast<size_t>(std::ceil(static_cast<double>(n) * 0.99));
  rank = std::clamp<size_t>(rank, 1, n);
  return {sorted.back(), sorted[rank - 1]};
}

bool runs_authority_step(const NetSession& session) {
  if (net::role_is_authority(session.role)) return true;
  return session.role == net::NetRole::Connecting && !session.joining;
}

void continue_session(const NetSession& old, NetSession& fresh) {
  // The network plugin's endpoint, and the peers of a session it runs, keep what the old version sent
  // and the ticks it counted.
  fresh.replaced = true;
  fresh.tick = old.tick;
  bool serving = old.role == net::NetRole::Host || old.role == net::NetRole::Server;
  bool joined = old.role == net::NetRole::Client || (old.role == net::NetRole::Connecting && old.joining);
  if (!serving && !joined) return;
  fresh.resume = serving ? Resume::Serving : Resume::Joined;
  // Only a request of the running session's kind can have opened it (a later start may have taken the
  // launch's role instead).
  bool fits = old.request && (serving ? std::holds_alternative<net::command::Host>(*old.request)
                                      : std::holds_alternative<net::command::Join>(*old.request));
  if (fits) fresh.request = old.request;
}

void go_on_with_session(NetSession& session) {
  if (session.resume != Resume::Serving && session.resume != Resume::Joined) return;
  session.role = net::NetRole::Connecting;
  session.joining = session.resume == Resume::Joined;
  session.resume = Resume::Started;
  push_net_command(session, net::command::Start{declarations_hash(session)});
}

void push_net_command(NetSession& session, net::NetCommand command) { session.outbox.push_back(std::move(command)); }

uint64_t declarations_hash(const NetSession& session) {
  std::vector<std::string> names;
  std::vector<net::TableDecl> decls;
  names.reserve(session.tables.size() + session.rpcs.size());
  for (const auto& [name, table] : session.tables) {
    names.push_back("table:" + name);
    decls.push_back(table.decl(name));
  }
  for (const auto& [name, rpc] : session.rpcs) names.push_back("rpc:" + name);
  return net::build_hash(session.schemas, names, decls);
}

net::PeerInfo caller_peer(const NetSession& session, uint32_t id) {
  if (auto it = session.peers.find(id); it != session.peers.end()) return it->second;
  net::PeerInfo stand_in;
  stand_in.id = id;
  stand_in.room = session.room;
  if (id == 0) stand_in.user = stand_in.name = "server";
  return stand_in;
}

bool is_predicted_item(const ReplicatedTable& table, const net::ItemFields& item, uint32_t peer) {
  if (!table.predict) return false;
  const net::NetValue* owner = item.find(table.owner);
  if (owner == nullptr) return false;
  std::optional<int64_t> id = owner->as_integer();
  return id && *id == static_cast<int64_t>(peer);
}

uint32_t take_call_id(NetSession& session) {
  uint32_t id = session.next_call_id == 0 ? 1 : session.next_call_id;
  session.next_call_id = id == UINT32_MAX ? 1 : id + 1;
  return id;
}

SessionCell::Read::Read(SessionCell& cell) : cell_(cell) {
  QUARLO_CHECK(!cell.writer_, "the net session is read while it is being written");
  ++cell.readers_;
}

SessionCell::Write::Write(SessionCell& cell) : cell_(cell) {
  QUARLO_CHECK(!cell.writer_ && cell.readers_ == 0, "the net session is written while it is borrowed");
  cell.writer_ = true;
}

NetSessionHandle new_net_session(uint32_t endpoint) { return std::make_shared<SessionCell>(endpoint); }

void push_session_handle(lua_State* L, const NetSessionHandle& handle) {
  void* block = lua_newuserdatauv(L, sizeof(NetSessionHandle), 0);
  new (block) NetSessionHandle(handle);
  if (luaL_newmetatable(L, kHandleType)) {
    lua_pushcfunction(L, handle_gc);
    lua_setfield(L, -2, "__gc");
    protect_metatable(L, -1);
  }
  lua_setmetatable(L, -2);
}

void set_net_state(lua_State* L, const NetSessionHandle& handle) {
  push_session_handle(L, handle);
  lua_setfield(L, LUA_REGISTRYINDEX, kSlotKey);  // the earlier slot, if any, is left to its __gc
}

NetSessionHandle net_state_of(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kSlotKey);
  auto* handle = lua_type(L, -1) == LUA_TUSERDATA ? static_cast<NetSessionHandle*>(lua_touserdata(L, -1)) : nullptr;
  NetSessionHandle out = handle ? *handle : nullptr;
  lua_pop(L, 1);
  return out;
}

}  // namespace quarlo::script
