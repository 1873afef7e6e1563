// wav_bytes.cpp: the WAV image is the engine's one WAV writer's.
#include "wav_bytes.h"

#include "quarlo/wav/wav_header.h"

namespace quarlo::script {

std::vector<uint8_t> encode_wav_bytes(uint32_t sample_rate, uint16_t channels, std::span<const uint8_t> pcm16) {
  return wav::encode_pcm16_image(sample_rate, channels, pcm16);
}

}  // namespace quarlo::script
