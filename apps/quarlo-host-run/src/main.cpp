// main.cpp: quarlo-host-run GAME_DIR [host arguments...]: runs a game folder through the host with
// the player's plugins and its [window] settings, and hands it the host run arguments unchanged after
// them, including those no player flag produces (-screenshot=shot.png -screenshot-frame=5
// -max-frames=60, -record=clip.mp4); an argument no host reader takes is refused as the player refuses.
// The game author's runner for a folder under development (hot reload, the error overlay, play files)
// and a program of the project's tests, benchmarks and tools; it is built into the build folder and
// never installed.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "quarlo/core/file_size_signal.h"
#include "quarlo/core/stop_signals.h"
#include "quarlo/player/args.h"
#include "quarlo/player/host_run.h"

namespace {

constexpr std::string_view kUsage =
    "usage: quarlo-host-run GAME_DIR [host arguments...]\n"
    "  runs the game in GAME_DIR with the player's plugins and its [window] settings; the arguments\n"
    "  after it go to the host as they are, over those settings, and any other is refused:\n"
    "  -headless -mute -max-frames=N -max-seconds=S -max-fps=N -no-pause-unfocused\n"
    "  -fullscreen -no-vsync -screenshot=PATH -screenshot-frame=N -record=PATH (clip.mp4, anim.gif or\n"
    "  a folder/) -record-from=N -record-to=N -record-fps=N -record-audio=off|keep_wav\n"
    "  and the runner's own: -play=FILE (a play file drives the input, as quarlo-test --play does: every\n"
    "  frame steps the game 1/60 s, with quarlo-test's seed) -no-reload (edited modules are not reloaded\n"
    "  while it runs)\n"
    "  the first runtime error, and a reload that fails, are drawn over the game, which runs on\n"
    "  standard error shows the game's own lines, warnings and errors; QUARLO_LOG=info shows every line\n"
    "  exit code 0 when the run ended well (a screenshot or recording asked for was written), 1\n"
    "  otherwise (the game did not load, the game or its play file had a runtime error, or the play file\n"
    "  did not load), 2 for a bad command line or a missing play file\n";

}  // namespace

int main(int argc, char** argv) {
  quarlo::install_stop_signals();
  quarlo::ignore_file_size_signal();
  if (argc >= 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    (void)std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    return 0;
  }
  if (argc < 2 || argv[1][0] == '-') {
    (void)std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
    return 2;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  auto run = quarlo::player::split_folder_run_args(args);
  if (!run) return quarlo::player::refuse_command_line(run.error(), kUsage);
  return quarlo::player::run_game_folder(argv[1], *run);
}
