"""Fixtures of the Python package's tests: the project's sample files and a
reference that calls the C library directly (libwhorlkit.so through ctypes),
so that what the package returns is compared with what the library makes."""

import ctypes
import os
import pathlib

import numpy as np
import pytest

SOURCE = pathlib.Path(os.environ.get("WHORLKIT_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
SAMPLE_WSQ = SOURCE / "samples" / "fingerprint.wsq"
SAMPLE_PGM = SOURCE / "samples" / "fingerprint.pgm"
IMAGE_FIXTURES = SOURCE / "tests" / "image" / "fixtures"
WSQ_CORPUS = SOURCE / "fuzz" / "corpus" / "wsq_decode_fuzzer"
TRANSACTIONS = SOURCE / "fuzz" / "corpus" / "ansi_nist_fuzzer"


class _Limits(ctypes.Structure):
    _fields_ = [("max_pixels", ctypes.c_uint64)]


class _DecodeOptions(ctypes.Structure):
    _fields_ = [("limits", _Limits), ("allow_truncated", ctypes.c_int), ("threads", ctypes.c_int)]


class _WsqOptions(ctypes.Structure):
    _fields_ = [("bitrate", ctypes.c_double), ("ppi", ctypes.c_int), ("comment", ctypes.c_char_p)]


class _Header(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int) for name in ("width", "height", "ppi", "encoder", "software")]


class _Image(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("channels", ctypes.c_int),
                ("stride", ctypes.c_size_t), ("pixels", ctypes.POINTER(ctypes.c_uint8)), ("ppi", ctypes.c_int),
                ("comment", ctypes.c_char_p)]


class CLibrary:
    """The few calls of wk.h the tests compare with, made without the package."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.wk_free.argtypes = [ctypes.c_void_p]
        self.lib.wk_image_free.argtypes = [ctypes.POINTER(_Image)]
        self.lib.wk_ansi_nist_close.argtypes = [ctypes.c_void_p]
        self.lib.wk_status_message.restype = ctypes.c_char_p

    def _check(self, status):
        assert status == 0, self.lib.wk_status_message(status)

    def header(self, data):
        header = _Header()
        self._check(self.lib.wk_wsq_read_header(data, ctypes.c_size_t(len(data)), ctypes.byref(header)))
        return header

    def decode(self, data, level=0):
        width, height = ctypes.c_int(), ctypes.c_int()
        header = self.header(data)
        self._check(self.lib.wk_wsq_reduced_size(header.width, header.height, level, ctypes.byref(width),
                                                 ctypes.byref(height)))
        out = np.zeros((height.value, width.value), np.uint8)
        self._check(self.lib.wk_wsq_decode_reduced(
            data, ctypes.c_size_t(len(data)), ctypes.byref(_DecodeOptions()), level,
            out.ctypes.data_as(ctypes.c_void_p), ctypes.c_size_t(out.size), ctypes.c_size_t(width.value), None, None))
        return out

    def encode(self, pixels, bitrate, ppi, comment):
        pixels = np.ascontiguousarray(pixels)
        options = _WsqOptions(bitrate, ppi, comment)
        stream, size = ctypes.POINTER(ctypes.c_uint8)(), ctypes.c_size_t()
        self._check(self.lib.wk_wsq_encode(pixels.ctypes.data_as(ctypes.c_void_p), pixels.shape[1], pixels.shape[0],
                                           ctypes.c_size_t(pixels.shape[1]), ctypes.byref(options),
                                           ctypes.byref(stream), ctypes.byref(size)))
        data = ctypes.string_at(stream, size.value)
        self.lib.wk_free(stream)
        return data

    def read(self, data):
        """wk_read_memory by content: (pixels, ppi, comment)."""
        image = _Image()
        self._check(self.lib.wk_read_memory(data, ctypes.c_size_t(len(data)), None, None, ctypes.byref(image), None))
        try:
            return self._pixels(image), image.ppi, image.comment
        finally:
            self.lib.wk_image_free(ctypes.byref(image))

    def transaction_image(self, data, index):
        """wk_ansi_nist_read_image of record `index`: (pixels or None, status)."""
        transaction = ctypes.c_void_p()
        self._check(self.lib.wk_ansi_nist_open(data, ctypes.c_size_t(len(data)), ctypes.byref(transaction)))
        image = _Image()
        try:
            status = self.lib.wk_ansi_nist_read_image(transaction, index, None, ctypes.byref(image), None)
            return (self._pixels(image) if status == 0 else None), status
        finally:
            self.lib.wk_image_free(ctypes.byref(image))
            self.lib.wk_ansi_nist_close(transaction)

    @staticmethod
    def _pixels(image):
        rows = np.frombuffer(ctypes.string_at(image.pixels, image.stride * image.height), np.uint8)
        flat = rows.reshape(image.height, image.stride)[:, :image.width * image.channels]
        shape = (image.height, image.width) + ((image.channels,) if image.channels > 1 else ())
        return flat.reshape(shape).copy()


@pytest.fixture(scope="session")
def clib():
    # CTest names the library; run by hand, the default build's.
    path = os.environ.get("WHORLKIT_LIBRARY", str(SOURCE / "build" / "default" / "codec" / "libwhorlkit.so"))
    return CLibrary(path)


@pytest.fixture(scope="session")
def sample_wsq():
    return SAMPLE_WSQ.read_bytes()


@pytest.fixture(scope="session")
def print_pixels():
    """The sample fingerprint's source pixels (545 x 622), read-only."""
    data = SAMPLE_PGM.read_bytes()
    pixels = np.frombuffer(data[-545 * 622:], np.uint8).reshape(622, 545)
    assert data.startswith(b"P5\n545 622\n255\n")
    return pixels

