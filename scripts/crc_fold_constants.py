#!/usr/bin/env python3
"""Prints the constants of the chunk CRC's carry-less folding (apng/crc.cpp).

CRC-32's polynomial P is 0x104C11DB7. A fold by n bits multiplies by
x^(n - 32) and x^(n + 32) modulo P; the last step reduces 64 bits to 32 with
x^64 modulo P and Barrett's mu, floor(x^64 / P). The folding works on
bit-reflected values, so each remainder is bit-reversed (32 bits) and shifted
left by one; mu and P are bit-reversed over 33 bits.
"""

P = 0x104C11DB7


def x_pow_mod_p(n):
    r = 1
    for _ in range(n):
        r <<= 1
        if r >> 32 & 1:
            r ^= P
    return r


def reflect(value, bits):
    return int(format(value, "0%db" % bits)[::-1], 2)


def fold(n):
    return reflect(x_pow_mod_p(n), 32) << 1


def x64_over_p():
    remainder, quotient = 1 << 64, 0
    while remainder.bit_length() >= 33:
        shift = remainder.bit_length() - 33
        quotient |= 1 << shift
        remainder ^= P << shift
    return quotient


for name, bits in (("CORVANE_FOLD_64", 512), ("CORVANE_FOLD_256", 2048), ("CORVANE_FOLD_16", 128)):
    print("#define %s 0x%010x, 0x%010x" % (name, fold(bits - 32), fold(bits + 32)))
print("#define CORVANE_X64_MOD_P 0x%010x" % fold(64))
print("#define CORVANE_MU_AND_P 0x%010x, 0x%010x" % (reflect(x64_over_p(), 33), reflect(P, 33)))
