// net_session.h: the script's side of a network session (NetSession), its client prediction state, and
// the single-thread cell through which the quarlo.net functions and the plugin share it.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "errors.h"
#include "quarlo/net/bus.h"
#include "quarlo/net/clock.h"
#include "quarlo/net/input.h"
#include "quarlo/net/schema.h"
#include "quarlo/net/snapshot.h"
#include "quarlo/net/snapshot_changes.h"
#include "quarlo/net/table.h"

struct lua_State;

namespace quarlo::script {

// Which fields of a snapshot table clients interpolate.
struct LerpRule {
  enum class Kind : uint8_t { Off, AllNumeric, Fields };
  Kind kind = Kind::Off;
  std::vector<std::string> fields;  // Fields: in the order given, repeats kept
};

// Which peers see which items of a table.
struct Visibility {
  enum class Kind : uint8_t { Everyone, Owner, Circle, Function };
  Kind kind = Kind::Everyone;
  std::string x, y;  // Circle: the position fields
  int function_ref = 0;  // Function: registry reference of fn(peer, key, entry); 0 otherwise
};

// One item of a dirty table as last read: it keeps its Lua table alive (a registry reference) until
// a read no longer finds it, so the table's address stays its identity.
struct CachedItem {
  int table_ref = 0;       // registry reference of the item's table
  net::ItemKey key;
  net::ItemFields fields;  // as last read, after the reader's rewrite
};

// What a read visiting every item looks at for each cached item, kept apart from the item itself.
struct DirtySlot {
  const void* id = nullptr;  // the item table's address; null: a free slot
  uint32_t seen = 0;         // the read that last found it
  bool touched = false;      // marked for the read under way
};

// The touch marks and item cache of a table declared dirty = true; identities are the item tables'
// addresses. The cache is kept by list position as well as by identity, so a read passes an item that
// stayed in place with one comparison and converts only what was touched, new or probed.
struct DirtyState {
  std::unordered_set<const void*> marked;
  bool all_marked = false;     // every item counts as touched
  size_t items_last_read = 0;  // items the last send read; bounds the marked set
  std::vector<DirtySlot> slots;     // by slot; free slots are reused
  std::vector<CachedItem> cached;   // by slot
  std::vector<uint32_t> free_slots;
  std::unordered_map<const void*, uint32_t> slot_of;  // by identity
  std::vector<uint32_t> order;      // the slot at each list position as last read
  std::vector<std::pair<net::ItemKey, net::ItemFields>> repeats;  // tables the last read found twice (not cached)
  uint32_t reads = 0;          // reads so far (wrapping)
  uint64_t cursor = 0;         // where the next read's two probes start
  bool warned = false;         // the forgotten-touch warning was logged
  bool sent_is_read = false;   // the table's `sent` holds the last read's items: a diff compares only what changed
};

// One table bound by quarlo.net.replicate.
// (A field added here that is no held items belongs in the snapshot capture's rules_of too.)
struct ReplicatedTable {
  std::string key;     // identity field of list items; empty: the table is one record
  std::string owner;   // field holding an item's owner peer id; empty: none
  std::string schema;  // a net.schema name; empty: none
  LerpRule lerp;
  Visibility visible;
  DirtyState dirty_state;
  int table_ref = 0;   // registry reference of the game's own table (not a copy)
  net::Table sent;     // the items as last sent or received
  // A snapshot table's items as the last snapshot command carried them (in their travelling form), which
  // the next command's changes are taken against; none: the next carries the table whole.
  std::optional<net::Table> captured;
  double smooth = 0.1;      // seconds a prediction correction blends out over; 0: jump
  double snap = std::numeric_limits<double>::infinity();  // a lerp field moving farther than this between two snapshots jumps
  bool authority_owner = false;  // owners write their own items
  bool snapshot = false;         // travels in snapshots rather than reliable patches
  bool predict = false;          // this client's own items are predicted
  bool dirty = false;            // only touched items are re-read
  bool resend = false;           // its first diff as the authority resets the peers' copies and sends it whole

  // The declaration the replicate command and the build hash carry.
  net::TableDecl decl(const std::string& name) const;
};

// A registered remote procedure.
struct RpcHandler {
  int handler_ref = 0;  // registry reference of fn(from, payload)
  std::string schema;   // the payload's schema; empty: none, and clients may not call it
};

// The link figures of one peer as the network plugin last reported them; absent reads as zeros.
struct PeerLink {
  double rtt = 0;           // seconds
  double loss = 0;          // 0..1
  double down_bps = 0;      // bytes a second received
  double up_bps = 0;        // bytes a second sent
  double snapshot_bps = 0;  // snapshot bytes a second
  uint32_t rpc_dropped = 0; // messages refused
};

struct ClockStamp {
  uint64_t server_tick = 0;
  double server_time = 0;  // seconds
  double local_time = 0;   // game seconds at which it arrived
};

// One received snapshot as the client keeps it: every item in the newest state received of it.
struct ClientSnapshot {
  uint64_t tick = 0;
  double time = 0;  // server seconds
  std::map<std::string, net::Table> tables;
  // Per table that holds items in states older than `tick` (the server left them out): each item's
  // state tick, in the items' order.
  std::map<std::string, std::vector<uint64_t>> ticks;
  // The tick of the state of the item at `index` of `table`'s items.
  uint64_t tick_of(const std::string& table, size_t index) const;
  net::StateBytes bytes;  // set by add_snapshot: all of it, and what it does not share with the one before
};

// A one-shot event waiting for the tick at which the client shows it.
struct PendingEvent {
  uint64_t tick = 0;
  std::string name;
  net::NetValue payload;
};

constexpr size_t kInterpolationSnapshots = 32;  // snapshots the interpolation buffer holds
constexpr size_t kPendingEvents = 256;          // events a client keeps waiting
constexpr uint64_t kHistoryTicks = 120;         // ticks of input and predicted history kept

// The prediction side of a client, built fresh whenever the role becomes client.
struct ClientState {
  net::ClockSync clock;
  std::vector<ClientSnapshot> received;  // since the last client step, in arrival order
  net::TickedTables received_state;      // the state of the last snapshot notice, which the next changes
  std::vector<ClientSnapshot> buffer;    // interpolation buffer: tick order, distinct ticks, at most 32
  std::vector<double> corrections;       // per reconciled snapshot: visible correction in logical px, 0 none
  std::deque<PendingEvent> events;       // oldest first, at most 256
  uint64_t events_dropped = 0;
  double step = 0;                       // seconds of one fixed step, written by each client step
  uint64_t last_reconciled = 0;          // tick
  std::map<uint64_t, net::NetValue> input_history;                       // inputs sent, by tick
  std::map<uint64_t, std::map<std::string, net::Table>> predicted_history;  // own predicted items after each tick
  std::map<std::pair<std::string, net::ItemKey>, net::ItemFields> correction_offsets;  // blending out (smooth)
  uint64_t snapshots_received = 0;
  uint64_t snapshot_bytes = 0;
  int64_t lead = 0;                      // ticks, as the last snapshot reported
  uint64_t clock_snaps = 0;
  uint64_t table_writes = 0;             // presentation writes into the game's tables
  uint64_t jumps = 0;
  double max_jump = 0;                   // px
  // Other peers' items as presented last frame, by table, reduced to their lerp fields.
  std::map<std::string, std::map<net::ItemKey, net::ItemFields>> shown_items;
  bool tick_seeded = false;              // the predicted tick was set from the clock estimate once

  explicit ClientState(double step_length = 0) : clock(step_length), step(step_length) {}

  // Inserts in tick order, sharing the items unchanged since the snapshot before it; a tick already
  // buffered drops the new one; the oldest go past 32, or while the buffer holds more than
  // net::kKeptStateCopies copies of the newest snapshot's state (the newest two always stay).
  void add_snapshot(ClientSnapshot snapshot);
  // Drops input and predicted history older than tick - 120.
  void forget_history_before(uint64_t tick);
  void clear_histories();
  // The smallest tick gap between buffered neighbours, at least 1; 3 with fewer than two snapshots.
  double snapshot_interval_ticks() const;
  struct CorrectionStats {
    double max = 0, p99 = 0;
  };
  CorrectionStats correction_stats() const;
};

// What a session that a reload made beside a running one does about it, until the new version goes on.
enum class Resume : uint8_t {
  None,     // nothing to go on with: each start, host and join does what it asks
  Serving,  // the old version hosted or served: the new version's start goes on with it, and so does a
            // host asking what `request` holds
  Joined,   // the old version joined (or was joining): the same with a join
  Started,  // a start went out for it: a host or join asking the same opens nothing more
};

// NetSession: one per Lua state that installs quarlo.net. The quarlo.net functions change it and queue
// commands; the bus pump sends the outbox and the inbound dispatch applies notices (the next issue's).
struct NetSession {
  uint32_t endpoint = 0;           // the script instance in its net.out / net.in batch headers
  net::NetRole role = net::NetRole::Offline;
  uint32_t me = 1;                 // 1 offline and hosting, 0 on a dedicated server, assigned on a client
  bool joining = false;            // asked to join a server
  std::string room;
  std::string status_text;         // the text of the last session-state notice
  uint64_t tick = 0;               // fixed steps simulated; on a client the tick predicted
  double send_hz = 20;             // snapshots a second the server sends (1..120)
  double delay = 2;                // interpolation delay in snapshot intervals (0..10)
  bool replaying = false;          // inside a Game.predict replay
  ClockStamp clock_stamp;
  double last_clock_send = 0;      // game seconds of the last server-clock command
  net::SchemaSet schemas;
  std::map<std::string, ReplicatedTable, std::less<>> tables;  // by name
  std::map<std::string, RpcHandler, std::less<>> rpcs;         // by name
  std::vector<net::NetCommand> outbox;            // in push order; emptied by each net.out
  std::vector<ScriptError> callback_errors;       // a harness peer's callback errors during dispatch
  uint32_t next_call_id = 1;                      // never 0
  std::map<uint32_t, int> pending_replies;        // call id to registry reference of the reply function
  std::optional<net::NetValue> input;             // this peer's input for its next tick
  std::map<uint32_t, net::PeerInfo> peers;
  std::map<uint32_t, PeerLink> link_stats;        // a client's link to the server under 0
  std::map<uint32_t, net::InputBuffer> peer_inputs;
  std::map<uint32_t, net::NetValue> tick_inputs;  // inputs of the tick being simulated
  std::map<uint32_t, net::Circle> interest;
  std::map<std::pair<std::string, uint32_t>, std::vector<net::ItemKey>> snapshot_peers;  // visible keys kept, in order
  uint64_t snapshots_built = 0;
  double snapshot_seconds = 0;                    // monotonic time spent building them
  std::set<std::string, std::less<>> logged_errors;  // table errors logged once each
  ClientState client;
  // Made in place of another session of this endpoint (a reload, a test's next load): the network
  // plugin and the peers may still hold that one's tables, so each table declared here is resent.
  bool replaced = false;
  // The host or join the game last asked for, its build left 0; none after a leave. A reload goes on with
  // the session it opened when the new version asks the same.
  std::optional<net::NetCommand> request;
  Resume resume = Resume::None;
  std::string input_schema;       // the schema quarlo.net.input checks against (start's `input`); empty: none
  bool local_peer_heard = false;  // Game.peer_joined heard of this process's own player, offline or hosting
};

bool runs_authority_step(const NetSession& session);
// Makes `fresh`, the session a reload builds, go on from `old`: it keeps the ticks counted, resends its
// tables, and a session that `old` hosted, served or joined waits for the new version to go on with it.
void continue_session(const NetSession& old, NetSession& fresh);
// Goes on with the session a reload waits on: connecting, and a start command, as quarlo.net.start
// queues it. Nothing when the session waits on none (the new version's Game.load went on already).
void go_on_with_session(NetSession& session);
void push_net_command(NetSession& session, net::NetCommand command);
// The build hash of what is declared now: schemas, "table:{}" and "rpc:{}" names, each table's binding.
uint64_t declarations_hash(const NetSession& session);
// The peer record of `id`, or a stand-in: the session's room, user and name "server" for 0, else empty.
net::PeerInfo caller_peer(const NetSession& session, uint32_t id);
// The table predicts its items and this item's owner field (an integer, or a whole float below 9e15 in
// size) holds `peer`: one of this client's own predicted items.
bool is_predicted_item(const ReplicatedTable& table, const net::ItemFields& item, uint32_t peer);
// A copy of the call id to use for the next client call; advances the counter, skipping 0.
uint32_t take_call_id(NetSession& session);

// The single-thread cell: any number of readers or one writer. A borrow lasts for its guard's scope;
// taking one the other borrows forbid is a programming error (it would mean a borrow was held while
// game code ran and called back in), so it stops the run. Never hold a guard across a call into Lua.
class SessionCell {
 public:
  explicit SessionCell(uint32_t endpoint) { session_.endpoint = endpoint; }
  SessionCell(const SessionCell&) = delete;
  SessionCell& operator=(const SessionCell&) = delete;

  class Read {
   public:
    explicit Read(SessionCell& cell);
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;
    ~Read() { --cell_.readers_; }
    const NetSession& operator*() const { return cell_.session_; }
    const NetSession* operator->() const { return &cell_.session_; }

   private:
    SessionCell& cell_;
  };
  class Write {
   public:
    explicit Write(SessionCell& cell);
    Write(const Write&) = delete;
    Write& operator=(const Write&) = delete;
    ~Write() { cell_.writer_ = false; }
    NetSession& operator*() const { return cell_.session_; }
    NetSession* operator->() const { return &cell_.session_; }

   private:
    SessionCell& cell_;
  };

  Read read() { return Read(*this); }
  Write write() { return Write(*this); }
  bool borrowed() const { return writer_ || readers_ > 0; }

 private:
  NetSession session_;
  int readers_ = 0;
  bool writer_ = false;
};

using NetSessionHandle = std::shared_ptr<SessionCell>;

NetSessionHandle new_net_session(uint32_t endpoint);

// The Lua state's app-data slot for its session: set by the namespace registration (replacing and
// dropping an earlier one); net_state_of gives a clone, or null where quarlo.net was never installed.
void set_net_state(lua_State* L, const NetSessionHandle& handle);
// Pushes a userdata holding a further handle, released by its __gc.
void push_session_handle(lua_State* L, const NetSessionHandle& handle);
NetSessionHandle net_state_of(lua_State* L);

}  // namespace quarlo::script
