// flac_bytes.h: FLAC streams written by hand for decoder tests: frames of one constant sample value
// behind a stream info whose fields, announced length included, the test chooses freely.
#pragma once

#include <cstdint>
#include <vector>

namespace quarlo::testing {

struct FlacStream {
  uint32_t channels = 1;         // 1..8
  uint32_t sample_rate = 44100;  // the stream info's 20 bits; the frames take theirs from it
  uint32_t bits = 16;            // the stream info's bits per sample, 1..32; the frames take theirs from it
  uint32_t block = 4096;         // samples per channel in each frame, 1..65535
  uint64_t blocks = 1;           // frames
  uint64_t announced = 0;        // the stream info's total sample count per channel (36 bits); 0: unknown
  int32_t value = 0;             // every sample
};

// "fLaC", the stream info, then `blocks` frames of constant subframes with their checksums.
std::vector<uint8_t> flac_bytes(const FlacStream& s);

}  // namespace quarlo::testing
