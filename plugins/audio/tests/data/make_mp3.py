#!/usr/bin/env python3
"""Writes tests/data/stereo_then_mono.mp3, the MP3 fixture of the decoder tests (run once; the file is
committed): MPEG-1 Layer III at 48000 Hz and 64 kbit/s, 192-byte frames, self-contained (no bit
reservoir). Each granule of each channel holds one Huffman pair (table 1) for the lowest spectral line,
so every frame decodes to a quiet low tone. Six stereo frames, 40 bytes of damage (no frame sync in
them), then four mono frames.
"""
import pathlib


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, width):
        self.bits += [(value >> (width - 1 - i)) & 1 for i in range(width)]

    def bytes(self, size):
        assert len(self.bits) <= size * 8, "frame overflow"
        self.bits += [0] * (size * 8 - len(self.bits))
        return bytes(int("".join(map(str, self.bits[i:i + 8])), 2) for i in range(0, len(self.bits), 8))


def frame(channels):
    b = Bits()
    b.put(0x7FF, 11)   # frame sync
    b.put(0b11, 2)     # MPEG-1
    b.put(0b01, 2)     # Layer III
    b.put(1, 1)        # no CRC
    b.put(5, 4)        # 64 kbit/s
    b.put(0b01, 2)     # 48000 Hz
    b.put(0, 1)        # no padding
    b.put(0, 1)        # private
    b.put(0b00 if channels == 2 else 0b11, 2)  # stereo or single channel
    b.put(0, 2)        # mode extension
    b.put(0, 1)        # copyright
    b.put(1, 1)        # original
    b.put(0, 2)        # emphasis
    # Side information.
    b.put(0, 9)        # main_data_begin: no reservoir
    b.put(0, 3 if channels == 2 else 5)  # private bits
    for _ in range(channels):
        b.put(0, 4)    # scfsi
    for _gr in range(2):
        for _ch in range(channels):
            b.put(3, 12)    # part2_3_length: one 2-bit codeword and its sign bit
            b.put(1, 9)     # big_values: one pair
            b.put(190, 8)   # global_gain: 2^-5 of full scale per line
            b.put(0, 4)     # scalefac_compress: no scale factor bits
            b.put(0, 1)     # window_switching_flag: long blocks
            b.put(1, 5)     # table_select[0] = 1
            b.put(0, 5)     # table_select[1]
            b.put(0, 5)     # table_select[2]
            b.put(0, 4)     # region0_count
            b.put(0, 3)     # region1_count
            b.put(0, 1)     # preflag
            b.put(0, 1)     # scalefac_scale
            b.put(0, 1)     # count1table_select
    # Main data: (x, y) = (1, 0) is "01" in table 1, then x's sign bit (positive).
    for _gr in range(2):
        for _ch in range(channels):
            b.put(0b010, 3)
    return b.bytes(192)


data = b"".join(frame(2) for _ in range(6)) + bytes(40) + b"".join(frame(1) for _ in range(4))
pathlib.Path(__file__).with_name("stereo_then_mono.mp3").write_bytes(data)
