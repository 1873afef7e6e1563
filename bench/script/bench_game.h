// bench_game.h: a game directory loaded by the script plugin's own hooks, for the script benchmarks;
// frame() runs one dispatch, pre-update and update on an empty frame, as the host does every frame.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarlo/core/events.h"
#include "quarlo/core/plugin.h"
#include "quarlo/log/log.h"
#include "quarlo/render/render_frame.h"
#include "quarlo/script/config.h"
#include "quarlo/script/script_plugin.h"

namespace quarlo::bench {

class BenchGame {
 public:
  using Files = std::vector<std::pair<std::string, std::vector<uint8_t>>>;  // name, bytes; beside main.lua

  explicit BenchGame(const std::string& main_lua, const Files& files = {})
      : dir_(std::filesystem::temp_directory_path() / ("quarlo_script_bench_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "main.lua") << main_lua;
    for (const auto& [name, bytes] : files)
      std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                         static_cast<std::streamsize>(bytes.size()));
    script::ScriptConfig config(dir_);
    config.entry = "main.lua";
    script::configure(config);
    ctx_.set_frame(&frame_);
    script::script_plugin_desc(api_);
    ctx_.set_state(api_.new_state());
    log::set_filter(log::Filter::parse("warn"));
    api_.init(ctx_);
    api_.on_load(ctx_);
  }
  ~BenchGame() {
    api_.shutdown(ctx_);
    std::filesystem::remove_all(dir_);
  }
  PluginContext& context() { return ctx_; }
  void frame() {
    frame_.reset();
    bus_->dispatch();
    api_.pre_update(ctx_, 1.0f / 60.0f);
    api_.update(ctx_, 1.0f / 60.0f);
  }
  // What the last frame() drew.
  const render::RenderFrame& drawn() const { return frame_; }
  // Queues a message for the next frame's dispatch, as another plugin's answer.
  void publish(std::string_view kind, std::span<const uint8_t> payload) { bus_->publish(kind, payload); }

 private:
  std::filesystem::path dir_;
  std::shared_ptr<Bus> bus_ = std::make_shared<Bus>();
  PluginContext ctx_{1, bus_};
  render::RenderFrame frame_;
  PluginApi api_;
};

}  // namespace quarlo::bench
