"""ANSI/NIST-ITL transactions: records, their fields and images as the C
library gives them, damaged transactions, and pickling."""

import pickle

import numpy as np
import pytest

import whorlkit
from conftest import TRANSACTIONS

EVERY_KIND = TRANSACTIONS / "every_kind.an2"


@pytest.fixture(scope="module")
def every_kind():
    return whorlkit.Transaction(EVERY_KIND)


def test_header_records_fields(every_kind):
    header, descriptive = every_kind.records[:2]
    assert (header.index, header.type, header.has_image, header.compression) == (0, 1, False, "")
    assert header.fields[2] == "0500" and header.fields[9] == "TCN-0001"
    assert header.field_names[9] == "TCN"
    # Subfields stay separated by RS, items by US, as stored.
    assert header.fields[3].split("\x1e")[1] == "2\x1f0"
    assert (descriptive.type, descriptive.idc, descriptive.fields[18]) == (2, 0, "DOE,JOHN")


def test_record_images_equal_the_c_librarys(clib, every_kind):
    data = EVERY_KIND.read_bytes()
    kinds = set()
    for record in every_kind.records[2:]:
        expected, status = clib.transaction_image(data, record.index)
        assert record.has_image
        if status != 0:
            with pytest.raises(whorlkit.WhorlkitError) as raised:
                record.image()
            assert raised.value.status == status
            kinds.add(type(raised.value).__name__)
            continue
        pixels = record.image()
        assert pixels.shape[:2] == (record.height, record.width)
        np.testing.assert_array_equal(pixels, expected)
        kinds.add((record.type, record.compression))
    # The fixture holds gray, colour, WSQ and Type-8 images.
    assert len(kinds) >= 4, kinds


def test_damaged_transaction_keeps_the_records_before(clib):
    data = (TRANSACTIONS / "cut_short.nist").read_bytes()
    transaction = whorlkit.Transaction(data)
    assert isinstance(transaction.damage, whorlkit.TruncatedError)
    assert transaction.damaged_record == len(transaction.records) >= 2
    for record in transaction.records:
        if record.has_image:
            np.testing.assert_array_equal(record.image(), clib.transaction_image(data, record.index)[0])


def test_pickles_as_its_bytes(every_kind):
    back = pickle.loads(pickle.dumps(every_kind))
    assert bytes(back) == EVERY_KIND.read_bytes()
    assert [(r.type, r.idc, r.fields) for r in back] == [(r.type, r.idc, r.fields) for r in every_kind]
    record = next(r for r in every_kind.records if r.has_image and r.image_error is None)
    record_back = pickle.loads(pickle.dumps(record))
    assert record_back.index == record.index
    np.testing.assert_array_equal(record_back.image(), record.image())
