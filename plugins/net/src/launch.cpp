// launch.cpp: the per-thread launch slot. Written by the player before the host loop starts, read
// once by the plugin's init hook, both on the main thread.
#include <mutex>

#include "quarlo/net_plugin/launch.h"

namespace quarlo::net_plugin {
namespace {

struct LaunchSlot {
  std::mutex mutex;
  std::optional<LaunchRequest> request;  // guarded by mutex
};
thread_local LaunchSlot launch_slot;

}  // namespace

void set_launch(LaunchRequest request) {
  std::lock_guard lock(launch_slot.mutex);
  launch_slot.request = std::move(request);
}

LaunchRequest take_launch() {
  std::lock_guard lock(launch_slot.mutex);
  LaunchRequest out = launch_slot.request ? std::move(*launch_slot.request) : LaunchRequest{};
  launch_slot.request.reset();
  return out;
}

}  // namespace quarlo::net_plugin
