// codec.h: sound files to clips: the kind chosen by the first bytes, then the WAV, FLAC or MP3 decoder,
// run whole or a slice at a time, within the limits every decoded sound keeps.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "quarlo/audio/decoded_sound.h"
#include "quarlo/core/result.h"
#include "quarlo/payloads/audio_records.h"  // kMaxSoundSeconds, kMaxSoundBytes: the limits every sound keeps

namespace quarlo::audio {

// One file being decoded. It reads the caller's bytes, which must outlive it. Main thread only.
class SoundDecode {
 public:
  virtual ~SoundDecode() = default;

  // Reads the header; refuses a file that cannot decode, or whose announced size passes the limits.
  Result<void> open();
  // Decodes on until about `budget` more samples came (always at least one frame of the file, so a
  // slice may pass the budget by one frame). True once the sound is whole; an error ends the decode.
  Result<bool> step(size_t budget);
  // Samples decoded so far, all channels.
  uint64_t samples() const { return sound_.samples.size(); }
  // The clip, once `step` gave true; the decode is spent afterwards.
  SharedSound finish();

 protected:
  virtual Result<void> read_header() = 0;
  virtual Result<bool> decode_some(size_t budget) = 0;
  // Frames of the finished clip: whole frames of the samples unless the format counts its own.
  virtual uint64_t frame_count() const;

  // Sets the clip's layout, refused outside 1..8 channels and 1..768000 Hz.
  Result<void> set_layout(uint32_t channels, uint32_t sample_rate);
  // A sample count the header announces: refused past the limits, else room kept for it.
  Result<void> expect(uint64_t samples);
  // `count` more samples at the end, zero until written; refused when the sound would pass a limit.
  Result<float*> append(size_t count);

  DecodedSound sound_;
};

// The decoders, not yet opened.
std::unique_ptr<SoundDecode> make_wav_decode(std::span<const uint8_t> file);
std::unique_ptr<SoundDecode> make_flac_decode(std::span<const uint8_t> file);
std::unique_ptr<SoundDecode> make_mp3_decode(std::span<const uint8_t> file);

// "RIFF"...."WAVE" is WAV, "fLaC" is FLAC, "ID3" or an MPEG frame sync is MP3; anything else goes to the
// WAV reader, which rejects what it cannot parse. Opened; the error says why the file does not decode:
// for a file that is not RIFF either, "unsupported sound format: {kind} (this engine plays WAV, FLAC
// and MP3)" with the kind its first bytes tell ("Ogg Vorbis", "Ogg Opus", "AIFF", ...).
Result<std::unique_ptr<SoundDecode>> begin_decode(std::span<const uint8_t> file);

// The whole file at once.
Result<SharedSound> decode_sound(std::span<const uint8_t> file);
Result<SharedSound> decode_wav(std::span<const uint8_t> file);
Result<SharedSound> decode_flac(std::span<const uint8_t> file);
Result<SharedSound> decode_mp3(std::span<const uint8_t> file);

}  // namespace quarlo::audio
