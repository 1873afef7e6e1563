// A networked soak through the whole test driver: the netplay example's server and 8 clients at 50 ms
// latency and 5% loss, 60 s of sim time (3,600 frames of 9 game instances) with random left and right
// presses, engine start and joins included, per iteration. Target: under 10 s of wall time (at least
// 6x faster than real time). The soak's worst p99 correction is reported as a counter (px).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "quarlo/log/log.h"
#include "quarlo/test_driver/test_driver.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kMark = "worst p99 correction ";

void BM_NetSoak60s8Clients(benchmark::State& state) {
  fs::path dir = fs::temp_directory_path() / ("quarlo_test_net_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir / "tests");
  fs::copy_file(fs::path(QUARLO_EXAMPLES_DIR) / "netplay" / "main.tl", dir / "main.tl",
                fs::copy_options::overwrite_existing);
  std::ofstream(dir / "quarlo.toml") << "name = \"Netplay\"\nentry = \"main.tl\"\n";
  std::ofstream(dir / "tests" / "soak.lua")
      << "local t = require('quarlo').test\n"
         "t.test('soak', function()\n"
         "  local sim = t.net.clients(8, { latency_ms = 50, loss = 0.05, seed = 7 })\n"
         "  local r = sim:soak(60, { actions = { 'left', 'right' } })\n"
         "  require('quarlo').log.warn('" << kMark << "' .. r.worst.p99_correction)\n"
         "end)\n";
  quarlo::log::set_filter(quarlo::log::Filter::parse("warn"));
  bool passed = true;
  double worst = 0;
  for (auto _ : state) {
    quarlo::log::ScopedCapture capture;
    auto runner = quarlo::test_driver::run_test_file(dir, "tests/soak.lua", 1, dir / "saves", 0);
    passed = passed && quarlo::test_driver::all_passed(*runner);
    for (const std::string& m : capture.messages()) {
      if (auto at = m.find(kMark); at != std::string::npos) worst = std::atof(m.c_str() + at + std::string(kMark).size());
    }
  }
  if (!passed) state.SkipWithError("the benchmark's soak failed");
  state.counters["worst_p99_px"] = worst;
  state.counters["sim_seconds"] = 60;
  fs::remove_all(dir);
}
BENCHMARK(BM_NetSoak60s8Clients)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
