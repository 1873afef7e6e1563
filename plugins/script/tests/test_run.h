// test_run.h: a test file run in test mode by the script plugin's own hooks, one host frame per call,
// with a record of what happened in which host frame.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "game_dir.h"
#include "quarlo/core/events.h"
#include "quarlo/core/plugin.h"
#include "quarlo/log/log.h"
#include "quarlo/script/test_runner.h"

struct lua_State;

namespace quarlo::script {
struct ScriptPlugin;
}

namespace quarlo::script::testing {

// The files are written into a fresh game directory; `entry` is the test file. The Lua global `trace`
// (a list the test file and its games append to) is cut into host frames: trace_text() shows each
// host frame's entries joined by " " ("-" for none), the frames joined by " | ".
class TestRun {
 public:
  // With `with_net` the network plugin runs on the same bus, stepped around the script plugin as the
  // player orders them, so quarlo.test.net reaches its simulated network.
  TestRun(const std::map<std::string, std::string>& files, const std::string& entry, bool with_save_root = true,
          bool with_net = false);
  ~TestRun();

  // One host frame; false once the run is done.
  bool frame();
  // Host frames until done (at most `limit`); the number of frames run.
  int run(int limit = 1000);

  // "name: ok" or "name: FAIL <message>" per result, joined by "\n".
  std::string results_text() const;
  std::string trace_text() const { return trace_; }
  // Runs a snippet in the test file's Lua state ("ok: ..." / "error: ...").
  std::string eval(const std::string& code);

  TestRunner& runner() { return *runner_; }
  ScriptPlugin& plugin();
  const GameDir& dir() const { return dir_; }
  lua_State* lua();
  log::ScopedCapture log;

 private:
  GameDir dir_;
  std::shared_ptr<TestRunner> runner_ = std::make_shared<TestRunner>();
  std::shared_ptr<Bus> bus_ = std::make_shared<Bus>();
  PluginContext ctx_{1, bus_};
  PluginApi api_;
  PluginContext net_ctx_{2, bus_};
  PluginApi net_api_;  // its name is set only with the network plugin
  std::string trace_;
};

}  // namespace quarlo::script::testing
