// client_memory_bench.cpp: what a host's replicated state costs a joined player, as the system sees it.
// Two installed players over UDP on 127.0.0.1: one hosts a snapshot table of N items (each {id, name of
// 186 characters, x, y}, every item moving every tick, no bandwidth limit) and one joins. Once the
// joined player shows all N items and then 5 s more, its resident memory (VmRSS, and its peak VmHWM) is
// read from /proc and set against the same player joined to a host of no items. Prints one line per
// count with the state's size as one whole snapshot encodes it and the growth as a multiple of it.
//
//   build/bench/net/client_memory_bench [--player=PATH] [N...]   (default: the built player, 20000 items)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "installed_player.h"
#include "quarlo/net/snapshot.h"
#include "quarlo/testing/udp_port.h"

namespace {

namespace fs = std::filesystem;
using quarlo::bench::InstalledPlayer;
using quarlo::bench::wait_for;
using quarlo::testing::free_udp_port;

constexpr const char* kGame = R"(local quarlo = require("quarlo")
local net = quarlo.net
local COUNT = %COUNT%
items = {}
net.replicate("items", items, {key = "id", reliable = false, lerp = {"x", "y"}})
local Game = {}
local logged = -1
function Game.load() net.start({bandwidth = 0}) end
function Game.fixed_update(dt)
  local role = net.role()
  if role ~= "server" and role ~= "host" then return end
  local t = net.tick()
  for i = 1, COUNT do
    local it = items[i]
    if not it then
      it = {id = i, name = string.rep("n", 180) .. string.format("%06d", i)}
      items[i] = it
    end
    it.x = (i % 200) * 10 + math.cos(t / 60 + i) * 50
    it.y = (i // 200) * 10 + math.sin(t / 60 + i) * 50
  end
end
function Game.update(dt)
  if net.role() ~= "client" then return end
  local now = quarlo.time.now()
  if now - logged > 0.5 then
    logged = now
    quarlo.log.info(string.format("client items %d", #items))
  end
end
return Game
)";

// The state's size as one whole snapshot carries it (no base, no schema).
size_t full_snapshot_bytes(int count) {
  quarlo::net::Table table;
  table.items.reserve(static_cast<size_t>(count));
  for (int i = 1; i <= count; ++i) {
    std::string name = std::string(180, 'n') + fmt::format("{:06d}", i);
    table.items[quarlo::net::ItemKey::of(i)] =
        quarlo::net::ItemFields{{"id", i}, {"name", name}, {"x", 1000.25 + i}, {"y", 500.75 + i}};
  }
  quarlo::net::SnapshotState state{{"items", std::move(table)}};
  return quarlo::net::encode_snapshot(nullptr, state, {}).size();
}

std::string game_of(int count) {
  std::string game = kGame;
  game.replace(game.find("%COUNT%"), 7, std::to_string(count));
  return game;
}

// The joined player's memory 5 s after it first showed all `count` items.
std::optional<std::pair<long, long>> client_memory(const fs::path& root, int count, const fs::path& program) {
  InstalledPlayer host(root, fmt::format("host{}", count), "Mem", game_of(count), program);
  InstalledPlayer client(root, fmt::format("client{}", count), "Mem", game_of(count), program);
  const uint16_t port = free_udp_port();
  host.start({"--headless", "--max-seconds=600", "--host", fmt::format("--port={}", port)});
  if (!wait_for([&] { return host.log().find("[net] hosting on ") != std::string::npos; }, std::chrono::seconds(60))) return {};
  client.start({"--headless", "--max-seconds=600", fmt::format("--join=127.0.0.1:{}", port), "--name=bench"});
  const std::string full = fmt::format("client items {}\n", count);
  if (!wait_for([&] { return client.log().find(full) != std::string::npos; }, std::chrono::seconds(400))) return {};
  std::this_thread::sleep_for(std::chrono::seconds(5));
  return client.memory();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  fs::path program = QUARLO_PLAYER_EXE;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--player=", 0) == 0) program = arg.substr(9);
    else counts.push_back(std::atoi(argv[i]));
  }
  if (counts.empty()) counts.push_back(20000);
  const fs::path root = fs::temp_directory_path() / fmt::format("quarlo-client-memory-{}", getpid());
  auto empty = client_memory(root, 0, program);
  if (!empty) {
    std::fprintf(stderr, "the player with no state did not join\n");
    return 1;
  }
  std::printf("no state: VmRSS %.1f MB, VmHWM %.1f MB\n", empty->first / 1024.0, empty->second / 1024.0);
  for (int count : counts) {
    const double state_mb = static_cast<double>(full_snapshot_bytes(count)) / (1024.0 * 1024.0);
    auto m = client_memory(root, count, program);
    if (!m) {
      std::printf("%d items: the joined player did not show them all in time\n", count);
      continue;
    }
    const double grown = (m->first - empty->first) / 1024.0, peak = (m->second - empty->second) / 1024.0;
    std::printf("%d items (%.2f MB as one whole snapshot): VmRSS %.1f MB (+%.1f MB, %.1fx the state), "
                "VmHWM %.1f MB (+%.1f MB, %.1fx)\n",
                count, state_mb, m->first / 1024.0, grown, grown / state_mb, m->second / 1024.0, peak, peak / state_mb);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
