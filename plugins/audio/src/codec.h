// codec.h: sound files to clips: the kind chosen by the first bytes, then the WAV, FLAC or MP3 decoder.
#pragma once

#include <cstdint>
#include <span>

#include "quarlo/audio/decoded_sound.h"

namespace quarlo::audio {

// "RIFF"...."WAVE" is WAV, "fLaC" is FLAC, "ID3" or an MPEG frame sync is MP3; anything else goes to the
// WAV reader, which rejects what it cannot parse. Null when the file does not decode.
SharedSound decode_sound(std::span<const uint8_t> file);

// Each takes the whole file; null when it does not decode.
SharedSound decode_wav(std::span<const uint8_t> file);
SharedSound decode_flac(std::span<const uint8_t> file);
SharedSound decode_mp3(std::span<const uint8_t> file);

}  // namespace quarlo::audio
