#!/bin/sh
# Writes tests/data/vorbis_tone.ogg and opus_tone.ogg, the Ogg fixtures of the decoder tests (run once;
# the files are committed): 50 ms of a 440 Hz tone at 48000 Hz, encoded by ffmpeg. The engine plays
# neither; the tests check that each is named in the refusal.
set -e
cd "$(dirname "$0")"
tone="sine=frequency=440:duration=0.05:sample_rate=48000"
ffmpeg -v error -y -f lavfi -i "$tone" -c:a libvorbis -b:a 32k vorbis_tone.ogg
ffmpeg -v error -y -f lavfi -i "$tone" -c:a libopus -b:a 16k opus_tone.ogg
