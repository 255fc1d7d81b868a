"""Failures: each status of the library is one exception class carrying the
status and the library's text; damaged input raises, never crashes and never
returns an empty picture."""

import pickle

import numpy as np
import pytest

import whorlkit
from conftest import TRANSACTIONS, WSQ_CORPUS
from whorlkit import errors

STATUS_CLASSES = {
    -1: whorlkit.ArgumentError, -2: whorlkit.OutOfMemoryError, -3: whorlkit.LimitError, -4: whorlkit.TruncatedError,
    -5: whorlkit.CorruptError, -6: whorlkit.UnsupportedError, -7: whorlkit.FileError,
    -8: whorlkit.BufferTooSmallError, -9: whorlkit.UnknownFormatError, -10: whorlkit.EncoderError,
    -11: whorlkit.BudgetError, -12: whorlkit.SidecarMissingError, -13: whorlkit.SidecarError,
}


@pytest.mark.parametrize("status", sorted(STATUS_CLASSES))
def test_each_status_has_a_class_that_pickles(status):
    message = whorlkit._whorlkit.status_message(status)
    error = errors.error_from_status(status, message, "/data/x.wsq")
    assert type(error) is STATUS_CLASSES[status] and isinstance(error, whorlkit.WhorlkitError)
    assert error.status == status and str(error) == f"/data/x.wsq: {message}"
    back = pickle.loads(pickle.dumps(error))
    assert (type(back), back.status, back.message, back.filename) == (type(error), status, message, "/data/x.wsq")


def test_unknown_status_keeps_its_number():
    error = errors.error_from_status(-99, whorlkit._whorlkit.status_message(-99))
    assert type(error) is whorlkit.WhorlkitError and error.status == -99 and error.message


def _cut(data, end):
    return data[:end]


def _flip_header_marker(data):
    # The frame header's marker (SOF, FF A2) made a start-of-image marker.
    at = data.index(b"\xff\xa2")
    return data[:at] + b"\xff\xa0" + data[at + 2:]


def _noise():
    return np.random.default_rng(1).integers(0, 256, (200, 200), dtype=np.uint8)


def _vector_signature():
    # A Type-8 record of raw pixels relabelled as vectors (its SRT byte).
    data = bytearray((TRANSACTIONS / "every_kind.an2").read_bytes())
    record = next(r for r in whorlkit.Transaction(bytes(data)) if r.compression == "RAW")
    data[record.offset + 6] = 2
    return whorlkit.Transaction(bytes(data))[record.index]


def _type8_bin(tmp_path, sidecar):
    (tmp_path / "sig.bin").write_bytes(bytes(64))
    if sidecar is not None:
        (tmp_path / "sig.txt").write_text(sidecar)
    return tmp_path / "sig.bin"


CASES = [
    # (name, call, error class)
    ("wsq cut short", lambda d, t: whorlkit.decode(_cut(d, len(d) // 2)), whorlkit.TruncatedError),
    ("wsq header cut", lambda d, t: whorlkit.read_header(_cut(d, 40)), whorlkit.TruncatedError),
    ("wsq marker broken", lambda d, t: whorlkit.decode(_flip_header_marker(d)), whorlkit.CorruptError),
    ("wsq over the pixel limit", lambda d, t: whorlkit.decode(d, max_pixels=545 * 621), whorlkit.LimitError),
    ("reduced over the pixel limit", lambda d, t: whorlkit.decode(d, reduction=1, max_pixels=273 * 310),
     whorlkit.LimitError),
    ("reduction out of range", lambda d, t: whorlkit.decode(d, reduction=6), whorlkit.ArgumentError),
    ("not a known format", lambda d, t: whorlkit.read(b"no picture here at all"), whorlkit.UnknownFormatError),
    ("unknown format name", lambda d, t: whorlkit.read(d, format="nope"), whorlkit.UnknownFormatError),
    ("missing file", lambda d, t: whorlkit.read(t / "absent.png"), whorlkit.FileError),
    ("folder", lambda d, t: whorlkit.read(t), whorlkit.FileError),
    ("file over the size limit", lambda d, t: whorlkit.read(_write(t / "x.wsq", d), max_file_bytes=100),
     whorlkit.LimitError),
    ("Type-8 without sidecar", lambda d, t: whorlkit.read(_type8_bin(t, None)), whorlkit.SidecarMissingError),
    ("Type-8 bad sidecar", lambda d, t: whorlkit.read(_type8_bin(t, "7\n8\n8\n")), whorlkit.SidecarError),
    ("bitrate out of range", lambda d, t: whorlkit.encode(_noise(), bitrate=-1),
     whorlkit.ArgumentError),
    ("budget too small", lambda d, t: whorlkit.encode_to_size(_noise(), 500), whorlkit.BudgetError),
    ("transaction cut in its header", lambda d, t: whorlkit.Transaction((TRANSACTIONS / "every_kind.an2")
                                                                        .read_bytes()[:60]),
     whorlkit.TruncatedError),
    ("vector signature", lambda d, t: _vector_signature().image(), whorlkit.UnsupportedError),
    ("record without image", lambda d, t: whorlkit.Transaction(TRANSACTIONS / "every_kind.an2").records[0].image(),
     whorlkit.ArgumentError),
]


def _write(path, data):
    path.write_bytes(data)
    return path


@pytest.mark.parametrize("call, error", [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_damaged_input_raises_its_class(sample_wsq, tmp_path, call, error):
    with pytest.raises(error) as raised:
        call(sample_wsq, tmp_path)
    assert type(raised.value) is error
    assert raised.value.status == error.status
    assert whorlkit._whorlkit.status_message(error.status) in str(raised.value)


def test_damage_anywhere_raises_or_decodes_whole():
    # Every cut and many single-byte changes of a small stream: each decodes
    # to a whole picture or raises a WhorlkitError, nothing else.
    data = (WSQ_CORPUS / "fingerprint_65x65.wsq").read_bytes()
    rng = np.random.default_rng(7)
    damaged = [data[:end] for end in range(len(data))]
    for at in rng.integers(0, len(data), 400):
        changed = bytearray(data)
        changed[at] ^= int(rng.integers(1, 256))
        damaged.append(bytes(changed))
    outcomes = set()
    for stream in damaged:
        try:
            pixels = whorlkit.decode(stream)
        except whorlkit.WhorlkitError as error:
            outcomes.add(type(error).__name__)
        else:
            assert pixels.shape == (65, 65)
            outcomes.add("decoded")
    assert {"TruncatedError", "CorruptError", "decoded"} <= outcomes
