#!/usr/bin/python3
"""Writes the seed corpus of the parser fuzz target from the device transfer fixtures: every
block cut into chunks of varying length (record format in fuzz_measurement_series_parser.cpp),
followed by a convert operation."""
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "fixtures", "device")
TRAILER = re.compile(rb"\r\n&[A-Za-z0-9]{5}")


def blocks(transfer):
    out, start = [], 0
    for m in TRAILER.finditer(transfer):
        out.append(transfer[start:m.end()])
        start = m.end()
    out.append(transfer[start:])
    return out


def records(transfer, max_chunk):
    seed = bytearray()
    for n, block in enumerate(blocks(transfer)):
        pos = 0
        while pos < len(block):
            size = min(len(block) - pos, 1 + (n * 7 + pos) % max_chunk)
            seed.append(size)
            seed += block[pos:pos + size]
            pos += size
    seed.append(0x81)
    return bytes(seed)


os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
for name in sorted(os.listdir(FIXTURES)):
    if not name.endswith(".bin"):
        continue
    with open(os.path.join(FIXTURES, name), "rb") as f:
        transfer = f.read()
    for max_chunk in (5, 64):
        path = os.path.join(HERE, "corpus", "%s-%d" % (name[:-4], max_chunk))
        with open(path, "wb") as f:
            f.write(records(transfer, max_chunk))
