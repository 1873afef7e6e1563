// The read-back ring and the recording's request handlers on a fake GPU device whose mappings finish
// when the test says so, in any order: frames reach the writer in drawing order, a fourth copy waits,
// a resize drains the old ring first, and the requests and their refusals answer as they should.
#include "record_ring.h"

#include <gtest/gtest.h>

#include <map>

#include "quarlo/core/events.h"
#include "quarlo/log/log.h"
#include "quarlo/payloads/record_requests.h"
#include "quarlo/payloads/renderer_messages.h"
#include "quarlo/testing/temp_dir.h"
#include "record_fixtures.h"
#include "recording.h"

namespace quarlo::renderer {
namespace {

namespace fs = std::filesystem;
using quarlo::testing::read_file;
using quarlo::testing::TempDir;

// Drives the read-back ring and the recording's request handlers against a GPU that exists only in
// memory. One frame follows a fixed path: queue the copy, submit it, ask for the mapping, then
// collect without blocking; what comes out goes to the test or on to the recording's writer. The
// fake device holds each mapping callback until a poll runs it, so a test picks the order in which
// copies finish, and its wait counter shows whether the ring blocked. Requests enter as raw
// payload bytes, and answers are read off the bus queue before it is dispatched.
struct FakeView final : gpu::ViewObject {};
struct FakeTexture final : gpu::Texture {
  using Texture::Texture;
  gpu::TextureView create_view(const gpu::TextureViewDesc&) override {
    gpu::TextureView v;
    v.object = std::make_shared<FakeView>();
    v.texture = shared_from_this();
    v.width = desc.width;
    v.height = desc.height;
    return v;
  }
};

// Mappings wait until `finish` releases them (by buffer); a waiting poll releases every one. A
// finished mapping's bytes start with the buffer's number, so a frame shows which slot it came from.
struct FakeDevice final : gpu::Device {
  // A mapping asked for but not finished. The entry keeps the buffer alive and leaves the list
  // once its callback has run.
  struct Map {
    gpu::BufferRef buffer;
    gpu::MapCallback done;
    bool released = false;
  };
  gpu::Limits limits_{};
  std::vector<Map> maps;
  // Buffers are never taken out, so an index stays the slot's number for the whole test.
  std::vector<gpu::BufferRef> buffers;
  // Counts blocking polls, also those that find nothing to finish.
  int waits = 0;
  // Read when a callback runs, not when its mapping was asked for, so it must still be set at the
  // poll that finishes the mapping.
  bool fail_maps = false;

  const gpu::Limits& limits() const override { return limits_; }
  gpu::Features features() const override { return 0; }
  std::vector<uint32_t> sample_counts(gpu::TextureFormat) const override { return {1}; }
  float timestamp_period() const override { return 1; }
  gpu::BufferRef create_buffer(const gpu::BufferDesc& d) override {
    buffers.push_back(std::make_shared<gpu::Buffer>(d));
    return buffers.back();
  }
  Result<gpu::TextureRef> create_texture(const gpu::TextureDesc& d) override {
    return gpu::TextureRef(std::make_shared<FakeTexture>(d));
  }
  gpu::SamplerRef create_sampler(const gpu::SamplerDesc& d) override { return std::make_shared<gpu::Sampler>(d); }
  Result<gpu::RenderPipelineRef> create_render_pipeline(const gpu::RenderPipelineDesc& d) override {
    return gpu::RenderPipelineRef(std::make_shared<gpu::RenderPipeline>(d));
  }
  gpu::QuerySetRef create_query_set(const gpu::QuerySetDesc& d) override { return std::make_shared<gpu::QuerySet>(d); }
  void write_buffer(const gpu::Buffer&, uint64_t, std::span<const uint8_t>) override {}
  void write_texture(const gpu::ImageCopyTexture&, std::span<const uint8_t>, const gpu::ImageDataLayout&,
                     gpu::Extent) override {}
  void submit(std::vector<gpu::CommandBuffer>) override {}
  // Stores the callback instead of calling it; finishing here would leave no moment at which a
  // later copy could overtake an earlier one. The range is ignored, since poll fills the whole
  // buffer.
  void map_read_async(gpu::BufferRef buffer, uint64_t, uint64_t, gpu::MapCallback done) override {
    maps.push_back({std::move(buffer), std::move(done)});
  }
  bool poll(bool wait) override {
    if (wait) ++waits;
    // The iterator advances by hand because erase already returns the next entry. A callback must
    // not ask for another mapping: growing the vector would invalidate the iterator.
    for (auto it = maps.begin(); it != maps.end();) {
      if (!wait && !it->released) {
        ++it;
        continue;
      }
      gpu::Buffer& b = *it->buffer;
      // Bytes and state are in place before the callback, so it may read them at once. A failed
      // mapping gets them too, which leaves the status as its sole sign of failure. The buffer
      // must hold at least one byte.
      b.mapped.assign(b.desc.size, 0);
      b.mapped[0] = static_cast<uint8_t>(number_of(it->buffer));
      b.map_state = gpu::MapState::Mapped;
      it->done(fail_maps ? gpu::MapStatus::Error : gpu::MapStatus::Success);
      it = maps.erase(it);
    }
    // True once no mapping is outstanding, released or not.
    return maps.empty();
  }
  // Lets the mapping of slot buffer `n` (0-based, in creation order) finish at the next poll.
  void finish(size_t n) {
    // Compares buffer identity, so `n` must be an existing slot. Nothing is delivered here;
    // marking a slot that has no mapping does nothing.
    for (Map& m : maps)
      if (m.buffer == buffers[n]) m.released = true;
  }
  // A buffer this device did not create gives the count of buffers, one past the last valid
  // number.
  size_t number_of(const gpu::BufferRef& b) const {
    return static_cast<size_t>(std::find(buffers.begin(), buffers.end(), b) - buffers.begin());
  }
};

// Time runs at 30 frames a second, so frame 2 is at 0.066667 s. The zero is the wall time that
// later shows up in frames.csv.
FrameStamp stamp(uint64_t n) { return {n, static_cast<double>(n) / 30, 0}; }

std::vector<uint64_t> frames_of(const std::vector<RecordedFrame>& fs) {
  std::vector<uint64_t> out;
  for (const RecordedFrame& f : fs) out.push_back(f.frame);
  return out;
}

// One drawn frame: its copy, the submit, the mapping and the non-blocking collection.
std::vector<RecordedFrame> draw_recorded(RecordRing& ring, FakeDevice& device, uint64_t n) {
  gpu::CommandEncoder encoder = device.create_command_encoder("quarlo.frame");
  // Queueing can already hand back frames when it had to wait for a free slot. They are older than
  // what the poll below returns, so appending in this order keeps the drawing order.
  std::vector<RecordedFrame> got = ring.queue_copy(device, encoder, stamp(n));
  device.submit({encoder.finish()});
  // Mapping comes after the submit: the copy has to be on its way to the GPU before its target is
  // mapped for reading.
  ring.map_pending(device);
  for (RecordedFrame& f : ring.poll(device, false)) got.push_back(std::move(f));
  return got;
}

TEST(RecordRing, FramesLeaveInDrawingOrderEvenWhenALaterCopyMapsFirst) {
  FakeDevice device;
  Result<RecordRing> ring = RecordRing::make(device, gpu::TextureFormat::Bgra8Unorm, 70, 5);
  ASSERT_TRUE(ring);
  // 70 pixels of 4 bytes make 280 bytes, and the row is padded up to 512, the next multiple of
  // 256. Five such rows give the buffer size checked below.
  EXPECT_EQ(ring->bytes_per_row, 512u);
  EXPECT_EQ(device.buffers.size(), 3u);
  EXPECT_EQ(device.buffers[0]->desc.size, 512u * 5);
  EXPECT_TRUE(draw_recorded(*ring, device, 1).empty());
  EXPECT_TRUE(draw_recorded(*ring, device, 2).empty());
  device.finish(1);  // frame 2's copy maps before frame 1's
  EXPECT_TRUE(ring->poll(device, false).empty()) << "frame 2 waits behind frame 1";
  device.finish(0);
  std::vector<RecordedFrame> got = ring->poll(device, false);
  ASSERT_EQ(frames_of(got), (std::vector<uint64_t>{1, 2}));
  // The first byte is the slot's number, so frame 1 came from slot 0 and frame 2 from slot 1,
  // although slot 1 finished first.
  EXPECT_EQ(got[0].pixels[0], 0);
  EXPECT_EQ(got[1].pixels[0], 1);
  EXPECT_EQ(got[0].width, 70u);
  EXPECT_EQ(got[0].bytes_per_row, 512u);
  EXPECT_TRUE(got[0].bgra);
  EXPECT_DOUBLE_EQ(got[1].time, 2.0 / 30);
  EXPECT_EQ(device.waits, 0) << "no frame waited for the GPU";
}

TEST(RecordRing, OnlyAFourthPendingCopyWaits) {
  FakeDevice device;
  Result<RecordRing> ring = RecordRing::make(device, gpu::TextureFormat::Rgba8Unorm, 4, 4);
  ASSERT_TRUE(ring);
  // Frames 1 to 3 take the three slots. Nothing is released, so the non-blocking polls return
  // nothing.
  for (uint64_t n = 1; n <= 3; ++n) EXPECT_TRUE(draw_recorded(*ring, device, n).empty());
  EXPECT_EQ(device.waits, 0);
  // With no slot free, the fourth copy needs one blocking poll. The fake finishes all three
  // mappings in it, so frames 1 to 3 come back together, while frame 4 takes a freed slot and
  // stays pending until the last poll.
  std::vector<RecordedFrame> got = draw_recorded(*ring, device, 4);
  EXPECT_EQ(device.waits, 1);
  EXPECT_EQ(frames_of(got), (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(frames_of(ring->poll(device, true)), (std::vector<uint64_t>{4}));
}

TEST(RecordRing, AFailedMappingLosesOnlyThatFrame) {
  FakeDevice device;
  Result<RecordRing> ring = RecordRing::make(device, gpu::TextureFormat::Rgba8Unorm, 4, 4);
  ASSERT_TRUE(ring);
  device.fail_maps = true;
  (void)draw_recorded(*ring, device, 1);
  // The failure surfaces when the poll runs the callback, not when the frame is drawn, so
  // capturing from here is early enough.
  log::ScopedCapture capture;
  EXPECT_TRUE(ring->poll(device, true).empty());
  EXPECT_TRUE(capture.contains("[renderer] record: a frame's copy did not map; skipped"));
  device.fail_maps = false;
  (void)draw_recorded(*ring, device, 2);
  EXPECT_EQ(frames_of(ring->poll(device, true)), (std::vector<uint64_t>{2})) << "the freed slot is used again";
}

std::vector<uint8_t> request(uint32_t fps, uint32_t mode, std::string_view path) {
  std::vector<uint8_t> out;
  PayloadWriter w(out);
  w.u32(fps);
  w.u32(mode);
  w.string("");  // no sound file
  // The path is written raw as the last field, so the end of the payload is what ends it. Nothing
  // may be appended after it.
  w.raw(std::span(reinterpret_cast<const uint8_t*>(path.data()), path.size()));
  return out;
}

struct Answers {
  std::vector<std::vector<uint8_t>> done;
};
void collect(Bus& bus, Answers& a) {
  // The queue is read before the dispatch, which empties it. That way an answer is gathered once,
  // even when several calls share one Answers.
  for (const BusEvent& e : bus.pending())
    if (e.is(RecordDone::kKind)) a.done.emplace_back(e.payload().begin(), e.payload().end());
  bus.dispatch();
}

TEST(Recording, RequestsAndRefusals) {
  TempDir dir{"record-requests"};
  Bus bus;
  Answers a;
  std::optional<Recording> rec;
  log::ScopedCapture capture;
  // Three refusals with two reasons: no frame rate, no path, and an ending that names no known
  // output. None may leave a recording open.
  start_video_recording(rec, request(0, 0, "x/"), bus, Instant{});
  start_video_recording(rec, request(30, 0, ""), bus, Instant{});
  start_video_recording(rec, request(30, 0, "clip.mov"), bus, Instant{});
  collect(bus, a);
  EXPECT_FALSE(rec);
  ASSERT_EQ(a.done.size(), 3u);
  // A refusal still answers: 20 zero bytes, where a first byte of 1 would mean written.
  for (const auto& d : a.done) EXPECT_EQ(d, std::vector<uint8_t>(20, 0));
  std::vector<std::string> msgs = capture.messages();
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), "[renderer] record: the request carried no frame rate or path"), 2);
  EXPECT_TRUE(capture.contains("[renderer] record: cannot record to \"clip.mov\": name an .mp4, a .gif or a directory"));

  std::string out = (dir / "frames/").string();
  start_video_recording(rec, request(30, 2, out), bus, Instant{});
  ASSERT_TRUE(rec);
  EXPECT_TRUE(capture.contains("[renderer] record: writing to " + out + " at 30 fps"));
  // This request is valid in itself and refused just because a recording is open. The answer count
  // stays at 3 and the open recording keeps its path.
  start_video_recording(rec, request(60, 0, (dir / "other/").string()), bus, Instant{});
  collect(bus, a);
  EXPECT_EQ(a.done.size(), 3u) << "a second recording is refused without an answer";
  EXPECT_EQ(rec->path, out);
  EXPECT_TRUE(capture.contains("[renderer] record: a recording is already open; the new request is ignored"));

  auto frame = [](uint64_t n) {
    auto b = encode_record_frame({n, n / 30.0});
    return std::vector<uint8_t>(b.begin(), b.end());
  };
  // An encoded stamp has 16 bytes. One less and one more are the nearest wrong lengths, so the
  // size check must be exact.
  std::vector<uint8_t> short_frame = frame(5), long_frame = frame(6);
  short_frame.pop_back();
  long_frame.push_back(0);
  rec->on_record_frame(short_frame, Instant{});
  rec->on_record_frame(long_frame, Instant{});
  EXPECT_FALSE(rec->pending) << "15 and 17 bytes are ignored";
  rec->on_record_frame(frame(7), Instant{});
  // Wall time counts from the instant given at the start of the recording, here zero, so this
  // stamp gets 0.25.
  rec->on_record_frame(frame(8), after_seconds(Instant{}, 0.25));
  // Taking the stamp adds the clear colour and empties the pending place, so one request cannot
  // record two frames; the second take below finds nothing.
  std::optional<FrameStamp> s = rec->take_pending({0.5f, 0.25f, 0, 1});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->frame, 8u) << "the second stamp replaces the first";
  EXPECT_DOUBLE_EQ(s->wall, 0.25);
  EXPECT_EQ(s->clear, (std::array<float, 4>{0.5f, 0.25f, 0, 1})) << "the drawn frame's clear colour";
  EXPECT_FALSE(rec->take_pending({0, 0, 0, 1}));

  // The ring on the fake device: two frames of one size, then a resize; the old ring's copies still
  // reach the writer before any frame of the new size, which the frame folder keeps at its size.
  FakeDevice device;
  // Receives what ensure_ring has to drain from a ring it replaces. The caller must pass these
  // frames on.
  std::vector<RecordedFrame> collected;
  for (uint64_t n = 1; n <= 2; ++n) {
    Result<RecordRing*> ring = rec->ensure_ring(device, gpu::TextureFormat::Rgba8Unorm, 4, 2, collected);
    ASSERT_TRUE(ring);
    // No mapping is released in this loop, so both draws return nothing and both copies are still
    // in the ring when the size changes.
    std::vector<RecordedFrame> got = draw_recorded(**ring, device, n);
    rec->send_all(got);
  }
  Result<RecordRing*> resized = rec->ensure_ring(device, gpu::TextureFormat::Rgba8Unorm, 8, 2, collected);
  ASSERT_TRUE(resized);
  EXPECT_EQ(frames_of(collected), (std::vector<uint64_t>{1, 2}));
  // The drained frames go to the writer before anything is drawn into the new ring; sending them
  // later would put frame 3 ahead of frames 1 and 2.
  rec->send_all(collected);
  std::vector<RecordedFrame> got = draw_recorded(**resized, device, 3);
  rec->send_all(got);
  // Frame 3 is still pending here. With a device at hand, closing waits for it, which is why the
  // account below says 3 frames.
  close_video_recording(rec, &device, bus);
  EXPECT_FALSE(rec);
  collect(bus, a);
  ASSERT_EQ(a.done.size(), 4u);
  auto done = decode_record_done(a.done.back());
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->written);
  EXPECT_EQ(done->frames, 3u);
  EXPECT_EQ(done->dropped, 0u);
  // The account gives the first frame's size, 4x2, although the third frame is 8x2; the csv rows
  // carry the size of each frame.
  EXPECT_EQ(done->width, 4u);
  EXPECT_EQ(done->height, 2u);
  EXPECT_TRUE(capture.contains("[renderer] record: 3 frames (4x2) written to " + out + "; 0 frames dropped"));
  EXPECT_EQ(read_file(dir / "frames" / "frames.csv"),
            "index,frame,time,wall,width,height\n1,1,0.033333,0.000000,4,2\n2,2,0.066667,0.000000,4,2\n"
            "3,3,0.100000,0.000000,8,2\n");
}

TEST(Recording, ZeroFramesAndNoDeviceAtShutdown) {
  TempDir dir{"record-zero"};
  Bus bus;
  Answers a;
  std::optional<Recording> rec;
  start_video_recording(rec, request(30, 0, (dir / "none/").string()), bus, Instant{});
  ASSERT_TRUE(rec);
  FakeDevice device;
  std::vector<RecordedFrame> collected;
  ASSERT_TRUE(rec->ensure_ring(device, gpu::TextureFormat::Rgba8Unorm, 4, 4, collected));
  // The copy's mapping is never released, so the frame is still in the ring when the recording
  // closes.
  std::vector<RecordedFrame> got = draw_recorded(*rec->ring, device, 1);
  EXPECT_TRUE(got.empty());
  log::ScopedCapture capture;
  // Without a device nothing can finish the pending copy. It is given up with a log line, and the
  // writer ends without having seen a frame.
  close_video_recording(rec, nullptr, bus);
  collect(bus, a);
  EXPECT_TRUE(capture.contains("[renderer] record: no GPU at shutdown; the last copies are lost"));
  ASSERT_EQ(a.done.size(), 1u);
  std::vector<uint8_t> want(20, 0);
  want[0] = 1;
  EXPECT_EQ(a.done[0], want) << "a successful account of zero frames, 0 x 0";
  // The output folder is made with the first frame, so a recording without frames leaves none
  // behind.
  EXPECT_FALSE(fs::exists(dir / "none"));
}

}  // namespace
}  // namespace quarlo::renderer
