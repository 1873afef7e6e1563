// codec.cpp: the decoders' shared frame. Integer samples become floats of full scale 1.0 by dividing by
// 2^(bits - 1) (8-bit WAV samples are unsigned and read as the byte minus 128); the clip keeps the
// file's rate: the mixer resamples. Counts a header announces are hints: one past the limits refuses
// the file, one within them only reserves room, and every slice is checked again as its samples come,
// so a file that lies about its length is caught either way. No exception leaves a decode: a decoder
// that cannot grow its clip fails with a message instead.
#include "codec.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include <fmt/format.h>

#include "quarlo/wav/wav_reader.h"

namespace quarlo::audio {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

bool starts_with(std::span<const uint8_t> f, size_t at, const char* tag) {
  size_t n = std::strlen(tag);
  return f.size() >= at + n && std::memcmp(f.data() + at, tag, n) == 0;
}

uint64_t ceil_div(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

// Which limit `samples` samples of this layout pass, if any; `announced` adds the amount the header gave.
Result<void> check_limits(uint64_t samples, uint32_t channels, uint32_t rate, bool announced) {
  const uint64_t frames = samples / std::max<uint32_t>(channels, 1);
  if (rate > 0 && frames > kMaxSoundSeconds * rate) {
    if (!announced) return err(fmt::format("longer than {} s", kMaxSoundSeconds));
    return err(fmt::format("longer than {} s ({} s)", kMaxSoundSeconds, ceil_div(frames, rate)));
  }
  if (samples > kMaxSoundBytes / sizeof(float)) {
    if (!announced) return err(fmt::format("larger than {} MiB decoded", kMaxSoundBytes / kMiB));
    return err(fmt::format("larger than {} MiB decoded ({} MiB)", kMaxSoundBytes / kMiB,
                           ceil_div(samples * sizeof(float), kMiB)));
  }
  return {};
}

// WAV: the reader parses the header and borrows the data; a data chunk running past the file keeps
// what is there. The sample count is known at the start, so the whole clip is reserved once.
class WavDecode final : public SoundDecode {
 public:
  explicit WavDecode(std::span<const uint8_t> file) : file_(file) {}

 private:
  Result<void> read_header() override {
    Result<wav::WavView> view = wav::read_wav(file_);
    if (!view) return err(view.error());
    view_ = *view;
    if (Result<void> r = set_layout(view_.format.channels, view_.format.sample_rate); !r) return r;
    return expect(view_.sample_count());
  }

  Result<bool> decode_some(size_t budget) override {
    const size_t done = samples();
    const size_t n = std::min(view_.sample_count() - done, budget);
    Result<float*> out = append(n);
    if (!out) return err(out.error());
    for (size_t i = 0; i < n; ++i) (*out)[i] = wav::sample_at(view_, done + i);
    return samples() == view_.sample_count();
  }

  std::span<const uint8_t> file_;
  wav::WavView view_;
};

// What a file none of the three decoders takes holds, as far as its first bytes tell: the common
// kinds by name, anything else by those bytes.
std::string other_kind(std::span<const uint8_t> f) {
  if (f.empty()) return "an empty file";
  if (starts_with(f, 0, "OggS")) {
    const size_t packet = f.size() > 26 ? 27 + size_t{f[26]} : f.size();  // after the first page's segment table
    if (starts_with(f, packet, "\x01vorbis")) return "Ogg Vorbis";
    if (starts_with(f, packet, "OpusHead")) return "Ogg Opus";
    return "Ogg";
  }
  if (starts_with(f, 0, "FORM") && (starts_with(f, 8, "AIFF") || starts_with(f, 8, "AIFC"))) return "AIFF";
  if (starts_with(f, 4, "ftyp")) return "MP4/M4A";
  std::string head = "unknown, first bytes";
  for (size_t i = 0; i < std::min<size_t>(f.size(), 4); ++i) head += fmt::format(" {:02x}", f[i]);
  return head;
}

Result<std::unique_ptr<SoundDecode>> opened(std::unique_ptr<SoundDecode> d) {
  if (Result<void> r = d->open(); !r) return err(r.error());
  return d;
}

Result<SharedSound> decode_whole(Result<std::unique_ptr<SoundDecode>> d) {
  if (!d) return err(d.error());
  for (;;) {
    Result<bool> r = (*d)->step(SIZE_MAX);
    if (!r) return err(r.error());
    if (*r) return (*d)->finish();
  }
}

}  // namespace

Result<void> SoundDecode::open() {
  try {
    return read_header();
  } catch (const std::bad_alloc&) {
    return err("out of memory");
  } catch (const std::exception& e) {
    return err(fmt::format("internal error: {}", e.what()));
  }
}

Result<bool> SoundDecode::step(size_t budget) {
  try {
    return decode_some(std::max<size_t>(budget, 1));
  } catch (const std::bad_alloc&) {
    return err("out of memory");
  } catch (const std::exception& e) {
    return err(fmt::format("internal error: {}", e.what()));
  }
}

SharedSound SoundDecode::finish() {
  sound_.frames = frame_count();
  // A header that announced more than came kept room that nothing uses.
  if (sound_.samples.capacity() - sound_.samples.size() > sound_.samples.size() / 8) {
    try {
      sound_.samples.shrink_to_fit();
    } catch (const std::bad_alloc&) {  // the clip stays as it is, room and all
    }
  }
  return std::make_shared<const DecodedSound>(std::move(sound_));
}

uint64_t SoundDecode::frame_count() const { return sound_.samples.size() / std::max<uint32_t>(sound_.channels, 1); }

Result<void> SoundDecode::set_layout(uint32_t channels, uint32_t sample_rate) {
  if (Result<void> r = wav::check_sound_layout(channels, sample_rate); !r) return r;
  sound_.channels = channels;
  sound_.sample_rate = sample_rate;
  return {};
}

Result<void> SoundDecode::expect(uint64_t samples) {
  if (Result<void> r = check_limits(samples, sound_.channels, sound_.sample_rate, true); !r) return r;
  sound_.samples.reserve(static_cast<size_t>(samples));
  return {};
}

Result<float*> SoundDecode::append(size_t count) {
  const size_t at = sound_.samples.size();
  if (Result<void> r = check_limits(uint64_t{at} + count, sound_.channels, sound_.sample_rate, false); !r)
    return err(r.error());
  sound_.samples.resize(at + count);
  return sound_.samples.data() + at;
}

std::unique_ptr<SoundDecode> make_wav_decode(std::span<const uint8_t> file) { return std::make_unique<WavDecode>(file); }

Result<std::unique_ptr<SoundDecode>> begin_decode(std::span<const uint8_t> file) {
  if (starts_with(file, 0, "RIFF") && starts_with(file, 8, "WAVE")) return opened(make_wav_decode(file));
  if (starts_with(file, 0, "fLaC")) return opened(make_flac_decode(file));
  if (file.size() >= 3 && (starts_with(file, 0, "ID3") || (file[0] == 0xFF && (file[1] & 0xE0) == 0xE0)))
    return opened(make_mp3_decode(file));
  // The WAV reader takes only RIFF files; a damaged one keeps its reason, anything else is named.
  Result<std::unique_ptr<SoundDecode>> wav = opened(make_wav_decode(file));
  if (wav || starts_with(file, 0, "RIFF")) return wav;
  return err(fmt::format("unsupported sound format: {} (this engine plays WAV, FLAC and MP3)", other_kind(file)));
}

Result<SharedSound> decode_sound(std::span<const uint8_t> file) { return decode_whole(begin_decode(file)); }
Result<SharedSound> decode_wav(std::span<const uint8_t> file) { return decode_whole(opened(make_wav_decode(file))); }
Result<SharedSound> decode_flac(std::span<const uint8_t> file) { return decode_whole(opened(make_flac_decode(file))); }
Result<SharedSound> decode_mp3(std::span<const uint8_t> file) { return decode_whole(opened(make_mp3_decode(file))); }

}  // namespace quarlo::audio
