"""ANSI/NIST-ITL transactions: their records, fields and images."""

import os

from . import _whorlkit
from .errors import error_from_status

__all__ = ["Transaction", "Record"]


class Transaction:
    """A transaction read from a path or from bytes. ``records`` lists the
    records read, the Type-1 record first; when a record is damaged the list
    ends before it, ``damage`` is the error that stopped the walk (None when
    the transaction is whole) and ``damaged_record`` the index of the record
    that could not be read. A transaction pickles as its bytes."""

    def __init__(self, source, *, max_file_bytes=None):
        if isinstance(source, (str, os.PathLike)):
            data = _whorlkit.read_file_bytes(os.fsencode(source), 0 if max_file_bytes is None else int(max_file_bytes))
        else:
            data = bytes(source)
        self._data = data
        self._transaction = _whorlkit.Transaction(data)
        status, record = self._transaction.damage()
        self.damage = None if status == 0 else error_from_status(status, _whorlkit.status_message(status))
        self.damaged_record = None if record < 0 else record
        self.records = [Record(self, index) for index in range(self._transaction.record_count())]

    def __reduce__(self):
        return (Transaction, (self._data,))

    def __bytes__(self):
        return self._data

    def __len__(self):
        return len(self.records)

    def __getitem__(self, index):
        return self.records[index]

    def __iter__(self):
        return iter(self.records)

    def __repr__(self):
        return f"<whorlkit.Transaction of {len(self.records)} records>"


class Record:
    """One record: ``index`` (from 0, the Type-1 record), ``type``, ``idc``
    (None when the record has none), ``offset`` and ``length`` (where it lies
    in the transaction's bytes), ``width`` and ``height`` (0 without an
    image), ``compression`` ("NONE", "WSQ20", ... for Type-8 "RAW", "G4",
    "VECTOR"; "" without an image), ``ppi`` and ``position`` (None when not
    stated), ``has_image``, ``image_error`` (None, or why the image of a whole
    record cannot be decoded), and ``fields``, the tagged fields as a dict from
    field number to value (subfields separated by RS, items by US; image data
    left out), with ``field_names`` the short names the library knows."""

    def __init__(self, transaction, index):
        self.transaction = transaction
        self.index = index
        info = transaction._transaction.record(index)
        self.type = info["type"]
        self.idc = None if info["idc"] < 0 else info["idc"]
        self.offset = info["offset"]
        self.length = info["length"]
        self.has_image = info["has_image"]
        self.width = info["width"]
        self.height = info["height"]
        self.bits_per_pixel = info["bits_per_pixel"]
        self.compression = info["compression"]
        self.ppi = None if info["ppi"] < 0 else info["ppi"]
        self.position = None if info["position"] < 0 else info["position"]
        status = info["image_status"]
        self.image_error = None if status == 0 else error_from_status(status, _whorlkit.status_message(status))
        self.fields = {}
        self.field_names = {}
        for number, name, value in transaction._transaction.fields(index):
            self.fields[number] = value
            if name is not None:
                self.field_names[number] = name

    def image(self, *, max_pixels=None, threads=1, allow_truncated=False):
        """The record's image: (height, width) uint8 for gray, (height,
        width, 3) for colour. ArgumentError for a record without one,
        UnsupportedError for vector signatures and compressions the library
        lacks."""
        pixels, _, _, _ = self.transaction._transaction.read_image(
            self.index, 0 if max_pixels is None else int(max_pixels), int(threads), bool(allow_truncated))
        return pixels

    def __reduce__(self):
        return (_record, (self.transaction, self.index))

    def __repr__(self):
        size = f" {self.width}x{self.height} {self.compression}" if self.has_image else ""
        return f"<whorlkit.Record {self.index}: Type-{self.type} IDC {self.idc}{size}>"


def _record(transaction, index):
    return transaction.records[index]
