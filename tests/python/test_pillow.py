"""WSQ in Pillow once whorlkit is imported: open by name and by content,
save with the WSQ options, draft and thumbnail through the reduced decode."""

import io
import shutil

import numpy as np
import pytest
from PIL import Image

import whorlkit
from conftest import SAMPLE_WSQ


def test_registered():
    assert Image.registered_extensions()[".wsq"] == "WSQ"
    assert Image.MIME["WSQ"] == "image/x-wsq"
    assert "WSQ" in Image.SAVE


@pytest.mark.parametrize("source", ["path", "other-extension", "stream"])
def test_open_by_name_and_by_content(tmp_path, sample_wsq, source):
    if source == "path":
        opened = Image.open(SAMPLE_WSQ)
    elif source == "other-extension":
        shutil.copy(SAMPLE_WSQ, tmp_path / "print.dat")
        opened = Image.open(tmp_path / "print.dat")
    else:
        opened = Image.open(io.BytesIO(sample_wsq))
    with opened as image:
        assert (image.format, image.mode, image.size) == ("WSQ", "L", (545, 622))
        assert image.info["dpi"] == (500, 500)
        assert image.info["comment"] == whorlkit.comments(sample_wsq)[-1]
        np.testing.assert_array_equal(np.asarray(image), whorlkit.decode(sample_wsq))


@pytest.mark.parametrize("options, dpi, expected", [
    ({}, None, dict(bitrate=0.75, ppi=500, comment=None)),
    ({}, (1000, 1000), dict(bitrate=0.75, ppi=1000, comment=None)),
    ({"bitrate": 2.0, "ppi": 250, "comment": "scan 7"}, (1000, 1000), dict(bitrate=2.0, ppi=250, comment="scan 7")),
    ({"dpi": (300.4, 300.4)}, None, dict(bitrate=0.75, ppi=300, comment=None)),
])
def test_save_options(tmp_path, print_pixels, options, dpi, expected):
    image = Image.fromarray(print_pixels)
    if dpi:
        image.info["dpi"] = dpi
    image.save(tmp_path / "out.wsq", **options)
    assert (tmp_path / "out.wsq").read_bytes() == whorlkit.encode(print_pixels, **expected)


def test_save_refuses_colour(tmp_path):
    with pytest.raises(OSError):
        Image.new("RGB", (8, 8)).save(tmp_path / "out.wsq")


@pytest.mark.parametrize("requested, level", [((545, 622), 0), ((272, 311), 1), ((100, 100), 2), ((10, 10), 5)])
def test_draft_decodes_a_reduced_picture(sample_wsq, requested, level):
    with Image.open(SAMPLE_WSQ) as image:
        image.draft("L", requested)
        size = whorlkit._whorlkit.reduced_size(545, 622, level)
        assert image.size == size and image.size[0] >= requested[0] and image.size[1] >= requested[1]
        np.testing.assert_array_equal(np.asarray(image), whorlkit.decode(sample_wsq, reduction=level))


def test_thumbnail_keeps_the_aspect(sample_wsq):
    with Image.open(SAMPLE_WSQ) as image:
        image.thumbnail((64, 64))
        assert image.size == (56, 64)
        expected = Image.fromarray(whorlkit.decode(sample_wsq)).resize((56, 64), Image.LANCZOS)
        # From the reduced picture, close to the full one brought down.
        assert np.abs(np.asarray(image).astype(int) - np.asarray(expected).astype(int)).mean() < 8


def test_damaged_stream_raises_its_class(sample_wsq):
    # The header is whole, the coded data end early: the error comes at load.
    with Image.open(io.BytesIO(sample_wsq[: len(sample_wsq) // 2])) as image:
        assert image.size == (545, 622)
        with pytest.raises(whorlkit.TruncatedError):
            image.load()
