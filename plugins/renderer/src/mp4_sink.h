// mp4_sink.h: MP4 recordings through the outside ffmpeg program: the two argument lists, the PATH
// check made when a recording opens, and the mux that adds the recorded WAV after the encode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quarlo/core/result.h"

namespace quarlo::renderer {

// Whether a regular file named `program` is in one of PATH's directories (unset PATH: none).
bool find_on_path(std::string_view program);

// A path ffmpeg can only read as a file: one starting with '-' gets "./" in front.
std::string ffmpeg_path_argument(std::string_view path);

// The arguments after "ffmpeg" for encoding raw RGBA frames of width x height at fps from stdin.
std::vector<std::string> ffmpeg_encode_command(uint32_t width, uint32_t height, uint32_t fps, std::string_view output);
// The arguments after "ffmpeg" for copying the video and adding the WAV as AAC into `temporary`.
std::vector<std::string> ffmpeg_mux_command(std::string_view video, std::string_view wav, std::string_view temporary);

// Publishes a finished encode, `staged` (clip.recording-XXXXXX.mp4 beside `video`), at `video`. With a
// `sound` file the sound is added first through a fresh temporary (clip.muxing-XXXXXX.mp4, never a file
// that was there, checked to be a whole MP4), then the sound is removed, or with `keep_as` given that
// name when no file has it; a sound file that is missing gives a silent video with a warning. A failed
// mux or rename is the error ("adding the sound failed: ...", "replacing ...: ..."): then nothing is
// at `video` that the recording made, and the caller discards the rest. Writer thread.
Result<void> publish_recorded_video(const std::string& staged, const std::string& video, const std::string& sound,
                                    const std::string& keep_as);
// Removes what a recording that was not written leaves: its staged video and its sound (each if any).
void discard_recorded_video(const std::string& staged, const std::string& sound);

}  // namespace quarlo::renderer
