// assets_harness.h: the assets plugin driven as the host drives it, over a fresh temporary game folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "quarlo/assets/assets_plugin.h"
#include "quarlo/assets/assets_state.h"
#include "quarlo/core/asset_codec.h"
#include "quarlo/core/events.h"
#include "quarlo/core/plugin.h"
#include "quarlo/testing/temp_dir.h"

namespace quarlo::assets::testing {

inline std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
inline std::string text_of(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

inline void put_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A modification time `offset` seconds after a fixed moment: tests set times, never wait for them.
inline void set_time(const std::filesystem::path& path, int offset) {
  using namespace std::chrono;
  auto base = time_point_cast<std::filesystem::file_time_type::duration>(
      std::filesystem::file_time_type::clock::from_sys(sys_seconds(seconds(1767225600))));
  std::filesystem::last_write_time(path, base + seconds(offset));
}

// <base>/game holds a.png ("A"), sub/b.png ("B"), link_in -> sub and link_out -> <base>/outside;
// <base>/outside/secret.txt is what no request may reach.
class GameFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.emplace("assets");
    base_ = folder_->path();
    game_ = base_ / "game";
    put_file(game_ / "a.png", "A");
    put_file(game_ / "sub/b.png", "B");
    put_file(base_ / "outside/secret.txt", "SECRET");
    std::filesystem::create_symlink(game_ / "sub", game_ / "link_in");
    std::filesystem::create_symlink(base_ / "outside", game_ / "link_out");
    ::unsetenv("QUARLO_SCRIPT_DIR");
  }
  void TearDown() override {
    (void)take_packed_files();  // a test that failed early leaves nothing for the next one
    (void)take_game_dir();
    folder_.reset();
  }
  std::string at(std::string_view relative) const { return (game_ / relative).string(); }

  std::optional<quarlo::testing::TempDir> folder_;
  std::filesystem::path base_;
  std::filesystem::path game_;
};

// One plugin context with the assets plugin loaded as the host loads it, and a listener that keeps
// every assets.loaded and assets.changed it is handed.
class Harness {
 public:
  Harness() {
    assets_plugin_api(api_);
    ctx_.set_state(api_.new_state());
    api_.init(ctx_);
    api_.on_load(ctx_);
    bus_->subscribe(2, "assets.loaded", &keep, this);
    bus_->subscribe(2, "assets.changed", &keep, this);
  }
  ~Harness() {
    api_.on_unload(ctx_);
    bus_->unsubscribe_plugin(1);
    api_.shutdown(ctx_);
  }

  void request(std::string_view path, AssetKind kind = AssetKind::Image, bool watch = true) {
    std::vector<uint8_t> payload;
    encode_load_request(LoadRequest{kind, watch, path}, payload);
    bus_->publish("assets.load_request", payload);
  }
  void publish_raw(std::string_view kind, std::vector<uint8_t> payload) { bus_->publish(kind, payload); }

  // One loop iteration as the host runs it: a dispatch point, the update hook, the next dispatch.
  void frame(float dt = 1.0f / 60.0f) {
    bus_->dispatch();
    api_.update(ctx_, dt);
    bus_->dispatch();
  }

  std::vector<AssetLoaded> loaded() const {
    std::vector<AssetLoaded> out;
    for (const BusEvent& e : seen_)
      if (e.is("assets.loaded")) out.push_back(*decode_asset_loaded(e));
    return out;
  }
  std::vector<AssetChanged> changed() const {
    std::vector<AssetChanged> out;
    for (const BusEvent& e : seen_)
      if (e.is("assets.changed")) out.push_back(*decode_asset_changed(e));
    return out;
  }
  void forget() { seen_.clear(); }
  // Forgets what was kept, requests one path, runs one frame and gives that frame's answers.
  std::vector<AssetLoaded> fetch(std::string_view path, AssetKind kind = AssetKind::Image, bool watch = true) {
    forget();
    request(path, kind, watch);
    frame(0.0f);
    return loaded();
  }

  AssetsState& state() { return ctx_.state<AssetsState>(); }
  const PluginApi& api() const { return api_; }

 private:
  static void keep(void* self, const BusEvent& e) { static_cast<Harness*>(self)->seen_.push_back(e); }

  std::shared_ptr<Bus> bus_ = std::make_shared<Bus>();
  PluginApi api_;
  PluginContext ctx_{1, bus_};
  std::vector<BusEvent> seen_;
};

}  // namespace quarlo::assets::testing
