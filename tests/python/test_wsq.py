"""WSQ through the package: decoded pixels and encoded streams equal the C
library's, from every kind of bytes-like input and every kind of view."""

import threading

import numpy as np
import pytest

import whorlkit
from conftest import WSQ_CORPUS


@pytest.mark.parametrize("name, level, threads", [
    ("sample", 0, 1),
    ("sample", 0, 2),
    ("sample", 2, 1),
    ("sample", 5, 1),
    ("fingerprint_65x65.wsq", 0, 1),
    ("fingerprint_96x80_comment.wsq", 1, 1),
])
def test_decode_gives_the_c_librarys_pixels(clib, sample_wsq, name, level, threads):
    data = sample_wsq if name == "sample" else (WSQ_CORPUS / name).read_bytes()
    pixels = whorlkit.decode(data, reduction=level, threads=threads)
    expected = clib.decode(data, level)
    assert pixels.dtype == np.uint8 and pixels.flags.c_contiguous and pixels.flags.writeable
    assert pixels.shape == expected.shape
    np.testing.assert_array_equal(pixels, expected)


@pytest.mark.parametrize("wrap", [bytes, bytearray, memoryview, lambda d: np.frombuffer(d, np.uint8),
                                  lambda d: np.frombuffer(d, np.uint8).reshape(-1, 1)],
                         ids=["bytes", "bytearray", "memoryview", "ndarray", "ndarray-2d"])
def test_any_bytes_like_input(sample_wsq, wrap):
    expected = whorlkit.decode(sample_wsq)
    np.testing.assert_array_equal(whorlkit.decode(wrap(sample_wsq)), expected)
    assert whorlkit.read_header(wrap(sample_wsq)) == whorlkit.read_header(sample_wsq)


def test_header_fields(clib, sample_wsq, print_pixels):
    header = whorlkit.read_header(sample_wsq)
    c = clib.header(sample_wsq)
    assert header == (c.width, c.height, c.ppi, c.encoder, c.software) == (545, 622, 500, c.encoder, c.software)
    no_ppi = whorlkit.encode(print_pixels[:100, :100], ppi=None)
    assert whorlkit.read_header(no_ppi).ppi is None
    assert whorlkit.read_header(no_ppi).software == whorlkit._whorlkit.wsq_implementation_number()


@pytest.mark.parametrize("bitrate, ppi, comment", [
    (0.75, 500, None),
    (2.25, 1000, "plain text"),
    (0.3, -1, "NIST_COM 1\nSUBJECT 7"),
])
def test_encode_gives_the_c_librarys_stream(clib, print_pixels, bitrate, ppi, comment):
    stream = whorlkit.encode(print_pixels, bitrate=bitrate, ppi=None if ppi == -1 else ppi, comment=comment)
    assert stream == clib.encode(print_pixels, bitrate, ppi, None if comment is None else comment.encode())
    assert whorlkit.encode(print_pixels, bitrate=bitrate, ppi=None if ppi == -1 else ppi, comment=comment,
                           threads=2) == stream


@pytest.mark.parametrize("view", [
    lambda a: a[17:301, 33:290],          # rows further apart than their width: read in place
    lambda a: a[::3, :],                  # every third row: read in place
    lambda a: a[:, ::2],                  # samples apart within a row: copied
    lambda a: a[::-1, :],                 # rows descending: copied
    lambda a: a.T,                        # transposed
    lambda a: np.asfortranarray(a[:200, :150]),
], ids=["crop", "row-step", "column-step", "flipped", "transposed", "fortran"])
def test_encode_reads_any_view(print_pixels, view):
    strided = view(print_pixels)
    assert whorlkit.encode(strided) == whorlkit.encode(np.ascontiguousarray(strided))


def test_comments_round_trip_any_bytes(print_pixels):
    # Text that is not UTF-8 comes back as the same str, surrogates included.
    comment = "caf\udce9 \u00e9"
    stream = whorlkit.encode(print_pixels[200:300, 150:280], comment=comment)
    assert whorlkit.comments(stream)[-1] == comment
    assert whorlkit.comments(stream)[0].startswith("NIST_COM")
    with pytest.raises(ValueError):
        whorlkit.encode(print_pixels, comment="a\0b")


@pytest.mark.parametrize("pixels, error", [
    (np.zeros((20, 30), np.uint16), TypeError),
    (np.zeros((20, 30, 3), np.uint8), ValueError),
    (np.zeros(600, np.uint8), ValueError),
])
def test_encode_refuses_what_is_not_a_gray_picture(pixels, error):
    with pytest.raises(error):
        whorlkit.encode(pixels)


def test_encode_to_size_meets_the_budget(print_pixels):
    stream, bitrate = whorlkit.encode_to_size(print_pixels, 20000)
    assert len(stream) <= 20000
    assert whorlkit.encode(print_pixels, bitrate=bitrate) == stream


def test_threads_decode_and_encode_at_once(sample_wsq, print_pixels):
    # The GIL is released during the calls: four threads at once must each
    # get what one thread alone gets.
    expected_pixels = whorlkit.decode(sample_wsq)
    expected_stream = whorlkit.encode(print_pixels)
    failures = []

    def work():
        for _ in range(3):
            if not np.array_equal(whorlkit.decode(sample_wsq), expected_pixels):
                failures.append("decode")
            if whorlkit.encode(print_pixels) != expected_stream:
                failures.append("encode")

    threads = [threading.Thread(target=work) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
