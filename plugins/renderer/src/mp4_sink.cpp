// mp4_sink.cpp: MP4 recordings. ffmpeg is started by name through PATH with posix_spawnp and an
// argument vector (never a shell), so nothing in a path is ever read as shell syntax, and a path that
// starts with '-' is handed on as "./..." so it cannot be read as an option. The writer thread keeps
// SIGPIPE blocked: when ffmpeg goes away mid-run the write fails with EPIPE (the signal, left pending
// on this thread, is taken back) and the recording reports it instead of the player dying; the
// children start with the default signal mask and dispositions (SIGPIPE and SIGXFSZ, which the player
// blocks or ignores, back at their defaults), each in a process group of its own, so a terminal's
// Ctrl-C reaches only the player, which then finishes the file as for any other stop. Nothing is
// written over a file that was there until the recording is whole: the encode goes to a fresh
// temporary beside the video (O_EXCL), the mux to another, and only the finished video is renamed onto
// the path; a kept sound takes its .wav name only while no file has it. ffmpeg's exit status is not
// enough to call a video whole (after a failed write, a full disk, it can still exit with 0), so each
// file it made is checked to be a whole MP4 before it is used.
#include "mp4_sink.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "quarlo/core/fresh_file.h"
#include "quarlo/core/run_temporaries.h"
#include "quarlo/log/log.h"
#include "quarlo/payloads/record_requests.h"
#include "record_sink.h"

extern char** environ;

namespace quarlo::renderer {
namespace {

constexpr std::string_view kMuxTarget = "quarlo_plugin_renderer::record_mux";

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

// Blocks SIGPIPE on the calling thread (the writer thread), once.
void block_sigpipe_here() {
  thread_local bool blocked = false;
  if (blocked) return;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  blocked = true;
}

// Takes back a SIGPIPE the failed write left pending on this thread.
void clear_pending_sigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  timespec zero{0, 0};
  while (sigtimedwait(&set, nullptr, &zero) == SIGPIPE) {
  }
}

std::string exit_status_text(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("signal: {} ({})", WTERMSIG(status), strsignal(WTERMSIG(status)));
  return fmt::format("wait status {}", status);
}

struct Spawned {
  pid_t pid = -1;
  int stdin_fd = -1;  // our end of the child's standard input; -1 when it reads the null device
};

// Starts ffmpeg with `args`; stdout goes to the null device, stderr is inherited. With `piped`, stdin
// is a pipe whose writing end is returned; else the null device. Fails with the errno of the start.
Result<Spawned, int> spawn_ffmpeg(const std::vector<std::string>& args, bool piped) {
  std::vector<char*> argv;
  std::string program = "ffmpeg";
  argv.push_back(program.data());
  std::vector<std::string> copies(args);
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  if (piped && pipe2(pipe_fds, O_CLOEXEC) != 0) return err(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (piped) posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t empty, ours;
  sigemptyset(&empty);
  sigemptyset(&ours);
  sigaddset(&ours, SIGPIPE);
  sigaddset(&ours, SIGXFSZ);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &ours);
  posix_spawnattr_setpgroup(&attr, 0);  // a group of its own: the terminal's signals are the player's
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "ffmpeg", &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (piped) close(pipe_fds[0]);
  if (rc != 0) {
    if (piped) close(pipe_fds[1]);
    return err(rc);
  }
  hold_helper_process(pid);  // its group is ended with the process if the process must end mid-run
  return Spawned{pid, piped ? pipe_fds[1] : -1};
}

// The exit status, or the wait's errno.
Result<int, int> wait_child(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return err(errno);
  }
  release_helper_process(pid);
  return status;
}

// Reads a big-endian unsigned number of `n` bytes at `at`; false past the end.
bool read_be(std::ifstream& in, uint64_t at, int n, uint64_t& out) {
  unsigned char bytes[8];
  in.seekg(static_cast<std::streamoff>(at));
  if (!in.read(reinterpret_cast<char*>(bytes), n)) return false;
  out = 0;
  for (int i = 0; i < n; ++i) out = out << 8 | bytes[i];
  return true;
}

// Whether `file` is a whole MP4: its top-level boxes follow one another exactly to the end of the file,
// and the index (moov) and the media data (mdat) are among them.
Result<void> check_whole_mp4(const std::filesystem::path& file) {
  std::error_code ec;
  uint64_t size = std::filesystem::file_size(file, ec);
  if (ec) return err(fmt::format("{}: {}", file.string(), ec.message()));
  std::ifstream in(file, std::ios::binary);
  if (!in) return err(fmt::format("{}: {}", file.string(), errno_text(errno)));
  bool index = false, media = false;
  auto incomplete = [&](std::string_view why) {
    return err(fmt::format("ffmpeg left an incomplete video ({} bytes, {}); its errors are above", size, why));
  };
  for (uint64_t at = 0; at < size;) {
    uint64_t box = 0, type = 0, header = 8;
    if (size - at < 8 || !read_be(in, at, 4, box) || !read_be(in, at + 4, 4, type)) return incomplete("cut short");
    if (box == 1) {
      header = 16;
      if (size - at < 16 || !read_be(in, at + 8, 8, box)) return incomplete("cut short");
    } else if (box == 0) {
      box = size - at;  // the last box runs to the end of the file
    }
    if (box < header || box > size - at) return incomplete("cut short");
    index = index || type == 0x6d6f6f76;  // "moov"
    media = media || type == 0x6d646174;  // "mdat"
    at += box;
  }
  if (!index || !media) return incomplete(index ? "no media data" : "no index");
  return {};
}

class Mp4Sink final : public RecordSink {
 public:
  Mp4Sink(Spawned child, std::string video, std::string staged, Mp4Sound sound)
      : child_(child), video_(std::move(video)), staged_(std::move(staged)), sound_(std::move(sound)) {}
  ~Mp4Sink() override {
    if (child_.stdin_fd >= 0) close(child_.stdin_fd);
    if (child_.pid > 0) (void)wait_child(child_.pid);  // no zombie left behind; the outcome was not asked for
  }

  Result<void> write_frame(const FrameStamp&, std::span<const uint8_t> rgba, uint32_t, uint32_t, uint32_t) override {
    const uint8_t* p = rgba.data();
    size_t left = rgba.size();
    while (left > 0) {
      ssize_t n = write(child_.stdin_fd, p, left);
      if (n < 0) {
        int e = errno;
        if (e == EINTR) continue;
        if (e == EPIPE) clear_pending_sigpipe();
        return err(fmt::format("ffmpeg stopped taking frames: {}", errno_text(e)));
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
    return {};
  }

  Result<void> finish() override {
    close(std::exchange(child_.stdin_fd, -1));
    Result<int, int> status = wait_child(std::exchange(child_.pid, -1));
    if (!status) return err(fmt::format("waiting for ffmpeg: {}", errno_text(status.error())));
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
      return err(fmt::format("ffmpeg failed ({}); its errors are above", exit_status_text(*status)));
    return {};
  }

  Result<void> publish() override {
    Result<void> whole = check_whole_mp4(staged_);
    if (!whole) return whole;
    return publish_recorded_video(staged_, video_, sound_.file, sound_.keep_as);
  }

  void discard() override { discard_recorded_video(staged_, sound_.file); }

 private:
  Spawned child_;
  std::string video_;   // the recording's path
  std::string staged_;  // the file ffmpeg writes, published at the recording's path once whole
  Mp4Sound sound_;      // used up by publish or discard
};

// Runs the mux to `temporary` and waits; the message of a failed start or an unsuccessful exit.
Result<void> run_mux(const std::string& video, const std::string& wav, const std::string& temporary) {
  // -y lets ffmpeg write over the empty file made for it.
  Result<Spawned, int> child = spawn_ffmpeg(ffmpeg_mux_command(video, wav, temporary), false);
  if (!child) return err(fmt::format("starting ffmpeg: {}", errno_text(child.error())));
  Result<int, int> status = wait_child(child->pid);
  if (!status) return err(fmt::format("waiting for ffmpeg: {}", errno_text(status.error())));
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
    return err(fmt::format("ffmpeg failed ({}); its errors are above", exit_status_text(*status)));
  return check_whole_mp4(temporary);
}

// Muxes `staged` and `sound` into a fresh temporary and renames it onto `video`; nothing of it is left
// on failure.
Result<void> mux_onto(const std::string& staged, const std::string& sound, const std::string& video) {
  Result<std::filesystem::path> temporary = stage_beside(video, ".muxing-", ".mp4");
  if (!temporary) return err(temporary.error());
  Result<void> done = run_mux(staged, sound, temporary->string());
  if (done) done = rename_onto(*temporary, video);
  std::error_code ec;
  if (!done) std::filesystem::remove(*temporary, ec);  // a failure to delete is ignored
  return done;
}

// What becomes of the sound once it is in the video: removed, or kept under `keep_as` while free.
void settle_muxed_sound(const std::string& video, const std::string& sound, const std::string& keep_as) {
  std::error_code ec;
  std::string kept;
  if (!keep_as.empty()) {
    Result<void, std::error_code> moved = move_unless_taken(sound, keep_as);
    if (!moved && moved.error() == std::errc::file_exists)
      QLOG(Warn, kMuxTarget, "[renderer] record: {} appeared during the recording; the sound stays in {}", keep_as,
           sound);
    else if (!moved)
      QLOG(Warn, kMuxTarget, "[renderer] record: {}: {}; the sound stays in {}", keep_as, moved.error().message(),
           sound);
    kept = fmt::format("; {} kept", moved ? keep_as : sound);
  } else if (!std::filesystem::remove(sound, ec) && ec) {
    QLOG(Warn, kMuxTarget, "[renderer] record: {}: {}", sound, ec.message());
  }
  QLOG(Info, kMuxTarget, "[renderer] record: sound muxed into {} (AAC 160k){}", video, kept);
}

}  // namespace

bool find_on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string_view rest(path);
  while (true) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      std::error_code ec;
      if (std::filesystem::is_regular_file(std::filesystem::path(dir) / program, ec)) return true;
    }
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

std::string ffmpeg_path_argument(std::string_view path) {
  if (path.starts_with('-')) return "./" + std::string(path);
  return std::string(path);
}

std::vector<std::string> ffmpeg_encode_command(uint32_t width, uint32_t height, uint32_t fps, std::string_view output) {
  return {"-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba",
          "-s", fmt::format("{}x{}", width, height), "-r", fmt::format("{}", fps), "-i", "-",
          "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
          "-preset", "veryfast", "-crf", "20", "-movflags", "+faststart", ffmpeg_path_argument(output)};
}

std::vector<std::string> ffmpeg_mux_command(std::string_view video, std::string_view wav, std::string_view temporary) {
  return {"-hide_banner", "-loglevel", "error", "-y", "-i", ffmpeg_path_argument(video), "-i",
          ffmpeg_path_argument(wav), "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-c:a", "aac",
          "-b:a", "160k", "-shortest", "-movflags", "+faststart", ffmpeg_path_argument(temporary)};
}

Result<std::unique_ptr<RecordSink>> open_mp4_encoder(const std::string& path, uint32_t fps, uint32_t width,
                                                     uint32_t height, Mp4Sound sound) {
  if (Result<void> parent = make_parent_folder(path); !parent) return err(parent.error());
  Result<std::filesystem::path> staged = stage_beside(path, ".recording-", ".mp4");
  if (!staged) return err(staged.error());
  auto fail = [&](std::string message) -> Result<std::unique_ptr<RecordSink>> {
    std::error_code ec;
    std::filesystem::remove(*staged, ec);  // a failure to delete is ignored
    return err(std::move(message));
  };
  block_sigpipe_here();
  Result<Spawned, int> child = spawn_ffmpeg(ffmpeg_encode_command(width, height, fps, staged->string()), true);
  if (!child) {
    if (child.error() == ENOENT) return fail("ffmpeg is not on PATH: install it, or record to a .gif or a directory");
    return fail(fmt::format("starting ffmpeg: {}", errno_text(child.error())));
  }
  if (child->stdin_fd < 0) return fail("ffmpeg has no stdin");
  return std::unique_ptr<RecordSink>(new Mp4Sink(*child, path, staged->string(), std::move(sound)));
}

Result<void> publish_recorded_video(const std::string& staged, const std::string& video, const std::string& sound,
                                    const std::string& keep_as) {
  std::error_code ec;
  if (!sound.empty() && !std::filesystem::is_regular_file(sound, ec)) {
    QLOG(Warn, kMuxTarget, "[renderer] record: no sound was recorded ({} is missing); {} stays silent", sound, video);
  } else if (!sound.empty()) {
    Result<void> muxed = mux_onto(staged, sound, video);
    if (!muxed) return err(fmt::format("adding the sound failed: {}", muxed.error()));
    std::filesystem::remove(staged, ec);  // its copy is in the video; a failure to delete is ignored
    settle_muxed_sound(video, sound, keep_as);
    return {};
  }
  return rename_onto(staged, video);
}

void discard_recorded_video(const std::string& staged, const std::string& sound) {
  std::error_code ec;
  if (!staged.empty()) std::filesystem::remove(staged, ec);  // none there, or not removable: nothing more to do
  if (!sound.empty()) std::filesystem::remove(sound, ec);
}

}  // namespace quarlo::renderer
