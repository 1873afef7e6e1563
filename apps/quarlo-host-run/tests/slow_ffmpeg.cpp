// slow_ffmpeg.cpp: a stand-in for ffmpeg that recording tests put first on PATH. An encode (input "-")
// runs the real /usr/bin/ffmpeg behind a pipe that this program fills slowly, a few milliseconds per
// 64 KiB, so the recording's writer falls behind any game loop; every other run (the sound mux) is
// the real program itself.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kReal = "/usr/bin/ffmpeg";
constexpr useconds_t kPausePerChunk = 3000;  // microseconds

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool encode = false;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-i") == 0 && std::strcmp(argv[i + 1], "-") == 0) encode = true;
  argv[0] = const_cast<char*>(kReal);
  if (!encode) {
    execv(kReal, argv);
    return 127;
  }
  int fds[2];
  if (pipe(fds) != 0) return 126;
  pid_t pid = fork();
  if (pid < 0) return 126;
  if (pid == 0) {
    dup2(fds[0], 0);
    close(fds[0]);
    close(fds[1]);
    execv(kReal, argv);
    _exit(127);
  }
  close(fds[0]);
  signal(SIGPIPE, SIG_IGN);
  std::vector<char> buf(65536);
  while (true) {
    ssize_t n = read(0, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    usleep(kPausePerChunk);
    if (!write_all(fds[1], buf.data(), static_cast<size_t>(n))) break;
  }
  close(fds[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
