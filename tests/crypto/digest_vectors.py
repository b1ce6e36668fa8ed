#!/usr/bin/env python3
"""Prints the expected digests embedded in digest_test.cpp.

SHA-1 values of standard inputs come from hashlib. SHA-0 values and the values of inputs of
184 bytes and more (whose padding departs from the standard) come from the small reference
compression function below, which is first checked against hashlib for every length from 0 to
183 bytes and against the SHA-0 value of "abc" published in FIPS 180.
All digests are printed in the standard order (H0 big-endian first); the test reverses them.
"""
import hashlib
import struct


def rotl(x, n):
    return ((x << n) | (x >> (32 - n))) & 0xFFFFFFFF


def compress(h, block, rotate):
    w = list(struct.unpack(">16I", block))
    for t in range(16, 80):
        x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16]
        w.append(rotl(x, 1) if rotate else x)
    a, b, c, d, e = h
    for t in range(80):
        if t < 20:
            f, k = (b & c) | (~b & d), 0x5A827999
        elif t < 40:
            f, k = b ^ c ^ d, 0x6ED9EBA1
        elif t < 60:
            f, k = (b & c) | (b & d) | (c & d), 0x8F1BBCDC
        else:
            f, k = b ^ c ^ d, 0xCA62C1D6
        a, b, c, d, e = (rotl(a, 5) + f + e + w[t] + k) & 0xFFFFFFFF, a, rotl(b, 30), c, d
    return [(x + y) & 0xFFFFFFFF for x, y in zip(h, (a, b, c, d, e))]


def archive_digest(rotate, message):
    """The archive's rule: 0x80 unless 255 bytes, zeros to 192, a 16-bit bit count written into
    the last two bytes of the 1st, 2nd or 3rd block."""
    n = len(message)
    assert n <= 255
    copy = bytearray(message) + (b"\x80" if n < 255 else b"")
    copy += bytes(max(0, 192 - len(copy)))
    bits = 8 * n
    blocks = 1 if bits < 448 else 2 if bits < 960 else 3
    copy[64 * blocks - 2: 64 * blocks] = struct.pack(">H", bits)
    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0]
    for i in range(blocks):
        h = compress(h, bytes(copy[64 * i: 64 * i + 64]), rotate)
    return struct.pack(">5I", *h).hex()


def pattern(n):
    return bytes((7 * k + 3) % 256 for k in range(n))


for n in range(184):
    assert archive_digest(True, pattern(n)) == hashlib.sha1(pattern(n)).hexdigest(), n
assert archive_digest(False, b"abc") == "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880"

LENGTHS = [0, 1, 2, 3, 19, 20, 31, 32, 54, 55, 56, 57, 63, 64, 65, 100, 118, 119, 120, 121,
           127, 128, 129, 150, 182, 183]
LONG_LENGTHS = [184, 185, 189, 190, 191, 192, 193, 200, 254, 255]

print("// SHA-1, hashlib.sha1(pattern(n))")
for n in LENGTHS:
    print(f'    {{{n}, "{hashlib.sha1(pattern(n)).hexdigest()}"}},')
print("// SHA-0, reference compression")
print(f'    448-bit message: "{archive_digest(False, b"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")}"')
for n in [0, 55, 56, 119, 120, 183]:
    print(f'    {{{n}, "{archive_digest(False, pattern(n))}"}},')
print("// long inputs, SHA-1 then SHA-0, reference compression with the archive padding")
for n in LONG_LENGTHS:
    print(f'    {{{n}, "{archive_digest(True, pattern(n))}", "{archive_digest(False, pattern(n))}"}},')
