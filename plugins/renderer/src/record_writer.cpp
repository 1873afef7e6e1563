// record_writer.cpp: the writer thread and its channel. The thread owns the sink, the size, the counts
// and the first error; the main thread owns only the dropped count. Closing the channel is the one
// stop signal: the thread writes out what is queued, finishes the sink (also after an error), and
// then either publishes the output at its path (an MP4 with its sound added) or, after any failure of
// its own or one the main thread passed on with the close (the sound, a frame it could not read back),
// removes everything the output made. A frame too large for the memory left is a failure that names
// its size. Any other exception escaping the thread's work is caught at its edge and becomes "the
// writer thread panicked", so a failing encoder never takes the player down.
#include "record_writer.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>

#include <fmt/format.h>

#include "capture.h"
#include "frame_scale.h"
#include "mp4_sink.h"
#include "quarlo/core/fresh_file.h"
#include "quarlo/core/quoted_name.h"
#include "quarlo/log/log.h"
#include "record_sink.h"

namespace quarlo::renderer {

// A bounded first-in first-out queue of frames: a send that waits while the queue is full, a blocking
// receive, and a close after which receive drains the rest and then reports the end. A send fails only
// once the channel is closed or its receiver has gone, so it can never wait for a thread that ended.
class FrameChannel {
 public:
  explicit FrameChannel(size_t capacity) : capacity_(capacity) {}
  bool send(RecordedFrame& frame) {
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [&] { return closed_ || receiver_gone_ || queue_.size() < capacity_; });
      if (closed_ || receiver_gone_) return false;
      queue_.push_back(std::move(frame));
    }
    ready_.notify_one();
    return true;
  }
  std::optional<RecordedFrame> receive() {
    std::optional<RecordedFrame> f;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
      if (queue_.empty()) return std::nullopt;
      f = std::move(queue_.front());
      queue_.pop_front();
    }
    room_.notify_one();
    return f;
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
  }
  // A failure from outside the writer, kept for the thread to read once the channel has ended; the
  // first one stays.
  void fail(std::string reason) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(reason);
  }
  std::optional<std::string> failure() {
    std::lock_guard lock(mutex_);
    return failure_;
  }
  void receiver_gone() {
    {
      std::lock_guard lock(mutex_);
      receiver_gone_ = true;
      queue_.clear();
    }
    room_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;  // a frame was queued, or the channel closed
  std::condition_variable room_;   // a frame was taken, or the channel can take no more
  std::deque<RecordedFrame> queue_;
  size_t capacity_;
  bool closed_ = false;
  bool receiver_gone_ = false;
  std::optional<std::string> failure_;  // set by the main thread before the close
};

namespace {

constexpr std::string_view kWriterTarget = "quarlo_plugin_renderer::record_writer";

struct Job {
  RecordKind kind;
  uint32_t fps = 0;
  RecordAudioMode sound = RecordAudioMode::Record;
  std::string sound_file;  // an MP4's recorded sound, the writer's to use up; empty: none
};

// An MP4's sound and what becomes of it; nothing for other outputs or without sound.
Mp4Sound mp4_sound(const Job& job) {
  if (job.kind.output != RecordKind::Mp4 || job.sound == RecordAudioMode::Off) return {};
  return {job.sound_file, job.sound == RecordAudioMode::KeepWav ? recording_wav_path(job.kind.path) : std::string()};
}

// The writer thread's own state.
struct ThreadRun {
  uint32_t width = 0, height = 0;  // 0 x 0 until the first frame is accepted
  uint32_t written = 0;
  std::unique_ptr<RecordSink> sink;
  std::optional<std::string> error;  // the first failure

  void take(const Job& job, RecordedFrame& f) {
    if (error) return;
    try {
      write(job, f);
    } catch (const std::bad_alloc&) {
      error = no_memory_for_frame("writing", f.width, f.height, uint64_t{f.width} * f.height * 4);
    }
  }

  void write(const Job& job, RecordedFrame& f) {
    std::vector<uint8_t> rgba = tight_rgba(f.pixels, f.bytes_per_row, f.width, f.height, f.bgra);
    FrameStamp stamp{f.frame, f.time, f.wall};
    if (!sink) {
      Result<std::unique_ptr<RecordSink>> opened = open_record_sink(job.kind, job.fps, f.width, f.height, mp4_sound(job));
      if (!opened) {
        error = std::move(opened).error();
        return;
      }
      sink = std::move(*opened);
      width = f.width;
      height = f.height;
    }
    // A window resized mid-recording: a frame directory takes the frame as it is, a GIF or an MP4 the
    // frame fitted inside the recording's size, its aspect kept, bars of its clear colour around it.
    uint32_t w = f.width, h = f.height;
    if (job.kind.output != RecordKind::FrameDirectory && (w != width || h != height)) {
      rgba = fit_rgba(rgba, w, h, width, height, f.bars);
      w = width;
      h = height;
    }
    Result<void> wrote = sink->write_frame(stamp, rgba, w, h, written + 1);
    if (!wrote) {
      error = std::move(wrote).error();
      return;
    }
    ++written;
  }
};

Result<RecordSummary> run_writer(const Job& job, FrameChannel& channel, const WriterHold& hold) {
  if (hold) hold();
  ThreadRun run;
  while (std::optional<RecordedFrame> f = channel.receive()) run.take(job, *f);
  std::optional<std::string> failure = std::move(run.error);
  if (run.sink) {
    Result<void> done = run.sink->finish();
    if (!failure && !done) failure = std::move(done).error();
  }
  if (!failure) failure = channel.failure();
  if (run.sink && !failure) {
    Result<void> published = run.sink->publish();
    if (!published) failure = std::move(published).error();
  }
  if (run.sink && failure) run.sink->discard();
  // No video came: an MP4's sound has nothing to go into.
  if (!run.sink && job.kind.output == RecordKind::Mp4) discard_recorded_video("", mp4_sound(job).file);
  if (failure) return err(*failure);
  return RecordSummary{run.width, run.height, run.written, 0};
}

}  // namespace

struct RecordWriter::Outcome {
  std::optional<Result<RecordSummary>> result;  // none: the thread ended by an exception
};

Result<RecordKind> record_kind_from_path(std::string_view path) {
  if (recording_is_mp4(path)) return RecordKind{RecordKind::Mp4, std::string(path)};
  if (recording_is_gif(path)) return RecordKind{RecordKind::Gif, std::string(path)};
  if (recording_is_folder(path)) return RecordKind{RecordKind::FrameDirectory, std::string(path)};
  return err(fmt::format("cannot record to {}: name an .mp4, a .gif or a directory (ending in /)", quoted_name(path)));
}

Result<std::unique_ptr<RecordSink>> open_record_sink(const RecordKind& kind, uint32_t fps, uint32_t width,
                                                     uint32_t height, const Mp4Sound& sound) {
  switch (kind.output) {
    case RecordKind::Mp4: return open_mp4_encoder(kind.path, fps, width, height, sound);
    case RecordKind::Gif: return open_gif_file(kind.path, fps, width, height);
    case RecordKind::FrameDirectory: break;
  }
  return open_frame_directory(kind.path);
}

Result<std::filesystem::path> stage_beside(const std::string& target, std::string_view infix,
                                           std::string_view extension) {
  std::filesystem::path beside = std::filesystem::path(target).parent_path();
  if (beside.empty()) beside = ".";
  Result<std::filesystem::path, std::error_code> made =
      create_fresh_file(beside, std::filesystem::path(target).stem().string() + std::string(infix), extension);
  if (!made) return err(fmt::format("{}: {}", beside.string(), made.error().message()));
  return *made;
}

Result<void> rename_onto(const std::filesystem::path& staged, const std::string& target) {
  std::error_code ec;
  std::filesystem::rename(staged, target, ec);
  if (ec) return err(fmt::format("replacing {}: {}", target, ec.message()));
  return {};
}

Result<void> make_parent_folder(const std::string& path) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (parent.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) return err(fmt::format("{}: {}", parent.string(), ec.message()));
  return {};
}

Result<RecordWriter> RecordWriter::open(std::string_view path, uint32_t fps, RecordAudioMode sound,
                                       std::string_view sound_file, WriterHold hold) {
  Result<RecordKind> kind = record_kind_from_path(path);
  if (!kind) return err(kind.error());
  if (kind->output == RecordKind::Mp4 && !find_on_path("ffmpeg"))
    return err(std::string("recording an .mp4 needs ffmpeg, and it is not on PATH: install it, or record to a .gif or a "
                           "directory (out/)"));
  RecordWriter w;
  w.sender_ = std::make_shared<FrameChannel>(kCapacity);
  w.outcome_ = std::make_shared<Outcome>();
  Job job{std::move(*kind), fps, sound, std::string(sound_file)};
  try {
    w.thread_.emplace([job = std::move(job), channel = w.sender_, outcome = w.outcome_, hold = std::move(hold)] {
      pthread_setname_np(pthread_self(), "quarlo-record");
      try {
        outcome->result = run_writer(job, *channel, hold);
      } catch (...) {
        outcome->result.reset();
      }
      channel->receiver_gone();
    });
  } catch (const std::system_error&) {
    w.thread_.reset();
    w.sender_->receiver_gone();
  }
  return w;
}

void RecordWriter::fail(std::string reason) {
  if (sender_) sender_->fail(std::move(reason));
}

RecordWriter::RecordWriter(RecordWriter&&) noexcept = default;
RecordWriter& RecordWriter::operator=(RecordWriter&&) noexcept = default;

RecordWriter::~RecordWriter() {
  if (sender_) sender_->close();
  if (thread_ && thread_->joinable()) thread_->join();
}

bool RecordWriter::send(RecordedFrame frame) {
  if (sender_ && sender_->send(frame)) return true;
  if (dropped_ == 0)
    QLOG(Warn, kWriterTarget, "[renderer] record: the writer has stopped; dropping frames (the count is in the final account)");
  ++dropped_;
  return false;
}

Result<RecordSummary> RecordWriter::finish(RecordWriter w) {
  std::shared_ptr<FrameChannel> channel = std::move(w.sender_);
  if (channel) channel->close();
  if (!w.thread_) return err(std::string("the writer thread did not start"));
  w.thread_->join();
  w.thread_.reset();
  if (!w.outcome_->result) return err(std::string("the writer thread panicked"));
  Result<RecordSummary> r = std::move(*w.outcome_->result);
  if (!r) return r;
  r->dropped = w.dropped_;
  return r;
}

}  // namespace quarlo::renderer
