"""Pictures of every format through read() and write(): the C library's
pixels on the project's fixtures, and lossless round trips through files and
bytes."""

import numpy as np
import pytest

import whorlkit
from conftest import IMAGE_FIXTURES, SAMPLE_PGM, SAMPLE_WSQ


FIXTURES = [path for path in sorted(IMAGE_FIXTURES.iterdir()) if path.suffix != ".sh"] + [SAMPLE_WSQ, SAMPLE_PGM]


@pytest.mark.parametrize("path", FIXTURES, ids=lambda p: p.name)
def test_read_gives_the_c_librarys_pixels(clib, path):
    data = path.read_bytes()
    expected, ppi, comment = clib.read(data)
    from_file, info = whorlkit.read(path)
    from_bytes, bytes_info = whorlkit.read(data)
    for pixels in (from_file, from_bytes):
        assert pixels.dtype == np.uint8 and pixels.shape == expected.shape
        np.testing.assert_array_equal(pixels, expected)
    assert info == bytes_info
    assert info["format"] == whorlkit.format_of(data)
    assert info["ppi"] == (ppi if ppi > 0 else None)
    assert info["comment"] == (None if comment is None else comment.decode("utf-8", "surrogateescape"))


def _gray(height=37, width=53):
    return ((np.arange(height)[:, None] * 7 + np.arange(width)[None, :] * 3) % 256).astype(np.uint8)


def _colour():
    gray = _gray()
    return np.stack([gray, 255 - gray, gray // 2], axis=2)


@pytest.mark.parametrize("extension, pixels", [
    ("png", _gray()), ("png", _colour()), ("pgm", _gray()), ("ppm", _colour()), ("bmp", _colour()),
    ("tif", _gray()), ("tif", _colour()), ("tga", _colour()), ("rgb", _colour()),
    ("bin", np.where(_gray() > 100, 255, 0).astype(np.uint8)),
], ids=lambda v: v if isinstance(v, str) else f"{v.ndim}d")
def test_lossless_round_trip(tmp_path, extension, pixels):
    path = tmp_path / f"picture.{extension}"
    # A crop of a wider array: the rows are read through their stride.
    wide = np.zeros((pixels.shape[0], pixels.shape[1] + 11) + pixels.shape[2:], np.uint8)
    wide[:, 5:5 + pixels.shape[1]] = pixels
    whorlkit.write(path, wide[:, 5:5 + pixels.shape[1]])
    back, info = whorlkit.read(path)
    np.testing.assert_array_equal(back, pixels)
    assert info["format"] is not None
    if extension != "bin":
        assert path.read_bytes() == whorlkit.write_bytes(pixels, extension)


@pytest.mark.parametrize("type8", ["raw", "g4"])
def test_type8_needs_its_size_from_the_sidecar_or_the_caller(tmp_path, type8):
    pixels = np.where(_gray() % 3 == 0, 0, 255).astype(np.uint8)
    whorlkit.write(tmp_path / "sig.bin", pixels, type8=type8)
    assert (tmp_path / "sig.txt").read_text().split() == [str(int(type8 == "g4")), "53", "37"]
    data = (tmp_path / "sig.bin").read_bytes()
    back, info = whorlkit.read(data, format="bin", type8=(int(type8 == "g4"), 53, 37))
    np.testing.assert_array_equal(back, pixels)
    assert info["format"] == "BIN"


def test_wsq_write_carries_resolution_and_comment(tmp_path, print_pixels):
    whorlkit.write(tmp_path / "print.wsq", print_pixels, bitrate=1.0, ppi=1000, comment="from a test")
    data = (tmp_path / "print.wsq").read_bytes()
    assert data == whorlkit.encode(print_pixels, bitrate=1.0, ppi=1000, comment="from a test")
    pixels, info = whorlkit.read(data)
    assert (info["format"], info["ppi"], info["comment"]) == ("WSQ", 1000, "from a test")
    np.testing.assert_array_equal(pixels, whorlkit.decode(data))


@pytest.mark.parametrize("call, error", [
    (lambda t: whorlkit.write(t / "x.png", _gray(), bitrate=1.0), ValueError),
    (lambda t: whorlkit.write(t / "x.wsq", _gray(), type8="g4"), ValueError),
    (lambda t: whorlkit.write(t / "x.bin", _gray(), type8="jbig"), ValueError),
    (lambda t: whorlkit.write(t / "x.gif", _gray()), whorlkit.UnsupportedError),
    (lambda t: whorlkit.write(t / "x.unknown", _gray()), whorlkit.UnknownFormatError),
    (lambda t: whorlkit.write(t / "x.png", _gray().astype(np.float32)), TypeError),
    (lambda t: whorlkit.write(t / "x.png", np.zeros((4, 4, 4), np.uint8)), ValueError),
])
def test_write_refuses_what_it_cannot_honour(tmp_path, call, error):
    with pytest.raises(error):
        call(tmp_path)
    assert list(tmp_path.iterdir()) == []


def test_formats_list_the_registry():
    by_name = {entry["name"]: entry for entry in whorlkit.formats()}
    assert by_name["WSQ"]["options"] == ["bitrate", "ppi", "comment"] and by_name["WSQ"]["read"]
    assert by_name["JPG"]["extensions"] == ["jpg", "jpeg"] and by_name["JPG"]["colour"]
    assert not by_name["GIF"]["write"]
