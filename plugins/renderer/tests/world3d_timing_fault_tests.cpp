// GPU timing on the offscreen GPU when its read-back fails: the renderer's device is wrapped by one that
// fails the map of the timing buffer, either at the request or in a later poll, as the GL layer does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quarlo/gpu/device.h"
#include "quarlo/log/log.h"

#include "world3d_renderer.h"
#include "world3d_rig.h"

namespace quarlo::renderer {
namespace {

using testing::WorldRig;

constexpr const char* kTimingBuffer = "quarlo.world3d.timestamps.read";
constexpr const char* kWarning = "[renderer] gpu timing read-back failed; timing stops for this renderer";

enum class Failure { AtRequest, InLaterPoll };

// Forwards every call to the real device except the timing buffer's maps, which fail.
class TimingFaultDevice final : public gpu::Device {
 public:
  TimingFaultDevice(gpu::Device& real, Failure failure) : real_(real), failure_(failure) {}

  const gpu::Limits& limits() const override { return real_.limits(); }
  gpu::Features features() const override { return real_.features(); }
  std::vector<uint32_t> sample_counts(gpu::TextureFormat f) const override { return real_.sample_counts(f); }
  float timestamp_period() const override { return real_.timestamp_period(); }
  gpu::BufferRef create_buffer(const gpu::BufferDesc& d) override { return real_.create_buffer(d); }
  Result<gpu::TextureRef> create_texture(const gpu::TextureDesc& d) override { return real_.create_texture(d); }
  gpu::SamplerRef create_sampler(const gpu::SamplerDesc& d) override { return real_.create_sampler(d); }
  Result<gpu::RenderPipelineRef> create_render_pipeline(const gpu::RenderPipelineDesc& d) override {
    return real_.create_render_pipeline(d);
  }
  gpu::QuerySetRef create_query_set(const gpu::QuerySetDesc& d) override { return real_.create_query_set(d); }
  void write_buffer(const gpu::Buffer& b, uint64_t offset, std::span<const uint8_t> data) override {
    real_.write_buffer(b, offset, data);
  }
  void write_texture(const gpu::ImageCopyTexture& dst, std::span<const uint8_t> data, const gpu::ImageDataLayout& layout,
                     gpu::Extent extent) override {
    real_.write_texture(dst, data, layout, extent);
  }
  void submit(std::vector<gpu::CommandBuffer> buffers) override { real_.submit(std::move(buffers)); }

  void map_read_async(gpu::BufferRef buffer, uint64_t offset, uint64_t size, gpu::MapCallback done) override {
    if (!buffer || buffer->desc.label != kTimingBuffer) return real_.map_read_async(std::move(buffer), offset, size, done);
    ++timing_maps;
    if (failure_ == Failure::AtRequest) {
      if (done) done(gpu::MapStatus::Error);
      return;
    }
    failing_.push_back(std::move(done));
  }
  bool poll(bool wait) override {
    std::vector<gpu::MapCallback> failing = std::exchange(failing_, {});
    for (gpu::MapCallback& done : failing)
      if (done) done(gpu::MapStatus::Error);
    return real_.poll(wait);
  }

  uint32_t timing_maps = 0;  // maps of the timing buffer asked for

 private:
  gpu::Device& real_;
  Failure failure_;
  std::vector<gpu::MapCallback> failing_;  // failed in the next poll
};

// The offscreen context with the wrapping device in place of its own.
class WrappedContext final : public gpu::Context {
 public:
  WrappedContext(std::shared_ptr<gpu::Context> real, Failure failure)
      : real_(std::move(real)), device_(*real_->device(), failure) {}
  const gpu::AdapterInfo& adapter_info() const override { return real_->adapter_info(); }
  gpu::Features features() const override { return real_->features(); }
  void wait_idle() override { real_->wait_idle(); }
  gpu::Device* device() override { return &device_; }
  TimingFaultDevice& faulty() { return device_; }

 private:
  std::shared_ptr<gpu::Context> real_;
  TimingFaultDevice device_;
};

struct StatsEnv {
  StatsEnv() { setenv("QUARLO_GPU_STATS", "1", 1); }
  ~StatsEnv() { unsetenv("QUARLO_GPU_STATS"); }
};

TEST(World3dTimingFault, AFailedReadBackStopsTimingWithOneWarning) {
  for (Failure failure : {Failure::AtRequest, Failure::InLaterPoll}) {
    SCOPED_TRACE(failure == Failure::AtRequest ? "refused at the request" : "failed in a later poll");
    StatsEnv env;
    log::ScopedCapture log;
    WorldRig rig;
    // Before the first frame: the renderer takes its device lazily, so it only ever sees the wrapper.
    auto wrapped = std::make_shared<WrappedContext>(rig.offscreen->state->device, failure);
    rig.offscreen->state->device = wrapped;
    render::MeshHandle wall = rig.square(4, 3);
    std::vector<uint8_t> last;
    for (int i = 0; i < 200; ++i) {
      rig.camera();
      rig.mesh(wall);
      last = rig.render_once();
    }
    ASSERT_TRUE(rig.state().gpu->world->stats) << "timing was on";
    EXPECT_EQ(wrapped->faulty().timing_maps, 1u) << "no timestamps written or read after the failure";
    EXPECT_EQ(rig.state().gpu->world->stats->readbacks(), 0u);
    const std::vector<std::string> messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), kWarning), 1) << "one warning for the run";
    EXPECT_FALSE(log.contains("gpu ms (")) << "no timing line without a read-back";
    EXPECT_GT(rig.red(last, 32, 32), 100) << "the scene is still drawn";
  }
}

}  // namespace
}  // namespace quarlo::renderer
