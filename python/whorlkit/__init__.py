"""Whorlkit for Python: WSQ fingerprint images and the other formats of the
Whorlkit library as numpy arrays, ANSI/NIST-ITL transactions, and a Pillow
plugin for WSQ (registered on import when Pillow is installed).

Every decode, encode and file call releases the GIL, so threads run them in
parallel; every function and exception pickles, so the package works in the
worker processes of Dask, Spark or multiprocessing.
"""

import collections
import os

import numpy as np

from . import _whorlkit
from .errors import *  # noqa: F401,F403 - the exception classes belong to the package's namespace
from .errors import __all__ as _error_names
from .transaction import Record, Transaction

__version__ = _whorlkit.version()

__all__ = [
    "__version__", "WsqHeader", "decode", "read_header", "comments", "encode", "encode_to_size", "read", "write",
    "write_bytes", "convert", "formats", "format_of", "Transaction", "Record",
] + _error_names

WsqHeader = collections.namedtuple("WsqHeader", "width height ppi encoder software")
WsqHeader.__doc__ = """A WSQ frame header: ppi is the NISTCOM resolution (None when the
stream states none), encoder and software the frame header's numbers."""

_DEFAULT_BITRATE = 0.75
_DEFAULT_PPI = 500


def _limit(max_pixels):
    return 0 if max_pixels is None else int(max_pixels)


def _text(value):
    """A comment as the library takes it (None stays None)."""
    if value is None:
        return None
    data = value.encode("utf-8", "surrogateescape") if isinstance(value, str) else bytes(value)
    if b"\0" in data:
        raise ValueError("a comment cannot hold a NUL character")
    return data


def decode(data, *, max_pixels=None, threads=1, reduction=0, allow_truncated=False):
    """Decodes a WSQ stream (any bytes-like object) into a new C-contiguous
    (height, width) uint8 array, written by the decoder directly.

    max_pixels: the largest picture accepted (None: 2**28); threads: threads
    the decoder may use (the pixels are the same for any number); reduction:
    1 to 5 decode only the low band of that level of the wavelet tree, a
    picture 1/2**reduction the size a side; allow_truncated: a stream that
    ends early decodes with the missing coefficients as 0 instead of raising
    TruncatedError."""
    return _whorlkit.decode(data, _limit(max_pixels), int(threads), int(reduction), bool(allow_truncated))


def read_header(data):
    """The frame header and NISTCOM resolution of a WSQ stream, without decoding."""
    width, height, ppi, encoder, software = _whorlkit.read_header(data)
    return WsqHeader(width, height, ppi if ppi > 0 else None, encoder, software)


def comments(data):
    """The texts of a WSQ stream's comment segments, in stream order."""
    return _whorlkit.comments(data)


def _pixels(array, colour=False):
    """An array the library can take without a copy: uint8 with the samples
    of a row adjacent and rows ascending. Anything else (a transposed,
    flipped or column-strided view) is copied once."""
    pixels = np.asarray(array)
    if pixels.dtype != np.uint8:
        raise TypeError(f"pixels must be uint8, not {pixels.dtype}")
    shapes = "(height, width) or (height, width, 3)" if colour else "(height, width)"
    if not (pixels.ndim == 2 or (colour and pixels.ndim == 3 and pixels.shape[2] == 3)):
        raise ValueError(f"pixels must be a {shapes} array, not of shape {pixels.shape}")
    row = pixels.shape[1] * (1 if pixels.ndim == 2 else 3)
    adjacent = pixels.strides[-1] == 1 and (pixels.ndim == 2 or pixels.strides[1] == 3)
    if not adjacent or pixels.strides[0] < row:
        pixels = np.ascontiguousarray(pixels)
    return pixels


def encode(pixels, *, bitrate=_DEFAULT_BITRATE, ppi=_DEFAULT_PPI, comment=None, threads=1):
    """Encodes a (height, width) uint8 array as WSQ and returns the stream.

    Views whose rows lie apart (a crop of a larger array) are read in place
    through their row stride; only a view whose samples within a row are not
    adjacent is copied first. ppi None writes no resolution; comment is a
    NISTCOM text to merge into the encoder's own, or a text of its own."""
    return _whorlkit.encode(_pixels(pixels), float(bitrate), -1 if ppi is None else int(ppi), _text(comment),
                            int(threads))


def encode_to_size(pixels, max_bytes, *, ppi=_DEFAULT_PPI, comment=None):
    """Encodes at the bitrate whose stream is the largest not over max_bytes:
    returns (stream, bitrate). BudgetError when even the lowest bitrate
    gives a larger stream."""
    return _whorlkit.encode_to_size(_pixels(pixels), int(max_bytes), -1 if ppi is None else int(ppi), _text(comment))


def read(source, *, format=None, max_pixels=None, threads=1, allow_truncated=False, type8=None,
         max_file_bytes=None):
    """Reads a picture of any format the library reads from a path or from
    bytes: returns (array, info), the array (height, width) for gray pictures
    and (height, width, 3) for colour ones, info a dict with "format" (the
    format's name), "ppi" (None when not stated), "comment" (None when none)
    and "truncated".

    format names the format (a name or an extension); otherwise it is found
    from the content, then from the path's extension. Type-8 data read from a
    path take their size from the .txt sidecar beside them; from bytes they
    need type8=(compression, width, height), compression 0 raw or 1 Group 4."""
    name = None if format is None else str(format)
    if isinstance(source, (str, os.PathLike)):
        pixels, found, ppi, comment, truncated = _whorlkit.read_file(
            os.fsencode(source), name, _limit(max_pixels), int(threads), bool(allow_truncated),
            0 if max_file_bytes is None else int(max_file_bytes))
    else:
        compression, width, height = (0, 0, 0) if type8 is None else (int(v) for v in type8)
        pixels, found, ppi, comment, truncated = _whorlkit.read_memory(
            source, name, _limit(max_pixels), int(threads), bool(allow_truncated), width, height, compression)
    return pixels, {"format": found, "ppi": ppi, "comment": comment, "truncated": truncated}


def _write_options(format_name, bitrate, ppi, comment, type8, threads):
    """The library's write options, refusing one the format does not take
    (so that an option is never silently ignored)."""
    entry = _entry(_whorlkit.find_format(str(format_name)))
    for option, value in (("bitrate", bitrate), ("ppi", ppi), ("comment", comment), ("type8", type8)):
        if value is not None and option not in entry["options"]:
            raise ValueError(f"{entry['name']} takes no {option} option")
    type8_compression = {None: 0, "raw": 0, "g4": 1, 0: 0, 1: 1}.get(type8)
    if type8_compression is None:
        raise ValueError(f"type8 must be 'raw' or 'g4', not {type8!r}")
    return (0.0 if bitrate is None else float(bitrate), 0 if ppi is None else int(ppi), _text(comment),
            type8_compression, int(threads))


def write(path, pixels, *, format=None, bitrate=None, ppi=None, comment=None, type8=None, threads=1):
    """Writes a (height, width) or (height, width, 3) uint8 array to path in
    format (default: the path's extension), through a temporary file beside
    it renamed over the target only when complete. WSQ takes bitrate (0.75),
    ppi (500) and comment; Type-8 .bin takes type8="raw" or "g4" and gets its
    .txt sidecar. Formats that keep no colour write gray (the mean of the
    three samples)."""
    path = os.fsencode(path)
    name = format if format is not None else os.path.splitext(path)[1].decode("utf-8", "surrogateescape")
    options = _write_options(name, bitrate, ppi, comment, type8, threads)
    _whorlkit.write_file(path, _pixels(pixels, colour=True), None if format is None else str(format), *options)


def write_bytes(pixels, format, *, bitrate=None, ppi=None, comment=None, type8=None, threads=1):
    """The bytes write() would put in a file of this format."""
    options = _write_options(format, bitrate, ppi, comment, type8, threads)
    return _whorlkit.write_memory(_pixels(pixels, colour=True), str(format), *options)


def convert(source, target, *, format=None, max_pixels=None, **options):
    """Reads the picture at source and writes it to target (format: the
    target's, default its extension; options as for write()). WSQ output
    keeps the source's resolution unless ppi is given. Returns target."""
    pixels, info = read(source, max_pixels=max_pixels)
    entry = _entry(_whorlkit.find_format(format if format is not None else os.path.splitext(os.fsdecode(target))[1]))
    if "ppi" in entry["options"] and options.get("ppi") is None and info["ppi"] is not None:
        options["ppi"] = info["ppi"]
    write(target, pixels, format=format, **options)
    return target


_OPTION_FLAGS = {
    "bitrate": _whorlkit.FORMAT_OPTION_BITRATE,
    "ppi": _whorlkit.FORMAT_OPTION_PPI,
    "comment": _whorlkit.FORMAT_OPTION_COMMENT,
    "type8": _whorlkit.FORMAT_OPTION_TYPE8,
}


def _entry(raw):
    flags = raw["flags"]
    return {
        "name": raw["name"],
        "description": raw["description"],
        "extensions": raw["extensions"].split(";") if raw["extensions"] else [],
        "read": bool(flags & _whorlkit.FORMAT_READ),
        "write": bool(flags & _whorlkit.FORMAT_WRITE),
        "colour": bool(flags & _whorlkit.FORMAT_COLOUR),
        "options": [name for name, flag in _OPTION_FLAGS.items() if flags & flag],
    }


def formats():
    """The library's formats: dicts with "name", "description", "extensions"
    (a list), "read" and "write" (bools), "colour" (the writer keeps colour)
    and "options" (the write options it takes)."""
    return [_entry(raw) for raw in _whorlkit.formats()]


def format_of(data):
    """The name of the format whose content check accepts these bytes, or None."""
    return _whorlkit.format_of(data)


try:
    import PIL.Image  # noqa: F401 - only to learn whether Pillow is there
except ImportError:  # numpy alone serves
    pass
else:
    from . import pillow

    pillow.register()
