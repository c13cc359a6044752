#!/usr/bin/python3
"""Writes the seed corpus of the parser fuzz target from the device transfer fixtures and from
long transfers built here (hundreds of blocks, answers with reports of the meter's own inside):
every block cut into chunks of varying length (record format in fuzz_measurement_series_parser.cpp),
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
    # A meter repeating its end marker: many in one chunk, before the first block and after the
    # last (16 KB of them).
    "repeated_end_markers": b"&=\r\n" * 32 + header(b"2") + log_header(b"Log 2\t9.5%\t19.7\xb0C")
    + b"&=\r\n" * 4096,
}



def block(prefix, body, n):
    trailer = "&" + "".join("AbC9xZ0q7Rk2"[(n * 7 + i * 5) % 12] for i in range(5))
    return prefix + body + trailer.encode()


def measurement_blocks(prefix, number, logs, first_block):
    """The blocks of one measurement: header, log header with the first log, headless logs."""
    minute = number % 60
    start = b"24.03.%02d\t10:%02d:00" % (1 + number % 28, minute)
    end = b"24.03.%02d\t10:%02d:30" % (1 + number % 28, minute)
    bodies = [b"\x05" + b"40213377\t\x01additional data\tcalibration\tsensor\tstart\tend\tlogs\r\n"
              + b"\x02Beam %d\tSpruce\tPin\t" % number + start + b"\t" + end + b"\t%d Log\r\n" % logs,
              b"\x02logs\ttime\tmoisture\ttemp\r\n\x03Log 1\t24.03.01  10:00:01\t%d.5%%\t19.7\xb0C\r\n"
              % (number % 30)]
    for nr in range(2, logs + 1):
        bodies.append(b"\x03Log %d\t24.03.01  10:00:%02d\t%d.%d%%\t%d.1\xb0C\r\n"
                      % (nr, nr % 60, 8 + nr % 20, nr % 10, 15 + nr % 10))
    return [block(prefix, body, first_block + i) for i, body in enumerate(bodies)]


def long_transfer(prefix, measurements, logs, reports_after=()):
    """An answer (or, without prefix, a report of the meter's own) of many measurements; after
    each block count in reports_after a report of the meter's own goes out, with its end marker."""
    blocks = []
    for number in range(measurements):
        blocks += measurement_blocks(prefix, number, logs, len(blocks))
    out = b""
    for n, b in enumerate(blocks):
        if n in reports_after:
            out += b"".join(measurement_blocks(b"", 900 + n, 2, n)) + b"&=\r\n"
        out += b
    if len(blocks) in reports_after:
        out += b"".join(measurement_blocks(b"", 999, 2, 0)) + b"&=\r\n"
    return out + b"&=\r\n"


NOISE = b"\x7f\xfe~#%\x80\x81 noise \xb0\x11"
# Long transfers: several hundred blocks, reports of the meter's own inside answers, noise in
# front of the first block.
LONG = {
    "long_answer": long_transfer(b"&s", 60, 5),
    "long_answer_own_reports_inside": long_transfer(b"&s", 60, 5, reports_after=(0, 7, 151, 300)),
    "long_own_report": long_transfer(b"", 40, 6),
    "long_answer_after_noise": NOISE + long_transfer(b"&S", 50, 4, reports_after=(99,)),
}

os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
for name, transfer in sorted(LONG.items()):
    with open(os.path.join(HERE, "corpus", name), "wb") as f:
        f.write(records(transfer, 100))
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
