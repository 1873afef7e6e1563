#include "quarlo/payloads/record_requests.h"

#include <filesystem>
#include <system_error>

#include "quarlo/core/payload.h"
#include "quarlo/core/utf8.h"

namespace quarlo {
namespace {

std::vector<uint8_t> with_head(std::initializer_list<uint32_t> head, std::string_view path) {
  std::vector<uint8_t> out;
  PayloadWriter w(out);
  for (uint32_t v : head) w.u32(v);
  w.raw(std::span(reinterpret_cast<const uint8_t*>(path.data()), path.size()));
  return out;
}

// The text from the reader's position to the end: fails when empty or not UTF-8.
Decoded<std::string_view> tail_path(PayloadReader& r) {
  auto rest = *r.take(r.remaining());
  if (rest.empty()) return err(PayloadError{"empty path"});
  if (!utf8::valid(rest)) return err(PayloadError{"path not UTF-8"});
  return std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size());
}

}  // namespace

std::vector<uint8_t> encode_record_request(uint32_t fps, RecordAudioMode audio, std::string_view sound_path,
                                           std::string_view path) {
  std::vector<uint8_t> out;
  PayloadWriter w(out);
  w.u32(fps);
  w.u32(static_cast<uint32_t>(audio));
  w.string(sound_path);
  w.raw(std::span(reinterpret_cast<const uint8_t*>(path.data()), path.size()));
  return out;
}

std::vector<uint8_t> encode_audio_record_request(uint32_t fps, std::string_view path) {
  return with_head({fps}, path);
}

Decoded<RecordRequest> decode_record_request(std::span<const uint8_t> payload) {
  PayloadReader r(payload);
  uint32_t fps = 0, mode = 0;
  if (!r.read(fps) || !r.read(mode)) return err(PayloadError{"short payload"});
  if (mode > 2) return err(PayloadError{"unknown sound mode"});
  if (fps == 0) return err(PayloadError{"fps 0"});
  std::optional<std::string_view> sound = r.string();
  if (!sound) return err(PayloadError{"sound path short or not UTF-8"});
  auto path = tail_path(r);
  if (!path) return err(path.error());
  return RecordRequest{fps, static_cast<RecordAudioMode>(mode), *sound, *path};
}

Decoded<AudioRecordRequest> decode_audio_record_request(std::span<const uint8_t> payload) {
  PayloadReader r(payload);
  uint32_t fps = 0;
  if (!r.read(fps)) return err(PayloadError{"short payload"});
  if (fps == 0) return err(PayloadError{"fps 0"});
  auto path = tail_path(r);
  if (!path) return err(path.error());
  return AudioRecordRequest{fps, *path};
}

std::vector<uint8_t> encode_audio_record_done(bool written, std::string_view reason) {
  std::vector<uint8_t> out;
  PayloadWriter w(out);
  w.u8(written ? 1 : 0);
  w.raw(std::span(reinterpret_cast<const uint8_t*>(reason.data()), reason.size()));
  return out;
}

Decoded<AudioRecordDone> decode_audio_record_done(std::span<const uint8_t> payload) {
  PayloadReader r(payload);
  uint8_t written = 0;
  if (!r.read(written)) return err(PayloadError{"short payload"});
  if (written > 1) return err(PayloadError{"unknown written flag"});
  auto rest = *r.take(r.remaining());
  std::string_view reason(reinterpret_cast<const char*>(rest.data()), rest.size());
  if (!utf8::valid(reason)) return err(PayloadError{"reason not UTF-8"});
  return AudioRecordDone{written == 1, reason};
}

namespace {

// Whether `target` ends in `ext` (lower case), in any letter case.
bool ends_with_extension(std::string_view target, std::string_view ext) {
  if (target.size() < ext.size()) return false;
  std::string_view end = target.substr(target.size() - ext.size());
  for (size_t i = 0; i < ext.size(); ++i) {
    char c = end[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ext[i]) return false;
  }
  return true;
}

}  // namespace

bool recording_is_mp4(std::string_view target) { return ends_with_extension(target, ".mp4"); }

bool recording_is_gif(std::string_view target) { return ends_with_extension(target, ".gif"); }

bool recording_is_folder(std::string_view target) {
  if (!target.empty() && target.back() == '/') return true;
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::path(target), ec);
}

std::string recording_wav_path(std::string_view target) {
  if (!target.empty() && target.back() == '/') return std::string(target) + "audio.wav";
  std::filesystem::path p(target);
  if (recording_is_folder(target)) return (p / "audio.wav").string();
  return p.replace_extension("wav").string();
}

}  // namespace quarlo
