// host_state.h: the host's state for one run and the plugin entries it owns.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "quarlo/core/app_desc.h"
#include "quarlo/core/clock.h"
#include "quarlo/core/events.h"
#include "quarlo/core/fixed_step.h"
#include "quarlo/core/frame_requests.h"
#include "quarlo/core/plugin.h"
#include "quarlo/core/waker.h"
#include "quarlo/payloads/ui_messages.h"
#include "quarlo/platform/platform.h"
#include "quarlo/render/render_frame.h"
#include "quarlo/render/surface_slot.h"

namespace quarlo::host {

struct RecordSession;

// One loaded plugin: its descriptor as its entry function filled it, and its context, at a fixed
// address for the whole run (the context is its bus callback data).
struct PluginEntry {
  PluginEntry(const PluginApi& api, uint32_t id, std::shared_ptr<Bus> bus) : api(api), context(id, std::move(bus)) {}
  PluginApi api;
  PluginContext context;
  uint64_t reserved = 0;  // set to 0 by the loader; not read
};

// Owned by run_main_loop for the run. The frame record, the surface slot and the frame requests are
// shared with every context by plain reference, so the state never moves once plugins are loaded.
// Invariant: the plugin list only grows; ids are 1..last_plugin_id in list order.
struct HostState {
  HostState(platform::Platform platform, AppDesc app, std::shared_ptr<Bus> bus, Clock& clock);
  HostState(const HostState&) = delete;
  HostState& operator=(const HostState&) = delete;
  ~HostState();

  platform::Platform platform;                       // window, surface, event pump, quit/focus state
  AppDesc app;                                       // after apply_defaults
  std::vector<std::unique_ptr<PluginEntry>> plugins; // load order = update order
  std::shared_ptr<Bus> bus;                          // the handle every context holds
  render::SurfaceSlot surface_slot;                  // filled by Platform::create_surface
  render::RenderFrame frame;                         // the one frame record of the run
  FrameRequests frame_requests;                      // shared with every plugin
  std::shared_ptr<Waker> waker;                      // around the platform's wake handle
  FixedStep fixed_step;                              // not shared with plugins
  Clock* clock;                                      // where the loop reads time and sleeps
  uint32_t last_plugin_id = 0;                       // ids are given from 1
  EngineSettings engine_settings;
  uint32_t max_fps = 0;            // frame-rate cap; 0: none
  bool vsync = true;               // present with vsync
  bool muted = false;              // copied into every context at registration
  bool per_frame_pinned = false;   // some plugin's update policy demands PerFrame
  RecordSession* record = nullptr; // the run's recording, if any: its answer is looked for at every dispatch point
};

}  // namespace quarlo::host
