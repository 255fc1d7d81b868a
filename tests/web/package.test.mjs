// The npm package against the native library: the same pixels, the same
// WSQ bytes, the library's errors, transactions, and no memory kept.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { convert, fixture, parsePnm, records, rgb, validate, webBuild } from './native.mjs';

let kit;
before(async () => {
  const { init } = await import(path.join(webBuild, 'npm/index.js'));
  kit = await init();
});

const read = (name) => readFileSync(fixture(name));

// Every status the calls below can give, with the library's text for it.
const messages = {
  [-1]: 'invalid argument',
  [-3]: 'the picture is larger than the pixel limit allows',
  [-4]: 'the data end before the picture is complete',
  [-5]: 'the data are corrupt',
  [-8]: 'the buffer is too small',
  [-9]: 'unknown file format',
  [-11]: 'even the lowest bitrate gives a stream over the size asked for',
  [-13]: "the Type-8 data's .txt sidecar does not hold a compression of 0 or 1, a width and a height",
};

const wsqFixtures = [
  'samples/fingerprint.wsq',
  'fuzz/corpus/wsq_decode_fuzzer/fingerprint_120x100_nistcom.wsq',
  'fuzz/corpus/wsq_decode_fuzzer/fingerprint_65x65.wsq',
  'fuzz/corpus/wsq_decode_fuzzer/fingerprint_96x80_comment.wsq',
];

describe('decodeWsq', () => {
  for (const name of wsqFixtures) {
    test(`${name}: the native decode's pixels`, () => {
      const picture = kit.decodeWsq(read(name));
      const native = parsePnm(convert(fixture(name), 'out.pgm'));
      assert.equal(picture.width, native.width);
      assert.equal(picture.height, native.height);
      assert.deepEqual(picture.pixels, native.pixels);
    });
  }

  test('states the NISTCOM resolution, -1 without one', () => {
    assert.equal(kit.decodeWsq(read('samples/fingerprint.wsq')).ppi, 500);
    const print = kit.decodeWsq(read(wsqFixtures[1]));
    const plain = kit.encodeWsq(print.pixels, print.width, print.height, { ppi: -1 });
    assert.equal(kit.decodeWsq(plain).ppi, -1);
  });
});

describe('encodeWsq', () => {
  const source = parsePnm(read('samples/fingerprint.pgm'));
  const cases = [
    { options: {}, args: [] },
    { options: { bitrate: 2.25, ppi: 1000 }, args: ['--bitrate', '2.25', '--ppi', '1000'] },
    { options: { bitrate: 0.4, comment: 'scanned at the front desk' }, args: ['--bitrate', '0.4', '--comment', 'scanned at the front desk'] },
  ];
  for (const { options, args } of cases) {
    test(`the native stream's bytes for ${JSON.stringify(options)}`, () => {
      const stream = kit.encodeWsq(source.pixels, source.width, source.height, options);
      assert.deepEqual(Buffer.from(stream), convert(fixture('samples/fingerprint.pgm'), 'out.wsq', ...args));
    });
  }

  test('to a size: the native search finds the same bitrate and bytes', () => {
    const stream = kit.encodeWsq(source.pixels, source.width, source.height, { targetBytes: 12000 });
    assert.ok(stream.length <= 12000);
    assert.ok(stream.bitrate > 0);
    assert.deepEqual(Buffer.from(stream), convert(fixture('samples/fingerprint.pgm'), 'out.wsq', '--target-size', '12000'));
  });
});

describe('read', () => {
  const files = [
    'samples/fingerprint.wsq', 'samples/fingerprint.pgm',
    ...['cel_animator.cel', 'gif_netpbm_16.gif', 'iff_netpbm_4planes.iff', 'netpbm_maxval15.pgm', 'netpbm_rgb_rle.tga',
        'netpbm_rle.rgb', 'opj_lossless.jp2', 'opj_lossless.jpc', 'pattern.ico', 'pattern.png', 'pattern.tif',
        'pattern_gray.jpg', 'pattern_palette.bmp', 'pattern_plain.pnm', 'pcx_netpbm_256.pcx',
        'psd_imagemagick_rgb_rle.psd'].map((f) => `fuzz/corpus/wk_read_fuzzer/${f}`),
    'tests/registry/fixtures/pattern.jpg', 'tests/registry/fixtures/pattern_gray.png',
    'tests/registry/fixtures/pattern_gray.tif',
  ];
  for (const name of files) {
    test(`${name}: the native read's pixels`, () => {
      const picture = kit.read(read(name), path.basename(name));
      const native = parsePnm(convert(fixture(name), 'out.ppm'));
      assert.deepEqual([picture.width, picture.height], [native.width, native.height]);
      assert.deepEqual(rgb(picture), native.pixels);
    });
  }

  test('Type-8 data take their size from the sidecar text or from options', () => {
    const bin = read('tests/registry/fixtures/pattern.bin');
    const expected = parsePnm(read('tests/registry/fixtures/pattern.bin.expected.ppm'));
    for (const options of [{ sidecar: '0\n7\n5\n' }, { type8: { width: 7, height: 5, compression: 0 } }]) {
      const picture = kit.read(bin, 'pattern.bin', options);
      assert.deepEqual(rgb(picture), expected.pixels);
    }
  });

  test('every format of the registry that reads is built in', () => {
    const names = kit.formats.filter((f) => f.read).map((f) => f.name);
    for (const name of ['WSQ', 'PNG', 'JPG', 'JP2', 'TIF', 'GIF', 'BIN', 'PGM']) assert.ok(names.includes(name), name);
  });
});

describe('write', () => {
  test('PNG and PGM read back to the same pixels', () => {
    const picture = kit.decodeWsq(read('samples/fingerprint.wsq'));
    for (const format of ['png', 'pgm']) {
      const back = kit.read(kit.write({ ...picture, channels: 1 }, format), `x.${format}`);
      assert.deepEqual(back.pixels, picture.pixels, format);
    }
  });
});

describe('errors carry the library message and status', () => {
  const wsq = read('samples/fingerprint.wsq');
  const gray = new Uint8Array(100 * 100).fill(90);
  const cases = [
    ['a WSQ stream cut short', -4, () => kit.decodeWsq(wsq.subarray(0, wsq.length / 2))],
    ['bytes that are no WSQ', -5, () => kit.decodeWsq(new Uint8Array(64).fill(7))],
    ['bytes of no known format', -9, () => kit.read(new Uint8Array(64).fill(7), 'notes.xyz')],
    ['pixels fewer than the size', -8, () => kit.encodeWsq(gray.subarray(1), 100, 100)],
    ['a width of 0', -1, () => kit.encodeWsq(gray, 0, 100)],
    ['a size budget below any bitrate', -11, () => kit.encodeWsq(gray, 100, 100, { targetBytes: 10 })],
    ['a Type-8 sidecar that is not three numbers', -13, () => kit.read(new Uint8Array(5), 'a.bin', { sidecar: '2\n7' })],
    ['a transaction that ends inside its header record', -4, () => kit.transaction(new TextEncoder().encode('1.001:x'))],
    ['the image of a record that has none', -1, () =>
      kit.transaction(read('fuzz/corpus/ansi_nist_fuzzer/every_kind.an2')).image(0)],
  ];
  for (const [what, status, call] of cases) {
    test(what, () => {
      assert.throws(call, (e) => e instanceof Error && e.status === status && e.message === messages[status]);
    });
  }
});

describe('transaction', () => {
  const name = 'fuzz/corpus/ansi_nist_fuzzer/every_kind.an2';
  const t = () => kit.transaction(read(name));

  test('lists the records whorlconv --records lists', () => {
    const listed = t().records.map((r) =>
      [r.index + 1, r.type, r.idc < 0 ? '-' : r.idc, ...(r.hasImage ? [r.width, r.height, r.compression] : ['-', '-', '-'])]
        .join('\t'));
    assert.deepEqual(listed, records(fixture(name)).trim().split('\n'));
    assert.equal(t().records[0].fields.find((f) => f.number === 9).value, 'TCN-0001');
  });

  test("every record's image has the native pixels", () => {
    const opened = t();
    const withImages = opened.records.filter((r) => r.hasImage && !r.imageError && r.compression !== 'VECTOR');
    assert.ok(withImages.length >= 3);
    for (const r of withImages) {
      const native = parsePnm(convert(fixture(name), 'out.ppm', '--record', String(r.index + 1)));
      assert.deepEqual(rgb(opened.image(r.index)), native.pixels, `record ${r.index + 1} (${r.compression})`);
    }
  });

  test('a transaction cut short keeps the records before the damage and says why', () => {
    const cut = kit.transaction(read('fuzz/corpus/ansi_nist_fuzzer/cut_short.nist'));
    assert.ok(cut.damage);
    assert.equal(cut.damage.status, -4);
    assert.equal(cut.damage.record, cut.records.length);
    assert.equal(cut.records[0].type, 1);
  });
});

describe('validate and build', () => {
  for (const name of ['fuzz/corpus/ansi_nist_fuzzer/every_kind.an2', 'fuzz/corpus/ansi_nist_fuzzer/cut_short.nist',
                      'fuzz/corpus/ansi_nist_fuzzer/fingerprint_and_text.eft']) {
    test(`${name}: the findings whorlconv --validate prints`, () => {
      const lines = kit.validate(read(name)).map((f) => [f.record, f.field, f.severity, f.message].join('\t'));
      assert.deepEqual(lines, validate(fixture(name)));
    });
  }

  test('a transaction built from a print reads back with its pixels and passes the check', () => {
    const print = parsePnm(read('samples/fingerprint.pgm'));
    const bytes = kit.buildTransaction({
      fields: { 4: 'CAR', 5: '20261216', 7: 'DAI000000', 8: 'ORI000000', 9: 'TCN-0042' },
      records: [
        { type: 2, fields: { 18: 'DOE,JANE' } },
        { type: 4, fields: { 4: '2' }, picture: { ...print, ppi: 500 }, compression: 'WSQ20' },
        { type: 14, picture: { ...print, ppi: 500 }, compression: 'PNG' },
      ],
    });
    assert.deepEqual(kit.validate(bytes), []);
    const t = kit.transaction(bytes);
    assert.deepEqual(t.records.map((r) => [r.type, r.compression]), [[1, ''], [2, ''], [4, 'WSQ20'], [14, 'PNG']]);
    assert.equal(t.records[1].fields.find((f) => f.number === 18).value, 'DOE,JANE');
    assert.deepEqual(t.image(3).pixels, print.pixels);
    // The WSQ record holds what encodeWsq makes of the print at the default bitrate.
    assert.deepEqual(t.image(2).pixels, kit.decodeWsq(kit.encodeWsq(print.pixels, print.width, print.height)).pixels);
  });

  test('a field the builder computes is refused with the library status', () => {
    assert.throws(() => kit.buildTransaction({ fields: { 3: '1' } }), (e) => e.status === -1);
  });
});

test('1,000 decodes leave the module holding no more memory than after the first', () => {
  const wsq = read('fuzz/corpus/wsq_decode_fuzzer/fingerprint_120x100_nistcom.wsq');
  kit.decodeWsq(wsq);
  const before = kit.heapInUse();
  for (let i = 0; i < 1000; i++) kit.decodeWsq(wsq);
  assert.equal(kit.heapInUse(), before);
});
