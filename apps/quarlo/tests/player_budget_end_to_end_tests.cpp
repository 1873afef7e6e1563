// End to end over real UDP on 127.0.0.1, through a relay of our own that holds every datagram 75 ms
// each way: two installed players, one hosting 501 items that circle (radius 120 px at 120 px/s), far
// more than the default snapshot budget carries at once, and one joined through the relay, whose
// acknowledgements therefore come several snapshots late. The joined player checks that every item it
// draws lies close to the path its host moved it along shortly before.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "player_install.h"
#include "test_files.h"

namespace quarlo::player {
namespace {

using testing::free_udp_port;
using testing::has_message;
using testing::HostedRun;
using testing::Install;
using testing::messages;
using testing::read_file;
using testing::RunResult;

// The joined player watches from the moment it has every item and 20 snapshots: on each frame that
// comes at most 50 ms after the one before while a snapshot came in the last 300 ms (a loaded machine
// stalls a player at times; what follows a stall is not watched), it measures how far each drawn item
// is from the arc its host drew in the last 1.5 s of the host's clock as the joined player estimates
// it. After 200 such frames (or a minute) it reports the farthest and leaves; the host quits when it
// sees the player go.
constexpr std::string_view circling_lua = R"(local quarlo = require("quarlo")
local net = quarlo.net
local units = {}
net.schema("Unit", {id = net.int(0, 1000), x = net.num(-2000, 2000, 0.01), y = net.num(-2000, 2000, 0.01)})
net.replicate("units", units, {key = "id", reliable = false, lerp = true, schema = "Unit"})
local COUNT, SPAN = 501, 90
local function centre(i) return (i % 25) * 40 - 500, (i // 25) * 40 - 400 end
local function place(i, tick)
  local a, cx, cy = tick / 60 + i * 0.37, centre(i)
  return cx + 120 * math.cos(a), cy + 120 * math.sin(a)
end
-- The distance from a drawn item to the arc its host drew in ticks to - SPAN .. to.
local function off_arc(u, to)
  local cx, cy = centre(u.id)
  local back = (to / 60 + u.id * 0.37 - math.atan(u.y - cy, u.x - cx)) % (2 * math.pi)
  if back <= SPAN / 60 then return math.abs(math.sqrt((u.x - cx) ^ 2 + (u.y - cy) ^ 2) - 120) end
  local x1, y1 = place(u.id, to)
  local x0, y0 = place(u.id, to - SPAN)
  return math.sqrt(math.min((u.x - x1) ^ 2 + (u.y - y1) ^ 2, (u.x - x0) ^ 2 + (u.y - y0) ^ 2))
end
local Game = {}
local worst, checks, first_at, last_frame, snapshots, fresh_at, quit_at = 0, 0, nil, nil, 0, nil, nil
function Game.load() net.start() end
function Game.peer_left(p) quit_at = quarlo.time.now() + 0.3 end
function Game.fixed_update(dt)
  if net.role() ~= "host" then return end
  for i = 1, COUNT do
    local u = units[i] or {id = i}
    u.x, u.y = place(i, net.tick())
    units[i] = u
  end
end
function Game.update(dt)
  local now, s = quarlo.time.clock(), net.stats()
  if s.snapshots > snapshots then snapshots, fresh_at = s.snapshots, now end
  if net.role() == "client" and not quit_at and #units == COUNT and snapshots > 20 then
    first_at = first_at or now
    if last_frame and now - last_frame < 0.05 and now - fresh_at < 0.3 then
      local to = net.time() * 60
      for _, u in ipairs(units) do worst = math.max(worst, off_arc(u, to)) end
      checks = checks + 1
    end
    if checks >= 200 or now - first_at > 60 then
      quarlo.log.info(string.format("drawn %d checks, worst %.2f px", checks, worst))
      net.leave()
      quit_at = quarlo.time.now() + 0.3
    end
  end
  last_frame = now
  if quit_at and quarlo.time.now() > quit_at then quarlo.app.quit() end
end
return Game
)";

// Our own relay on 127.0.0.1: what the client sends goes on to the server, what the server sends
// back to the client, each datagram `hold` after it came. Its thread stops when the relay goes, or
// after five minutes whatever happens.
class DelayingRelay {
 public:
  DelayingRelay(uint16_t server_port, std::chrono::milliseconds hold) : hold_(hold) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0) return;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    server_ = addr;
    server_.sin_port = htons(server_port);
    thread_ = std::thread([this] { run(); });
  }
  ~DelayingRelay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  DelayingRelay(const DelayingRelay&) = delete;
  DelayingRelay& operator=(const DelayingRelay&) = delete;

  uint16_t port() const { return port_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Held {
    Clock::time_point due;
    sockaddr_in to;
    std::vector<uint8_t> bytes;
  };

  void run() {
    const Clock::time_point give_up = Clock::now() + std::chrono::minutes(5);
    std::optional<sockaddr_in> client;
    std::deque<Held> held;
    std::vector<uint8_t> buffer(2048);
    while (!stop_ && Clock::now() < give_up) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 2) > 0) {
        for (int i = 0; i < 256; ++i) {  // what has come, a bounded batch at a time
          sockaddr_in from{};
          socklen_t len = sizeof(from);
          ssize_t n = recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
          if (n < 0) break;
          bool from_server = from.sin_port == server_.sin_port && from.sin_addr.s_addr == server_.sin_addr.s_addr;
          if (!from_server) client = from;
          if (from_server && !client) continue;
          held.push_back(Held{Clock::now() + hold_, from_server ? *client : server_,
                              std::vector<uint8_t>(buffer.begin(), buffer.begin() + n)});
        }
      }
      while (!held.empty() && held.front().due <= Clock::now()) {
        const Held& d = held.front();
        sendto(fd_, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&d.to), sizeof(d.to));
        held.pop_front();
      }
    }
  }

  std::chrono::milliseconds hold_;
  int fd_ = -1;
  uint16_t port_ = 0;
  sockaddr_in server_{};
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: it starts once the fields above are made
};

TEST(PlayerBudgetEndToEnd, ItemsOverTheBudgetBehindADelayingRelayAreDrawnWhereTheHostHadThem) {
  Install host, client;
  host.game("name = \"Circles\"\nentry = \"main.lua\"\n", circling_lua);
  client.game("name = \"Circles\"\nentry = \"main.lua\"\n", circling_lua);
  host.env["QUARLO_NET_BIND"] = "127.0.0.1";
  uint16_t port = free_udp_port();
  // Each run ends itself once the client has left; the time limits only stop a run that hangs.
  HostedRun hosting(host, "Circles", {"--headless", "--max-seconds=300", "--host", fmt::format("--port={}", port)});
  ASSERT_TRUE(hosting.listening()) << read_file(host.data("Circles") / "player.log");
  DelayingRelay relay(port, std::chrono::milliseconds(75));
  ASSERT_NE(relay.port(), 0);
  RunResult joined = client.run(
      {"--headless", "--max-seconds=300", fmt::format("--join=127.0.0.1:{}", relay.port()), "--name=bob"});
  RunResult hosted = hosting.result();
  EXPECT_EQ(hosted.exit_code, 0) << hosted.err;
  ASSERT_EQ(joined.exit_code, 0) << joined.err;
  int checks = 0;
  double worst = -1;
  for (const std::string& m : messages(joined.err))
    if (std::sscanf(m.c_str(), "[main.lua] drawn %d checks, worst %lf px", &checks, &worst) == 2) break;
  ASSERT_GE(worst, 0) << joined.err;
  std::printf("over UDP through the relay: %d checks, worst drawn error %.2f px\n", checks, worst);
  EXPECT_GT(checks, 20);
  EXPECT_LT(worst, 10.0);
}

}  // namespace
}  // namespace quarlo::player
