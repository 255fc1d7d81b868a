#!/usr/bin/python3
"""Python decode of a 1600 x 1500 WSQ print against the C call, and one
against two Python threads decoding at once. Run by hand after a build:

    PYTHONPATH=build/default/python /usr/bin/python3 bench/python_decode.py [PRINT.wsq]

Without a file the sample fingerprint is enlarged to 1600 x 1500 and
encoded at 0.75 bits per pixel. The C figure is wk_wsq_decode_ex called
through ctypes on libwhorlkit.so (WHORLKIT_LIBRARY, default the default
build's) into a buffer made once; the Python figure is whorlkit.decode,
which also reads the header and makes the array each time. Each figure is
the best of three medians of the rounds, in wall time and in the calling
thread's processor time."""

import ctypes
import os
import pathlib
import statistics
import sys
import threading
import time

import numpy as np
from PIL import Image

import whorlkit

ROOT = pathlib.Path(__file__).resolve().parents[1]
ROUNDS = 15


class DecodeOptions(ctypes.Structure):
    _fields_ = [("max_pixels", ctypes.c_uint64), ("allow_truncated", ctypes.c_int), ("threads", ctypes.c_int)]


def print_1600x1500():
    if len(sys.argv) > 1:
        return pathlib.Path(sys.argv[1]).read_bytes()
    with Image.open(ROOT / "samples" / "fingerprint.pgm") as sample:
        pixels = np.asarray(sample.resize((1600, 1500), Image.BICUBIC))
    return whorlkit.encode(pixels, bitrate=0.75)


def median_seconds(call, clock, rounds=ROUNDS):
    times = []
    for _ in range(rounds):
        start = clock()
        call()
        times.append(clock() - start)
    return statistics.median(times)


def main():
    data = print_1600x1500()
    header = whorlkit.read_header(data)
    library = ctypes.CDLL(os.environ.get("WHORLKIT_LIBRARY", str(ROOT / "build/default/codec/libwhorlkit.so")))
    out = np.empty((header.height, header.width), np.uint8)
    options = DecodeOptions(0, 0, 1)

    def c_decode():
        status = library.wk_wsq_decode_ex(data, ctypes.c_size_t(len(data)), ctypes.byref(options),
                                          out.ctypes.data_as(ctypes.c_void_p), ctypes.c_size_t(out.size),
                                          ctypes.c_size_t(header.width), None, None)
        assert status == 0

    c_decode()
    assert np.array_equal(out, whorlkit.decode(data))
    print(f"{header.width} x {header.height}, {len(data)} bytes")
    # Wall time, and the processor time of the calling thread (the decode
    # runs on it alone), which a machine busy with other work changes less.
    for label, clock in (("wall", time.perf_counter), ("thread processor", time.thread_time)):
        # Interleaved, so that a change of the machine's load meets both.
        c_times, python_times = [], []
        for _ in range(3):
            c_times.append(median_seconds(c_decode, clock))
            python_times.append(median_seconds(lambda: whorlkit.decode(data), clock))
        c_time, python_time = min(c_times), min(python_times)
        print(f"{label} time: C wk_wsq_decode_ex {c_time * 1000:.2f} ms, whorlkit.decode {python_time * 1000:.2f} ms"
              f" ({(python_time / c_time - 1) * 100:+.1f} %)")

    # Whether the GIL is free during a decode, whatever the machine's load:
    # a second Python thread wakes every 0.2 ms meanwhile. Through ctypes.PyDLL
    # (which keeps the GIL during the call) it can wake only between decodes.
    holding = ctypes.PyDLL(library._name)

    def c_decode_holding_gil():
        holding.wk_wsq_decode_ex(data, ctypes.c_size_t(len(data)), ctypes.byref(options),
                                 out.ctypes.data_as(ctypes.c_void_p), ctypes.c_size_t(out.size),
                                 ctypes.c_size_t(header.width), None, None)

    for label, call in (("whorlkit.decode", lambda: whorlkit.decode(data)),
                        ("C call holding the GIL", c_decode_holding_gil)):
        wakes = [0]
        done = threading.Event()

        def ticker():
            while not done.is_set():
                time.sleep(0.0002)
                wakes[0] += 1

        thread = threading.Thread(target=ticker)
        thread.start()
        for _ in range(10):
            call()
        done.set()
        thread.join()
        print(f"another Python thread woke {wakes[0] / 10:.1f} times per decode during {label}")

    decodes = 16

    def run(threads):
        def work():
            for _ in range(decodes // threads):
                whorlkit.decode(data)

        pool = [threading.Thread(target=work) for _ in range(threads)]
        start, cpu_start = time.perf_counter(), time.process_time()
        for thread in pool:
            thread.start()
        for thread in pool:
            thread.join()
        wall = time.perf_counter() - start
        return wall, (time.process_time() - cpu_start) / wall

    # On a machine others share, the processor time over the wall time shows
    # whether the threads ran at once, whatever the speed-up.
    one, one_busy = min(run(1) for _ in range(3))
    two, two_busy = min(run(2) for _ in range(3))
    print(f"{decodes} decodes, 1 Python thread:  {one:.3f} s  ({one_busy:.2f} cores busy)")
    print(f"{decodes} decodes, 2 Python threads: {two:.3f} s  ({two_busy:.2f} cores busy, speed-up {one / two:.2f}x)")
    # What two cores give the library's own threads at the same moment: the
    # most two Python threads can hope for.
    alone = min(median_seconds(lambda: whorlkit.decode(data, threads=1), time.perf_counter, 5) for _ in range(3))
    paired = min(median_seconds(lambda: whorlkit.decode(data, threads=2), time.perf_counter, 5) for _ in range(3))
    print(f"one decode on the library's 1 and 2 threads: {alone * 1000:.2f} ms, {paired * 1000:.2f} ms"
          f" (speed-up {alone / paired:.2f}x)")


if __name__ == "__main__":
    main()
