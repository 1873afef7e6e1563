// host_frame_bench.cpp: what an unchanging snapshot state costs a host's frames, as the system sees it.
// Two installed players over UDP on 127.0.0.1: one hosts a snapshot table of COUNT items of SIZE bytes
// ({id, data = SIZE bytes of text}, made at the load and never changed; the default bandwidth) and one
// joins. The host logs its frames every 2 s of its clock; a row is its frames a second over the 10 s
// from the client's join (and its longest frame), beside the same host with no client. A headless host
// sleeps 10 ms after each frame, so a host with nothing to do runs at about 90 frames a second.
//
// The limit row hosts COUNTxSIZE with no bandwidth limit: the seconds from the join until the client
// leaves with the message of its 32 MiB limit (or gives up after 150 s), and the host's frames a second
// meanwhile.
//
// Several --player= programs are measured row by row in turn, so an old and a new build meet the same
// load on the machine.
//
//   build/bench/net/host_frame_bench [--player=PATH]... [--limit=COUNTxSIZE] [COUNTxSIZE...]
//   (default: the built player; rows 100x1 300x16000 3000x1600; limit 2300x16000; --limit=0: none)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "installed_player.h"
#include "quarlo/testing/udp_port.h"

namespace {

namespace fs = std::filesystem;
using quarlo::bench::InstalledPlayer;
using quarlo::bench::wait_for;
using quarlo::testing::free_udp_port;
using Clock = std::chrono::steady_clock;

constexpr const char* kGame = R"(local quarlo = require("quarlo")
local net = quarlo.net
local COUNT, SIZE, BANDWIDTH = %COUNT%, %SIZE%, %BANDWIDTH%
items = {}
net.replicate("items", items, {key = "id", reliable = false})
local Game = {}
local frames, since, last, longest, logged = 0, nil, nil, 0, -1
function Game.load()
  net.start(BANDWIDTH >= 0 and {bandwidth = BANDWIDTH} or {})
  for i = 1, COUNT do items[i] = {id = i, data = string.rep("d", SIZE)} end
end
function Game.update(dt)
  local now = quarlo.time.clock()
  if net.role() == "client" then
    if now - logged > 0.5 then
      logged = now
      quarlo.log.info(string.format("client items %d", #items))
    end
    return
  end
  if last then longest = math.max(longest, now - last) end
  last, since, frames = now, since or now, frames + 1
  if now - since >= 2 then
    quarlo.log.info(string.format("host window %d frames %.4f s longest %.4f s", frames, now - since, longest))
    frames, since, longest = 0, now, 0
  end
end
return Game
)";

struct Row {
  int count = 0;
  int size = 0;
};

std::optional<Row> parse_row(const std::string& text) {
  Row r;
  if (std::sscanf(text.c_str(), "%dx%d", &r.count, &r.size) != 2 || r.count < 0 || r.size < 1) return std::nullopt;
  return r;
}

std::string game_of(const Row& row, int bandwidth) {
  std::string game = kGame;
  auto put = [&](const char* name, int value) {
    size_t at = game.find(name);
    game.replace(at, std::string(name).size(), std::to_string(value));
  };
  put("%COUNT%", row.count);
  put("%SIZE%", row.size);
  put("%BANDWIDTH%", bandwidth);
  return game;
}

// The host's windows after the first `skip` in its log: frames and seconds summed, the longest frame.
struct Frames {
  int windows = 0;
  long frames = 0;
  double seconds = 0, longest = 0;
  double fps() const { return seconds > 0 ? frames / seconds : 0; }
};

Frames windows_after(const std::string& log, int skip) {
  Frames out;
  std::istringstream in(log);
  int seen = 0;
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find("host window ");
    if (at == std::string::npos) continue;
    long frames = 0;
    double seconds = 0, longest = 0;
    if (std::sscanf(line.c_str() + at, "host window %ld frames %lf s longest %lf s", &frames, &seconds, &longest) != 3) continue;
    if (seen++ < skip) continue;
    ++out.windows;
    out.frames += frames;
    out.seconds += seconds;
    out.longest = std::max(out.longest, longest);
  }
  return out;
}

int count_windows(const std::string& log) { return windows_after(log, 0).windows; }

// The host's frames over 5 windows (10 s): from the client's join, or with no client after its first.
std::optional<Frames> host_frames(const fs::path& root, const Row& row, bool with_client, const fs::path& program) {
  const std::string name = fmt::format("{}x{}{}", row.count, row.size, with_client ? "-joined" : "-alone");
  const std::string game = game_of(row, -1);
  InstalledPlayer host(root, "host-" + name, "HostFrames", game, program);
  const uint16_t port = free_udp_port();
  host.start({"--headless", "--max-seconds=120", "--host", fmt::format("--port={}", port)});
  if (!wait_for([&] { return host.log().find("[net] hosting on ") != std::string::npos; }, std::chrono::seconds(60))) return {};
  std::optional<InstalledPlayer> client;
  if (with_client) {
    client.emplace(root, "client-" + name, "HostFrames", game, program);
    client->start({"--headless", "--max-seconds=120", fmt::format("--join=127.0.0.1:{}", port), "--name=bench"});
    if (!wait_for([&] { return host.log().find("[net] peer 2 joined") != std::string::npos; }, std::chrono::seconds(60))) return {};
  } else if (!wait_for([&] { return count_windows(host.log()) >= 1; }, std::chrono::seconds(60))) {
    return {};
  }
  const int skip = count_windows(host.log());
  if (!wait_for([&] { return count_windows(host.log()) >= skip + 5; }, std::chrono::seconds(90))) return {};
  return windows_after(host.log(), skip);
}

struct LimitRun {
  std::optional<double> left_after;  // seconds from the join; none: it did not leave
  std::string last_items;            // the client's last "client items" line
  Frames host;
};

LimitRun limit_run(const fs::path& root, const Row& row, const fs::path& program) {
  const std::string name = fmt::format("{}x{}-limit", row.count, row.size);
  const std::string game = game_of(row, 0);
  InstalledPlayer host(root, "host-" + name, "HostFrames", game, program);
  InstalledPlayer client(root, "client-" + name, "HostFrames", game, program);
  LimitRun out;
  const uint16_t port = free_udp_port();
  host.start({"--headless", "--max-seconds=240", "--host", fmt::format("--port={}", port)});
  if (!wait_for([&] { return host.log().find("[net] hosting on ") != std::string::npos; }, std::chrono::seconds(60))) return out;
  client.start({"--headless", "--max-seconds=240", fmt::format("--join=127.0.0.1:{}", port), "--name=bench"});
  if (!wait_for([&] { return host.log().find("[net] peer 2 joined") != std::string::npos; }, std::chrono::seconds(60))) return out;
  const auto joined = Clock::now();
  const int skip = count_windows(host.log());
  const std::string left = "passed the client's limit of 32 MiB";
  if (wait_for([&] { return client.log().find(left) != std::string::npos; }, std::chrono::seconds(150)))
    out.left_after = std::chrono::duration<double>(Clock::now() - joined).count();
  std::string log = client.log();
  size_t at = log.rfind("client items ");
  if (at != std::string::npos) out.last_items = log.substr(at, log.find('\n', at) - at);
  out.host = windows_after(host.log(), skip);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> programs;
  std::vector<Row> rows;
  std::optional<Row> limit = Row{2300, 16000};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--player=", 0) == 0) {
      programs.push_back(arg.substr(9));
    } else if (arg.rfind("--limit=", 0) == 0) {
      limit = arg == "--limit=0" ? std::nullopt : parse_row(arg.substr(8));
    } else if (auto row = parse_row(arg)) {
      rows.push_back(*row);
    } else {
      std::fprintf(stderr, "not a row COUNTxSIZE: %s\n", argv[i]);
      return 2;
    }
  }
  if (programs.empty()) programs.push_back(QUARLO_PLAYER_EXE);
  if (rows.empty()) rows = {{100, 1}, {300, 16000}, {3000, 1600}};
  const fs::path root = fs::temp_directory_path() / fmt::format("quarlo-host-frames-{}", getpid());
  for (const Row& row : rows) {
    for (const fs::path& program : programs) {
      for (bool with_client : {false, true}) {
        auto f = host_frames(root, row, with_client, program);
        std::string what = fmt::format("{} x {} B, {}", row.count, row.size, with_client ? "one client" : "no client ");
        if (!f) {
          std::printf("%s: %s: the run did not get going\n", program.c_str(), what.c_str());
        } else {
          std::printf("%s: %s: %.1f frames a second, longest frame %.1f ms\n", program.c_str(), what.c_str(), f->fps(),
                      f->longest * 1000);
        }
        std::fflush(stdout);
        std::error_code ec;
        fs::remove_all(root, ec);
      }
    }
  }
  if (limit) {
    for (const fs::path& program : programs) {
      LimitRun r = limit_run(root, *limit, program);
      std::string left = r.left_after ? fmt::format("the client left with its limit message after {:.1f} s", *r.left_after)
                                      : std::string("the client did not leave with its limit message within 150 s");
      std::printf("%s: %d x %d B, no bandwidth limit: %s (%s); host %.1f frames a second, longest frame %.1f ms\n",
                  program.c_str(), limit->count, limit->size, left.c_str(), r.last_items.c_str(), r.host.fps(),
                  r.host.longest * 1000);
      std::fflush(stdout);
      std::error_code ec;
      fs::remove_all(root, ec);
    }
  }
  return 0;
}
