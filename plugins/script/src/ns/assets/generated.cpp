// generated.cpp: textures made from pixels and sounds made from samples. Their identity is a
// description holding the size, the options and a 64-bit FNV-1a hash of the bytes, so identical bytes
// give the same handle and reach the engine once. Textures go straight to the renderer; sounds go to
// the audio plugin as an assets.loaded the script writes itself.
#include <lua.hpp>

#include <fmt/format.h>

#include "ns/assets/assets.h"
#include "bus_limit.h"
#include "engine_queue.h"
#include "texture_options.h"
#include "wav_bytes.h"
#include "quarlo/core/asset_codec.h"

namespace quarlo::script {
namespace {

// The low 32 bits are zero, so adding a 32-bit entry index never carries into the upper half:
// index 3 gives 0x5c211a6e00000003.
constexpr uint64_t kTextureTagBase = 0x5c211a6e00000000;  // apart from other texture creators' tags
constexpr uint32_t kSoundHandleBase = 0x5c210000;          // apart from the assets registry's handles
constexpr int64_t kMaxTextureSide = 8192;
constexpr int64_t kMinSampleRate = 8000, kMaxSampleRate = 192000;

// Each byte is xored in before the multiply, and the product wraps modulo 2^64, which is well
// defined for an unsigned type. Empty input returns the starting value unchanged.
uint64_t fnv1a(std::span<const uint8_t> bytes) {
  uint64_t h = 0xcbf29ce484222325;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3;
  }
  return h;
}

// The span borrows the string's memory and copies nothing, so it is good only while the Lua string
// stays alive, here as an argument on the stack.
std::span<const uint8_t> as_bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Takes the full 64-bit value, so a side such as 2^32 + 1 is refused here instead of wrapping to 1
// in the later cast to uint32_t.
std::optional<ScriptError> side_error(const CallArgs& args, int n, const char* name, int64_t v) {
  if (v >= 1 && v <= kMaxTextureSide) return std::nullopt;
  return arg_error(args, n, name, fmt::format("expected 1..{}, got {}", kMaxTextureSide, v));
}

ArgResult<int> texture_from_pixels(lua_State* L) {
  CallArgs args(L, "quarlo.assets.texture_from_pixels");
  auto width = arg_integer(args, 1, "width");
  if (!width) return err(width.error());
  auto height = arg_integer(args, 2, "height");
  if (!height) return err(height.error());
  // Both sides must be in range before they are multiplied: the largest product is 8192 * 8192 * 4
  // = 268435456 bytes, far from overflowing int64_t.
  if (auto e = side_error(args, 1, "width", *width)) return err(std::move(*e));
  if (auto e = side_error(args, 2, "height", *height)) return err(std::move(*e));
  auto pixels = arg_lua_string(args, 3, "pixels");
  if (!pixels) return err(pixels.error());
  // Four bytes per pixel, with no row padding: a 2x2 texture needs exactly 16 bytes, and both
  // shorter and longer strings are refused.
  auto expected = static_cast<size_t>(*width * *height * 4);
  if (pixels->size() != expected) {
    return err(arg_error(args, 3, "pixels", fmt::format("expected {} bytes, got {}", expected, pixels->size())));
  }
  auto filter = read_texture_opts(args, 4);
  if (!filter) return err(filter.error());
  uint32_t index = queue_pixel_texture(script_state(L), static_cast<uint32_t>(*width), static_cast<uint32_t>(*height),
                                       as_bytes(*pixels), *filter, false);
  handle_userdata(L, index, AssetKind::Texture);
  return 1;
}

ArgResult<int> sound_from_samples(lua_State* L) {
  CallArgs args(L, "quarlo.assets.sound_from_samples");
  auto rate = arg_integer(args, 1, "sample_rate");
  if (!rate) return err(rate.error());
  // Checked before the casts below, which would silently narrow a rate that does not fit in 32
  // bits.
  if (*rate < kMinSampleRate || *rate > kMaxSampleRate) {
    return err(arg_error(args, 1, "sample_rate", fmt::format("expected {}..{}, got {}", kMinSampleRate, kMaxSampleRate, *rate)));
  }
  auto channels = arg_integer(args, 2, "channels");
  if (!channels) return err(channels.error());
  if (*channels != 1 && *channels != 2) return err(arg_error(args, 2, "channels", fmt::format("expected 1 or 2, got {}", *channels)));
  auto samples = arg_lua_string(args, 3, "samples");
  if (!samples) return err(samples.error());
  // The sound travels as a WAV file (a 44-byte header) inside one engine message with its name.
  if (auto e = bus_payload_error(args, 3, "samples", samples->size(), 256)) return err(std::move(*e));
  // One frame is a 16-bit sample for each channel: 2 bytes for mono, 4 for stereo. Six bytes are
  // three mono frames, but are refused as stereo because 6 % 4 leaves 2.
  size_t frame = static_cast<size_t>(2 * *channels);
  if (samples->empty() || samples->size() % frame != 0) {
    return err(arg_error(args, 3, "samples",
                         fmt::format("expected a non-zero multiple of {} bytes (16-bit samples, {} channel(s)), got {}",
                                     frame, *channels, samples->size())));
  }
  uint32_t index = publish_generated_sound(script_state(L), static_cast<uint32_t>(*rate),
                                           static_cast<uint16_t>(*channels), as_bytes(*samples));
  handle_userdata(L, index, AssetKind::Sound);
  return 1;
}

constexpr ApiFunction kGenerated[] = {
    {"texture_from_pixels", lua_entry<texture_from_pixels>},
    {"sound_from_samples", lua_entry<sound_from_samples>},
};

}  // namespace

std::span<const ApiFunction> generated_asset_functions() { return kGenerated; }

uint32_t queue_pixel_texture(ScriptState& s, uint32_t width, uint32_t height, std::span<const uint8_t> rgba,
                             TextureFilter filter, bool data) {
  // The name is the lookup key, so whatever makes two textures differ has to be in it: size,
  // filter, the data flag and the hash. An option left out would make a second texture reuse the
  // first one's entry.
  std::string name = fmt::format("<pixels {}x{} {}{} {:016x}>", width, height, texture_filter_name(filter),
                                 data ? " data" : "", fnv1a(rgba));
  bool added = false;
  uint32_t index = find_or_add_asset(s.assets, s.released_assets, AssetKind::Texture, std::move(name),
                                     AssetSource{AssetSource::Pixels, 0}, added);
  // A known description ends here with the existing index, so nothing is uploaded again.
  if (!added) return index;
  // The tag depends on the index, so it can be set only after the entry exists. Indices start at
  // 1, hence index - 1 for the place in the vector. The same tag goes into the entry and the
  // message.
  uint64_t tag = kTextureTagBase + index;
  s.assets[index - 1].source.tag = tag;
  s.assets[index - 1].engine_bytes = rgba.size();
  std::vector<uint8_t> payload;
  encode_create_texture(tag, width, height, rgba, filter, data, payload);
  queue_engine_message(s, kRendererCreateTexture, payload);
  return index;
}

uint32_t publish_generated_sound(ScriptState& s, uint32_t sample_rate, uint16_t channels, std::span<const uint8_t> pcm16) {
  std::string name = fmt::format("<samples {} Hz {} ch {:016x}>", sample_rate, channels, fnv1a(pcm16));
  bool added = false;
  // The name is copied here, not moved as for textures, because it is needed again below as the
  // path of the message.
  uint32_t index = find_or_add_asset(s.assets, s.released_assets, AssetKind::Sound, name,
                                     AssetSource{AssetSource::Samples, 0}, added);
  if (!added) return index;
  // Each 2-byte sample grows to 4 bytes, so 1000 bytes of input count as 2000.
  s.assets[index - 1].engine_bytes = pcm16.size() * 2;  // decoded to 32-bit floats
  std::vector<uint8_t> wav = encode_wav_bytes(sample_rate, channels, pcm16);
  AssetLoaded loaded;
  loaded.has_handle = true;
  // The index part is offset by the base, so entry 5 travels as 0x5c210005, together with the
  // generation its entry holds.
  loaded.handle = AssetHandle{kSoundHandleBase + index, s.assets[index - 1].generation};
  loaded.version = 1;
  loaded.kind = quarlo::AssetKind::Sound;
  loaded.path = name;
  loaded.bytes = wav;
  std::vector<uint8_t> payload;
  encode_asset_loaded(loaded, payload);
  queue_engine_message(s, kAssetsLoaded, payload);
  return index;
}

}  // namespace quarlo::script
