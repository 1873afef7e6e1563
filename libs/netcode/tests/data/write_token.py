#!/usr/bin/env python3
"""Writes token.bin: a connect token laid out by hand from the published layout, sealed through
libsodium over ctypes. It shares no code with the C++ writer, so the reader's test against it catches a
misreading that a round trip through our own writer would hide. Every input is fixed below; only the
sealing is done by libsodium. Run it from this folder to regenerate the file."""
import ctypes
import struct

sodium = ctypes.CDLL("libsodium.so.23")
assert sodium.sodium_init() >= 0

SERVER_KEY = bytes(range(0x40, 0x60))          # test key, known to the test
C2S_KEY = bytes(range(0x80, 0xA0))
S2C_KEY = bytes(range(0xA0, 0xC0))
NONCE = bytes(range(0x10, 0x28))              # 24 bytes
PROTOCOL_ID = 0x3154454E4F4C5251              # "QRLONET1" little-endian
CREATE = 1_700_000_000
EXPIRE = CREATE + 3600
CLIENT_ID = 0x0123456789ABCDEF
TIMEOUT = 7
USER_DATA = b"ann".ljust(48, b"\0") + b"main".ljust(64, b"\0") + bytes(144)
VERSION = b"NETCODE 1.02\0"


def addresses():
    out = struct.pack("<I", 2)
    out += bytes([1, 127, 0, 0, 1]) + struct.pack("<H", 40000)
    groups = [0x2001, 0x0DB8, 0, 0, 0, 0, 0, 0x0001]
    out += bytes([2]) + struct.pack("<8H", *groups) + struct.pack("<H", 40001)
    return out


private = struct.pack("<QI", CLIENT_ID, TIMEOUT) + addresses() + C2S_KEY + S2C_KEY + USER_DATA
private = private.ljust(1024 - 16, b"\0")
ad = VERSION + struct.pack("<QQ", PROTOCOL_ID, EXPIRE)
sealed = ctypes.create_string_buffer(1024)
written = ctypes.c_ulonglong(0)
rc = sodium.crypto_aead_xchacha20poly1305_ietf_encrypt(
    sealed, ctypes.byref(written), private, ctypes.c_ulonglong(len(private)), ad, ctypes.c_ulonglong(len(ad)),
    None, NONCE, SERVER_KEY)
assert rc == 0 and written.value == 1024

token = VERSION + struct.pack("<QQQ", PROTOCOL_ID, CREATE, EXPIRE) + NONCE + sealed.raw
token += struct.pack("<I", TIMEOUT) + addresses() + C2S_KEY + S2C_KEY
token = token.ljust(2048, b"\0")
assert len(token) == 2048
with open("token.bin", "wb") as f:
    f.write(token)
