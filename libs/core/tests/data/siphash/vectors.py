#!/usr/bin/env python3
# Expected SipHash-1-3 values for the check-cache hash tests, from a plain implementation written
# straight from the SipHash paper's description (c compression rounds, d finalisation rounds).
# The same function with c=2, d=4 must give the published SipHash-2-4 vectors, checked below, which
# pins the implementation before it is trusted with c=1, d=3.
# Messages are the reference vector messages: bytes 00 01 02 ... of length n; key 00 01 .. 0f.
MASK = (1 << 64) - 1

def rotl(x, b):
    return ((x << b) | (x >> (64 - b))) & MASK

def siphash(k0, k1, msg, c, d):
    v0 = k0 ^ 0x736F6D6570736575
    v1 = k1 ^ 0x646F72616E646F6D
    v2 = k0 ^ 0x6C7967656E657261
    v3 = k1 ^ 0x7465646279746573

    def rnd():
        nonlocal v0, v1, v2, v3
        v0 = (v0 + v1) & MASK; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32)
        v2 = (v2 + v3) & MASK; v3 = rotl(v3, 16); v3 ^= v2
        v0 = (v0 + v3) & MASK; v3 = rotl(v3, 21); v3 ^= v0
        v2 = (v2 + v1) & MASK; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32)

    n = len(msg)
    whole = n - n % 8
    for i in range(0, whole, 8):
        m = int.from_bytes(msg[i:i + 8], "little")
        v3 ^= m
        for _ in range(c):
            rnd()
        v0 ^= m
    last = (n & 0xFF) << 56
    for i, byte in enumerate(msg[whole:]):
        last |= byte << (8 * i)
    v3 ^= last
    for _ in range(c):
        rnd()
    v0 ^= last
    v2 ^= 0xFF
    for _ in range(d):
        rnd()
    return v0 ^ v1 ^ v2 ^ v3

KEY0 = int.from_bytes(bytes(range(0, 8)), "little")
KEY1 = int.from_bytes(bytes(range(8, 16)), "little")

# Published SipHash-2-4 vectors (first 64-bit output, little-endian bytes as in the reference).
assert siphash(KEY0, KEY1, b"", 2, 4) == int.from_bytes(bytes.fromhex("310e0edd47db6f72"), "little")
assert siphash(KEY0, KEY1, bytes(range(1)), 2, 4) == int.from_bytes(bytes.fromhex("fd67dc93c539f874"), "little")
assert siphash(KEY0, KEY1, bytes(range(15)), 2, 4) == int.from_bytes(bytes.fromhex("e545be4961ca29a1"), "little")

if __name__ == "__main__":
    for n in (0, 1, 7, 8, 9, 15, 16, 63):
        print(f"{{{n}, 0x{siphash(KEY0, KEY1, bytes(range(n)), 1, 3):016x}ull}},")
    # zero key, as the check cache uses it
    for text in (b"", b"abc\xff"):
        print(text, f"0x{siphash(0, 0, text, 1, 3):016x}")
    # hash_check_inputs("decl", "src", [("m", "m.tl", "x")])
    feed = b"decl\xffsrc\xffm\xffm.tl\xffx\xff"
    print(feed, f"0x{siphash(0, 0, feed, 1, 3):016x}")
