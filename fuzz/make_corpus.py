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


def header(log_count):
    return (b"&1\x05SN1\t\x01additional data\tcalibration\tsensor\tstart\tend\tlogs\r\n"
            b"\x02Beam\tSpruce\tPin\t24.03.11\t10:00:00\t24.03.11\t10:04:00\t" + log_count
            + b" Log\r\n&Ab3De")


def log_header(values):
    return b"&2\x02logs\tmoisture\ttemp\r\n\x03" + values + b"\r\n&Xy12z"


# Edge values of the device fields: the extreme log count and log number of the automatic log
# time (computed in 64 bits), and the largest finite reading.
EXTRA = {
    "log_count_int_min": header(b"-2147483648") + log_header(b"Log 3\t9.5%\t19.7\xb0C") + b"&=\r\n",
    "log_number_int_min": header(b"5") + log_header(b"Log -2147483648\t9.5%\t19.7\xb0C") + b"&=\r\n",
    "huge_values": header(b"2") + log_header(b"Log 2\t1e308%\t-1.7976931348623157e308\xb0C") + b"&=\r\n",
}

os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
for name, transfer in sorted(EXTRA.items()):
    with open(os.path.join(HERE, "corpus", name), "wb") as f:
        f.write(records(transfer, 64))
for name in sorted(os.listdir(FIXTURES)):
    if not name.endswith(".bin"):
        continue
    with open(os.path.join(FIXTURES, name), "rb") as f:
        transfer = f.read()
    for max_chunk in (5, 64):
        path = os.path.join(HERE, "corpus", "%s-%d" % (name[:-4], max_chunk))
        with open(path, "wb") as f:
            f.write(records(transfer, max_chunk))
