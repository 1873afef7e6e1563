// record_fixtures.h: synthetic recorded frames, a scoped PATH, and a small program runner
// for the recording tests (no GPU).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarlo/testing/files.h"
#include "quarlo/testing/png.h"
#include "record_writer.h"

extern char** environ;

namespace quarlo::renderer::testing {

using Rgb = std::array<uint8_t, 3>;

// A w x h frame of one colour in padded rows (256-byte pitch), stamped with `frame` at 30 fps.
inline RecordedFrame solid_frame(uint32_t w, uint32_t h, Rgb c, uint64_t frame, bool bgra = false) {
  RecordedFrame f;
  f.width = w;
  f.height = h;
  f.bytes_per_row = (uint64_t{w} * 4 + 255) / 256 * 256;
  f.pixels.assign(f.bytes_per_row * h, 0x77);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = f.pixels.data() + y * f.bytes_per_row + x * 4;
      p[0] = bgra ? c[2] : c[0];
      p[1] = c[1];
      p[2] = bgra ? c[0] : c[2];
      p[3] = 9;  // never used: recorded pixels are opaque
    }
  f.frame = frame;
  f.time = static_cast<double>(frame) / 30;
  f.wall = 0.5 * static_cast<double>(frame);
  f.bgra = bgra;
  return f;
}

using quarlo::testing::Png;
using quarlo::testing::read_png;

// PATH replaced for the test's lifetime.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) {
    if (const char* p = std::getenv("PATH")) old_ = p;
    setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() {
    if (old_) setenv("PATH", old_->c_str(), 1);
    else unsetenv("PATH");
  }

 private:
  std::optional<std::string> old_;
};

// Runs `program` (through PATH) with `args`; its standard output, or none when it could not run or
// did not exit with 0.
inline std::optional<std::string> program_output(const std::string& program, const std::vector<std::string>& args,
                                                 const std::filesystem::path& scratch) {
  std::filesystem::path out = scratch / "program-output.txt";
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return quarlo::testing::read_file(out);
}

}  // namespace quarlo::renderer::testing
