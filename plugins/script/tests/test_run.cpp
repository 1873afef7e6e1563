// test_run.cpp: the driven test-mode run of the test-mode tests.
#include "test_run.h"

#include <lua.hpp>

#include "lua_eval.h"
#include "plugin_state.h"
#include "quarlo/net_plugin/net_plugin.h"
#include "quarlo/script/config.h"
#include "quarlo/script/script_plugin.h"

namespace quarlo::script::testing {
namespace {

// Drives the script plugin through its own hook table on a bus made for the run, and steps the
// network plugin around it when asked. The constructor takes the plugins as far as on_load;
// frame() and run() then advance them until the shared runner reports done. Each frame moves the
// Lua trace into trace_, while test outcomes stay in the runner for results_text().
constexpr float kHostDt = 1.0f / 60.0f;  // what the test driver's host moves its clock by each frame

}  // namespace

TestRun::TestRun(const std::map<std::string, std::string>& files, const std::string& entry, bool with_save_root,
                 bool with_net) {
  if (with_net) {
    net_plugin::set_launch(net_plugin::LaunchRequest{"test", "0.0.0.0", {}});
    net_plugin::net_plugin_api(net_api_);
    net_ctx_.set_state(net_api_.new_state());
    net_api_.init(net_ctx_);
    net_api_.on_load(net_ctx_);
  }
  for (const auto& [name, text] : files) dir_.write(name, text);
  ScriptConfig config(dir_.root());
  config.entry = entry;
  configure(config);
  if (with_save_root) runner_->save_root = dir_.root() / "saves";
  install_test_runner(runner_);
  script_plugin_desc(api_);
  ctx_.set_state(api_.new_state());
  api_.init(ctx_);
  api_.on_load(ctx_);
}

TestRun::~TestRun() {
  api_.shutdown(ctx_);
  // An empty name means the network plugin was never set up. The dispatch delivers what is still
  // queued on the bus while that plugin is alive.
  if (!net_api_.name.empty()) {
    bus_->dispatch();
    net_api_.shutdown(net_ctx_);
  }
}

bool TestRun::frame() {
  if (runner_->done) return false;
  bus_->dispatch();
  if (!net_api_.name.empty()) net_api_.pre_update(net_ctx_, kHostDt);
  api_.pre_update(ctx_, 0.01f);
  api_.update(ctx_, 0.01f);
  if (!net_api_.name.empty()) net_api_.update(net_ctx_, kHostDt);
  if (ctx_.state<ScriptPlugin>().runtime) {
    // Reading also empties the Lua list, so entries count for one frame only. Frames with "a b",
    // nothing and "c" give "a b | - | c"; an eval error is kept whole.
    std::string r = testing::eval(lua(), "local s = table.concat(trace or {}, ' ') trace = {} return s");
    std::string entries = r.starts_with("ok: ") ? r.substr(4) : r;
    trace_ += (trace_.empty() ? "" : " | ") + (entries.empty() ? "-" : entries);
  }
  return !runner_->done;
}

int TestRun::run(int limit) {
  int frames = 0;
  while (frames < limit && !runner_->done) {
    frame();
    ++frames;
  }
  return frames;
}

std::string TestRun::results_text() const {
  std::string text;
  for (const TestResult& r : runner_->results) {
    if (!text.empty()) text += "\n";
    text += r.name + ": " + (r.outcome ? "FAIL " + *r.outcome : std::string("ok"));
  }
  return text;
}

std::string TestRun::eval(const std::string& code) { return testing::eval(lua(), code); }

ScriptPlugin& TestRun::plugin() { return ctx_.state<ScriptPlugin>(); }

lua_State* TestRun::lua() { return ctx_.state<ScriptPlugin>().runtime->lua(); }

}  // namespace quarlo::script::testing
