// endpoint.cpp: the command table per role and the role transitions. A command that does not apply
// to the current role is dropped without a word. Every failed host or join goes through `fail`: one
// warn line, Idle, and an offline Session notice carrying the message. No message here ever holds a
// connect token or a key.
#include "endpoint.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "join_names.h"
#include "quarlo/log/log.h"
#include "quarlo/net/protocol.h"
#include "quarlo/net/token.h"
#include "udp_link.h"

namespace quarlo::net_plugin {
namespace {

// Drives one endpoint through its roles: role_ holds a Server, a Client, local play or nothing,
// and commands and updates go to whichever is there. Replacing role_ destroys the old object, so
// host() and join() run leave() first to close it properly. Start picks the role: a running server
// or live client is kept, then comes a pending simulated launch, then the launch options, then
// local play. Declarations sit beside the role and are passed in as it needs them, and what the
// script should hear gathers in notices.
constexpr const char* kTarget = "net";
constexpr double kPollInterval = 0.1;    // seconds: links that cannot wake the host
constexpr double kServerInterval = 2.0;  // seconds: a threaded server's clock and ping passes

// Whole seconds and the nanoseconds left over: 2'500'000'000 gives {2, 500'000'000}.
netcode::Timestamp to_timestamp(uint64_t ns) { return {ns / 1'000'000'000, static_cast<uint32_t>(ns % 1'000'000'000)}; }

std::optional<Address> bind_address(std::string_view bind, uint16_t port) {
  auto a = Address::parse(fmt::format("{}:{}", bind, port));
  if (!a || a->family != Address::Family::V4) return std::nullopt;
  return a;
}

}  // namespace

// Null in every other role, so callers use it as the role test. The pointer is borrowed: it
// dangles once role_ is replaced.
Server* Endpoint::server() {
  auto* s = std::get_if<std::unique_ptr<Server>>(&role_);
  return s ? s->get() : nullptr;
}

Client* Endpoint::client() {
  auto* c = std::get_if<std::unique_ptr<Client>>(&role_);
  return c ? c->get() : nullptr;
}

void Endpoint::handle_command(net::NetCommand command, const StartContext& ctx) {
  namespace c = net::command;
  // A tick's patches come together in a batch; whatever follows them goes out after them.
  if (Server* held = server(); held && !std::holds_alternative<c::Patch>(command)) held->send_tick_patches();
  // Fetched once for the whole command. The branches that may replace role_ (Start, Host, Join,
  // Leave) must not use these pointers afterwards.
  Server* s = server();
  Client* cl = client();
  std::visit(
      [&](auto& m) {
        using T = std::decay_t<decltype(m)>;
        // Only stored; it takes effect at the next Start that finds neither a server nor a live
        // client.
        if constexpr (std::is_same_v<T, c::Launch>) {
          sim_launch_ = std::move(m.launch);
        } else if constexpr (std::is_same_v<T, c::Start>) {
          start(m.build, ctx);
        } else if constexpr (std::is_same_v<T, c::Host>) {
          // A Host command carries no key and no public address, so it hosts unsecure; only the
          // launch options can supply them.
          host(m.port, m.max_peers, std::nullopt, std::nullopt, net::protocol_hash(ctx.game, m.build), ctx);
        } else if constexpr (std::is_same_v<T, c::Join>) {
          join(m.address, m.token, m.room, m.name, net::protocol_hash(ctx.game, m.build), ctx);
        } else if constexpr (std::is_same_v<T, c::Leave>) {
          leave("left");
        } else if constexpr (std::is_same_v<T, c::SchemaDef>) {
          declarations.registry.define_schema(std::move(m.schema));
        } else if constexpr (std::is_same_v<T, c::Replicate>) {
          declare_table(declarations.tables, m.table);
        } else if constexpr (std::is_same_v<T, c::Rpc>) {
          declarations.registry.define_rpc(std::move(m.name), std::move(m.schema), m.rate);
        } else if constexpr (std::is_same_v<T, c::Patch>) {
          if (s) s->patch_from_script(m.table, m.ops, declarations.tables);
          else if (cl) cl->send_patch(m.table, m.ops);
        } else if constexpr (std::is_same_v<T, c::Call>) {
          // A server can call any target the command names. A client reaches only the server, so
          // its calls to other targets are dropped.
          if (s) s->call(m.id, m.name, m.payload, m.target);
          else if (cl && m.target.kind == net::CallTarget::Kind::Server) cl->call(m.id, m.name, m.payload);
        } else if constexpr (std::is_same_v<T, c::Reply>) {
          if (s) s->reply(m.peer, m.id, m.ok, m.value);
        } else if constexpr (std::is_same_v<T, c::Kick>) {
          if (s) s->kick_command(m.peer, m.reason, notices);
        } else if constexpr (std::is_same_v<T, c::ServerClock>) {
          if (s) s->set_clock(m.tick, m.time);
        } else if constexpr (std::is_same_v<T, c::Conditions>) {
          if (s) s->set_link_conditions(m.conditions);
          else if (cl) cl->set_conditions(m.conditions);
        } else if constexpr (std::is_same_v<T, c::PersistData>) {
          if (s) s->persist(m.data);
        } else if constexpr (std::is_same_v<T, c::Input>) {
          if (cl) cl->send_input(m.tick, m.inputs);
        } else if constexpr (std::is_same_v<T, c::Snapshot>) {
          if (s) s->send_snapshots(std::move(m), declarations);
        } else if constexpr (std::is_same_v<T, c::InputSchema>) {
          // Stored whatever the role; the role reads it from the declarations passed to it.
          declarations.input_schema = std::move(m.name);
        } else if constexpr (std::is_same_v<T, c::Event>) {
          if (s) s->event(m.tick, m.name, m.payload, m.target);
        } else if constexpr (std::is_same_v<T, c::SnapshotBandwidth>) {
          // A declared 0 is kept as 0, no limit; the default applies only while nothing was
          // declared.
          declarations.snapshot_bandwidth = m.bytes_per_second;
        }
      },
      command);
}

void Endpoint::start(uint64_t build, const StartContext& ctx) {
  uint64_t protocol = net::protocol_hash(ctx.game, build);
  // A server stays up through a new build: it takes the new protocol hash and announces itself
  // again.
  if (Server* s = server()) {
    s->set_protocol(protocol);
    s->announce(notices);
    return;
  }
  // An ended client does not count as live, so Start falls through and may pick a new role.
  if (Client* c = client(); c && !c->is_ended()) {  // a new version of the game on a live client
    c->request_state(protocol);
    c->announce(notices);
    return;
  }
  if (sim_launch_) {
    net::SimLaunch launch = std::move(*sim_launch_);
    // Moving the value out leaves the optional engaged; without the reset the next Start could
    // launch it again.
    sim_launch_.reset();
    join_sim(launch, protocol, ctx);
    return;
  }
  // The launch options apply to endpoint 0 alone; other endpoints without a simulated launch play
  // locally.
  if (id_ != 0 || !ctx.launch) {
    go_local();
    return;
  }
  if (const auto* h = std::get_if<launch_role::Host>(ctx.launch)) {
    // Set before host() runs, so the options count as taken even when hosting fails.
    launch_taken_ = true;
    host(h->port, h->max_peers, h->key, h->public_addr, protocol, ctx);
  } else if (const auto* j = std::get_if<launch_role::Join>(ctx.launch)) {
    launch_taken_ = true;
    join(j->addr, j->token, j->room, j->name, protocol, ctx);
    if (!j->token.empty() && is_active()) warn_if_token_names_another(j->addr, j->token);  // a refused token said why
  } else {
    go_local();
  }
}

// A join with a connect token goes where the token says; the player's --join address only informs.
void Endpoint::warn_if_token_names_another(const std::string& addr, const std::string& token) const {
  auto parsed = net::parse_connect_token(token);
  if (!parsed) return;  // join() said why
  std::optional<Address> named = resolve_host_port(addr);
  const std::vector<Address>& in_token = parsed->server_addresses;
  // An address that resolves to any one of the token's is fine; one that does not resolve gets the
  // warning too.
  if (named && std::find(in_token.begin(), in_token.end(), *named) != in_token.end()) return;
  std::vector<std::string> texts;
  for (const Address& a : in_token) texts.push_back(a.to_string());
  QLOG(Warn, kTarget, "[net] --join={} is not an address of the connect token, which names {}; joining the token's",
       addr, fmt::join(texts, ", "));
}

Result<std::unique_ptr<Link>> Endpoint::open_link(const Address& at, const StartContext& ctx) {
  // With a waker the link is opened threaded, otherwise polled.
  auto link = ctx.waker ? UdpLink::open_threaded(at, ctx.waker, &datagram_wakes_host) : UdpLink::open_polled(at);
  if (!link) return err(std::move(link.error()));
  // Asked of the link rather than inferred from the waker, since wake_interval() chooses its pace
  // by it.
  threaded_link_ = (*link)->is_threaded();
  return std::unique_ptr<Link>(std::move(*link));
}

void Endpoint::host(uint16_t port, uint32_t max_peers, std::optional<netcode::SecretKey> key,
                    std::optional<Address> public_addr, uint64_t protocol, const StartContext& ctx) {
  // The old role is shut down and destroyed before the new socket is bound, so an old server is
  // out of the way when the same port is hosted again.
  leave("hosting");
  auto at = bind_address(ctx.bind, port);
  if (!at) {
    fail(fmt::format("cannot host on port {}: bind address {} is not an IPv4 address", port, ctx.bind));
    return;
  }
  auto link = open_link(*at, ctx);
  if (!link) {
    fail(fmt::format("cannot host on port {}: {}", port, link.error()));
    return;
  }
  // Both values are read now because the link and the key are moved into the session below, while
  // the log lines still need them.
  Address bound = (*link)->local_addr();
  bool secure = key.has_value();
  auto session = std::make_unique<ServerSession>(std::move(*link), max_peers, std::move(key), public_addr, unix_time());
  auto server = std::make_unique<Server>(std::move(session), std::string(ctx.game), "main", max_peers, protocol);
  // The servers made in join_sim() and serve_port() are not given this local peer.
  server->with_local_peer("host");
  QLOG(Info, kTarget, "[net] hosting on {} ({}, max {} peers)", bound.to_string(), secure ? "secure" : "unsecure",
       max_peers);
  if (!secure && bound.ip[0] != 127)
    QLOG(Warn, kTarget, "[net] hosting unsecure on {}: anyone who reaches the port can join under any name",
         bound.to_string());
  server->announce(notices);
  role_ = std::move(server);
}

void Endpoint::join(const std::string& addr, const std::string& token, const std::string& room,
                    const std::string& name, uint64_t protocol, const StartContext& ctx) {
  leave("joining");
  auto link = open_link(Address::v4(0, 0, 0, 0, 0), ctx);
  if (!link) {
    fail(fmt::format("cannot open a socket: {}", link.error()));
    return;
  }
  netcode::Timestamp now = unix_time();
  // Result needs a value to start with; both branches below overwrite this one or return.
  Result<std::unique_ptr<ClientSession>> session = err(std::string());
  if (!token.empty()) {
    // A token decides the server by itself, so addr and room go unused on this path.
    auto parsed = net::parse_connect_token(token);
    if (!parsed) {
      fail(parsed.error());
      return;
    }
    session = ClientSession::create(std::move(*link), *parsed, now);
  } else {
    auto server = resolve_host_port(addr);
    if (!server) {
      fail(fmt::format("cannot resolve {} (expected host:port)", addr));
      return;
    }
    std::string user = join_user_name(name, id_, now);
    // Checked before the session is created, so a bad name or room fails with its own message.
    auto names = net::check_net_names(user, room);
    if (!names) {
      fail(names.error());
      return;
    }
    // The id is made from the same user name and time that the join itself uses.
    session = ClientSession::create_unsecure(std::move(*link), *server, user, room, make_client_id(id_, user, now), now);
  }
  if (!session) {
    fail(session.error());
    return;
  }
  QLOG(Info, kTarget, "[net] joining {}", (*session)->server_addr().to_string());
  become_client(std::make_unique<Client>(std::move(*session), name, protocol));
}

void Endpoint::join_sim(const net::SimLaunch& launch, uint64_t protocol, const StartContext& ctx) {
  // A memory link has no thread to wake the host, so wake_interval() must poll.
  threaded_link_ = false;
  // Sessions on a simulated network count time on its timeline, so a run repeats whenever it starts.
  if (launch.kind == net::SimLaunch::Kind::Server) {
    // The first server on a network creates it, and its seed holds; later servers find the slot
    // filled and share it, their own seed unused.
    std::shared_ptr<SimNetwork>& network = (*ctx.sim_networks)[launch.network];
    if (!network) network = std::make_shared<SimNetwork>(launch.seed, ctx.clock_ns);
    uint64_t at_ns = network->timeline_ns(ctx.clock_ns);
    netcode::Timestamp now = to_timestamp(at_ns);
    // The link starts at the same instant as the session, in seconds: at_ns of 2'500'000'000 is
    // 2.5 here and {2, 500'000'000} in now.
    auto link = std::make_unique<MemoryLink>(network, sim_address(launch.network, id_), launch.conditions,
                                             static_cast<double>(at_ns) / 1e9);
    auto session = std::make_unique<ServerSession>(std::move(link), launch.max_peers, std::nullopt, std::nullopt, now);
    auto server = std::make_unique<Server>(std::move(session), std::string(ctx.game), "main", launch.max_peers, protocol);
    server->announce(notices);
    role_ = std::move(server);
    return;
  }
  // Looked up without creating, so a client can join only after a server has made the network.
  auto it = ctx.sim_networks->find(launch.network);
  if (it == ctx.sim_networks->end()) {
    fail(fmt::format("no simulated network {}", launch.network));
    return;
  }
  ++sim_joins_;
  uint64_t at_ns = it->second->timeline_ns(ctx.clock_ns);
  netcode::Timestamp now = to_timestamp(at_ns);
  // Each join gets an address of its own: for id 3 the first is 4099, the second 8195. Datagrams
  // still under way to an earlier session therefore do not reach the new one. Servers use the bare
  // id, which stays apart from these while ids are below 4096.
  auto link = std::make_unique<MemoryLink>(it->second, sim_address(launch.network, id_ + 4096 * sim_joins_),
                                           launch.conditions, static_cast<double>(at_ns) / 1e9);
  auto names = net::check_net_names(launch.name, "");
  if (!names) {
    fail(names.error());
    return;
  }
  // Network in the high 32 bits, endpoint id in the low: network 2 and id 5 give 8589934597. It is
  // widened before the shift, which would otherwise lose the network number. Unlike the address,
  // it stays the same when the endpoint joins again.
  uint64_t client_id = uint64_t{launch.network} << 32 | id_;
  auto session = ClientSession::create_unsecure(std::move(link), sim_address(launch.network, launch.server),
                                                launch.name, "", client_id, now);
  if (!session) {
    fail(session.error());
    return;
  }
  become_client(std::make_unique<Client>(std::move(*session), launch.name, protocol));
}

void Endpoint::leave(const std::string& reason) {
  // role_ is Idle before the old role is shut down; the old object lives on in this local until
  // the function returns.
  Role old = std::exchange(role_, Idle{});
  if (auto* s = std::get_if<std::unique_ptr<Server>>(&old)) {
    // What the shutdown would tell the script is dropped; at most the Session notice below is
    // sent.
    Notices discarded;
    (*s)->shutdown(reason, discarded);
  } else if (auto* c = std::get_if<std::unique_ptr<Client>>(&old)) {
    (*c)->disconnect();
  } else {
    // Local play and Idle have no connection to close: the role is simply Idle now, with no
    // notice.
    return;
  }
  // Only the Leave command passes exactly this text. host() and join() pass others, because their
  // own success or failure notice follows and an Offline one in between would mislead.
  if (reason == "left") notices.push_back(net::notice::Session{net::NetRole::Offline, 1, "", ""});
}

// The Session notice goes first, then the one peer, so a script sees a joined peer even when
// playing alone.
void Endpoint::go_local() {
  role_ = Local{};
  notices.push_back(net::notice::Session{net::NetRole::Offline, 1, "", ""});
  notices.push_back(net::notice::PeerJoined{net::PeerInfo{1, "local", "local", ""}});
}

void Endpoint::fail(const std::string& message) {
  QLOG(Warn, kTarget, "[net] {}", message);
  // Nothing is shut down here: host() and join() have already run leave(), and join_sim() is
  // started without a server or live client.
  role_ = Idle{};
  notices.push_back(net::notice::Session{net::NetRole::Offline, 1, "", message});
}

void Endpoint::become_client(std::unique_ptr<Client> client) {
  // Queued before the client takes over, so it comes ahead of any notice the client adds in
  // update().
  notices.push_back(net::notice::Session{net::NetRole::Connecting, 0, "", ""});
  role_ = std::move(client);
}

void Endpoint::serve_port(std::shared_ptr<Port> port, const std::string& room, uint32_t max_peers,
                          const std::string& game) {
  // Runs over a port handed in, not a link opened here. The game's build is not known yet, so the
  // protocol is 0 until Start reaches set_protocol().
  auto server = std::make_unique<Server>(std::move(port), game, room, max_peers, 0);
  server->set_not_ready();
  role_ = std::move(server);
}

void Endpoint::end_batch() {
  // handle_command() sends held patches only when another kind of command follows; a batch that
  // ends in patches needs this call to get them out.
  if (Server* s = server()) s->send_tick_patches();
}

void Endpoint::update(double dt) {
  // The declarations go in afresh at each step, so what a script declares later reaches a role
  // already running.
  if (Server* s = server()) s->update(dt, declarations, notices);
  else if (Client* c = client()) c->update(dt, declarations, notices);
}

bool Endpoint::is_active() const {
  if (std::holds_alternative<std::unique_ptr<Server>>(role_)) return true;
  // An ended client stays in role_ but no longer counts as active, which is also what lets Start
  // replace it.
  if (auto* c = std::get_if<std::unique_ptr<Client>>(&role_)) return !(*c)->is_ended();
  return false;
}

std::optional<double> Endpoint::wake_interval() const {
  if (!is_active()) return std::nullopt;
  // This comes before the role test, since a polled link needs the short interval as server and
  // client alike. A threaded client gets no interval: its link wakes the host when datagrams
  // arrive.
  if (!threaded_link_) return kPollInterval;
  if (std::holds_alternative<std::unique_ptr<Server>>(role_)) return kServerInterval;
  return std::nullopt;
}

}  // namespace quarlo::net_plugin
