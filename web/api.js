// Whorlkit's JavaScript interface over the WebAssembly module's exports.
// Shared by the npm package (an ES module) and the page (a classic script,
// as browsers refuse module scripts from file:// pages); the build wraps it
// for each. Every call copies its inputs into the module's memory, copies the
// results out and releases what it allocated before returning.
function bindWhorlkit(m) {
  const utf8 = new TextDecoder('utf-8');

  function text(pointer) {
    return pointer ? m.UTF8ToString(pointer) : null;
  }

  function fail(status) {
    const error = new Error(text(m._wk_status_message(status)));
    error.status = status;
    return error;
  }

  function bytesOf(data, what) {
    if (data instanceof Uint8Array) return data;
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    throw new TypeError(`${what} must be a Uint8Array, an ArrayBuffer or a typed array`);
  }

  // Runs body with the given bytes and strings in the module's memory,
  // releasing them afterwards whatever happens.
  function withMemory(bytesList, strings, body) {
    const pointers = [];
    try {
      const bytePointers = bytesList.map((bytes) => {
        const p = m._malloc(Math.max(bytes.length, 1));
        if (!p) throw fail(-2);
        pointers.push(p);
        m.HEAPU8.set(bytes, p);
        return p;
      });
      const stringPointers = strings.map((s) => {
        if (s === null || s === undefined) return 0;
        const size = m.lengthBytesUTF8(s) + 1;
        const p = m._malloc(size);
        if (!p) throw fail(-2);
        pointers.push(p);
        m.stringToUTF8(s, p, size);
        return p;
      });
      return body(bytePointers, stringPointers);
    } finally {
      for (const p of pointers) m._free(p);
    }
  }

  // Copies a wkw_result out and releases it; throws its status as an Error.
  function takeResult(r, picture) {
    if (!r) throw fail(-2);
    try {
      const status = m._wkw_result_status(r);
      if (status !== 0) throw fail(status);
      const data = m._wkw_result_data(r);
      if (!picture) return { bytes: m.HEAPU8.slice(data, data + m._wkw_result_size(r)), bitrate: m._wkw_result_bitrate(r) };
      const width = m._wkw_result_width(r);
      const height = m._wkw_result_height(r);
      const channels = m._wkw_result_channels(r);
      const stride = m._wkw_result_stride(r);
      const row = width * channels;
      let pixels;
      if (stride === row) {
        pixels = m.HEAPU8.slice(data, data + row * height);
      } else {
        pixels = new Uint8Array(row * height);
        for (let y = 0; y < height; y++) pixels.set(m.HEAPU8.subarray(data + y * stride, data + y * stride + row), y * row);
      }
      const ppi = m._wkw_result_ppi(r);
      const result = { width, height, channels, ppi, pixels };
      if (m._wkw_result_truncated(r)) result.truncated = true;
      const comment = text(m._wkw_result_comment(r));
      if (comment !== null) result.comment = comment;
      return result;
    } finally {
      m._wkw_result_free(r);
    }
  }

  function checkPicture(pixels, width, height, channels) {
    if (!Number.isInteger(width) || !Number.isInteger(height) || width < 1 || height < 1)
      throw fail(-1);
    if (pixels.length !== width * height * channels) throw fail(-8);
  }

  function decodeWsq(data) {
    const bytes = bytesOf(data, 'data');
    const picture = withMemory([bytes], [], ([p]) => takeResult(m._wkw_decode_wsq(p, bytes.length), true));
    return { width: picture.width, height: picture.height, ppi: picture.ppi, pixels: picture.pixels };
  }

  // options: bitrate (bits per pixel, default 0.75), ppi (default 500),
  // comment, or targetBytes: the largest stream within that size (the
  // bitrate chosen is then the result's `bitrate` property).
  function encodeWsq(pixels, width, height, options = {}) {
    const gray = bytesOf(pixels, 'pixels');
    checkPicture(gray, width, height, 1);
    const { bitrate = 0, ppi = 0, comment = null, targetBytes = 0 } = options;
    return withMemory([gray], [comment], ([p], [c]) => {
      const out = takeResult(m._wkw_encode_wsq(p, width, height, bitrate, ppi, c, targetBytes), false);
      if (targetBytes > 0) out.bytes.bitrate = out.bitrate;
      return out.bytes;
    });
  }

  // Type-8 data carry no size: options.type8 = {width, height, compression}
  // (compression 0 uncompressed, 1 Group 4), or options.sidecar, the text of
  // the ".txt" file beside them.
  function read(data, nameHint = '', options = {}) {
    const bytes = bytesOf(data, 'data');
    let t8 = options.type8 || { width: 0, height: 0, compression: 0 };
    if (options.sidecar !== undefined) t8 = parseSidecar(options.sidecar);
    return withMemory([bytes], [nameHint], ([p], [name]) =>
      takeResult(m._wkw_read(p, bytes.length, name, t8.width, t8.height, t8.compression), true));
  }

  // The three decimal lines of a Type-8 sidecar: compression, width, height.
  function parseSidecar(sidecar) {
    const s = typeof sidecar === 'string' ? sidecar : utf8.decode(bytesOf(sidecar, 'sidecar'));
    const values = s.trim().split(/\s+/);
    const numbers = values.map(Number);
    if (values.length !== 3 || !numbers.every(Number.isInteger) || numbers[0] < 0 || numbers[0] > 1 ||
        numbers[1] < 1 || numbers[2] < 1)
      throw fail(-13);
    return { compression: numbers[0], width: numbers[1], height: numbers[2] };
  }

  // The name of the format read() takes for these bytes and name, or null.
  function formatOf(data, nameHint = '') {
    const bytes = bytesOf(data, 'data');
    return withMemory([bytes], [nameHint], ([p], [name]) => text(m._wkw_format_for(p, bytes.length, name)));
  }

  // Encodes a picture ({width, height, channels, pixels}) in a format named
  // by name or extension ("PNG", "pgm", "wsq"); options as for WSQ, and
  // type8Compression for Type-8.
  function write(picture, format, options = {}) {
    const { width, height, channels = 1 } = picture;
    const pixels = bytesOf(picture.pixels, 'pixels');
    checkPicture(pixels, width, height, channels);
    const { bitrate = 0, ppi = 0, comment = null, type8Compression = 0 } = options;
    return withMemory([pixels], [format, comment], ([p], [f, c]) =>
      takeResult(m._wkw_write(p, width, height, channels, f, bitrate, ppi || picture.ppi || 0, c, type8Compression),
                 false).bytes);
  }

  const formats = [];
  for (let i = 0; i < m._wkw_format_count(); i++) {
    const flags = m._wkw_format_flags(i);
    formats.push({
      name: text(m._wkw_format_name(i)),
      description: text(m._wkw_format_description(i)),
      extensions: text(m._wkw_format_extensions(i)).split(';'),
      read: (flags & 1) !== 0,
      write: (flags & 2) !== 0,
    });
  }

  // An ANSI/NIST-ITL transaction: its records (read once, here), each
  // record's fields, the picture a record carries, and the damage that
  // stopped the walk, if any.
  function transaction(data) {
    const bytes = bytesOf(data, 'data');
    const scratch = m._malloc(64);
    if (!scratch) throw fail(-2);
    let handle = 0;
    try {
      handle = withMemory([bytes], [], ([p]) => m._wkw_transaction_open(p, bytes.length, scratch));
      if (!handle) throw fail(m.HEAP32[scratch >> 2]);
      const records = [];
      const count = m._wk_ansi_nist_record_count(handle);
      for (let i = 0; i < count; i++) {
        const status = m._wkw_transaction_record(handle, i, scratch, scratch + 40);
        if (status !== 0) throw fail(status);
        const v = m.HEAP32.subarray(scratch >> 2, (scratch >> 2) + 9);
        const record = {
          index: i, type: v[0], idc: v[1], hasImage: v[2] === 1, width: v[3], height: v[4],
          bitsPerPixel: v[5], ppi: v[6], position: v[7],
          compression: m.UTF8ToString(scratch + 40, 16),
          fields: [],
        };
        if (record.hasImage && v[8] !== 0) record.imageError = text(m._wk_status_message(v[8]));
        m._wk_ansi_nist_field_count(handle, i, scratch);
        const fieldCount = m.HEAP32[scratch >> 2];
        for (let f = 0; f < fieldCount; f++) {
          const s = scratch >> 2;
          const fieldStatus = m._wkw_transaction_field(handle, i, f, scratch, scratch + 4, scratch + 8, scratch + 12);
          if (fieldStatus !== 0) throw fail(fieldStatus);
          const value = m.HEAPU32[s + 2];
          record.fields.push({
            number: m.HEAP32[s], name: text(m.HEAPU32[s + 1]),
            value: utf8.decode(m.HEAPU8.subarray(value, value + m.HEAPU32[s + 3])),
          });
        }
        records.push(record);
      }
      const damageStatus = m._wkw_transaction_damage(handle, scratch);
      const damage = damageStatus === 0 ? null
        : { status: damageStatus, record: m.HEAP32[scratch >> 2], message: text(m._wk_status_message(damageStatus)) };
      const bytesCopy = bytes.slice();
      return {
        records,
        damage,
        // The picture of record `index` (from 0), as read() gives one.
        image(index) {
          return withOpen(bytesCopy, (h) => takeResult(m._wkw_transaction_image(h, index), true));
        },
        // What breaks the standard's rules: [{record (from 1), fieldNumber,
        // field ("1.003" or "-"), severity ("error" or "warning"), message}].
        validate() {
          return validate(bytesCopy);
        },
      };
    } finally {
      if (handle) m._wk_ansi_nist_close(handle);
      m._free(scratch);
    }
  }

  // The records are read once; pictures are decoded on demand from a
  // transaction opened for the call, so nothing stays allocated between calls.
  function withOpen(bytes, body) {
    const status = m._malloc(4);
    if (!status) throw fail(-2);
    let handle = 0;
    try {
      handle = withMemory([bytes], [], ([p]) => m._wkw_transaction_open(p, bytes.length, status));
      if (!handle) throw fail(m.HEAP32[status >> 2]);
      return body(handle);
    } finally {
      if (handle) m._wk_ansi_nist_close(handle);
      m._free(status);
    }
  }

  function validate(data) {
    const bytes = bytesOf(data, 'data');
    const scratch = m._malloc(32);
    if (!scratch) throw fail(-2);
    let findings = 0;
    try {
      findings = withMemory([bytes], [], ([p]) => m._wkw_validate(p, bytes.length, scratch));
      if (!findings) throw fail(m.HEAP32[scratch >> 2]);
      const list = [];
      const count = m._wk_ansi_nist_finding_count(findings);
      for (let i = 0; i < count; i++) {
        const status = m._wkw_finding(findings, i, scratch, scratch + 12, scratch + 24);
        if (status !== 0) throw fail(status);
        const s = scratch >> 2;
        list.push({
          record: m.HEAP32[s], fieldNumber: m.HEAP32[s + 1], field: m.UTF8ToString(scratch + 12, 12),
          severity: m.HEAP32[s + 2] === 0 ? 'error' : 'warning', message: text(m.HEAPU32[s + 6]),
        });
      }
      return list;
    } finally {
      if (findings) m._wk_ansi_nist_findings_free(findings);
      m._free(scratch);
    }
  }

  // Builds a transaction: {version ("0400"), bitrate (of WSQ pictures),
  // fields: {number: value} of the Type-1 record, records: [{type, idc,
  // fields, picture: {width, height, channels, ppi, pixels} with
  // compression, or data: coded bytes stored as they are with
  // compression}]}. Values separate subfields by "\x1e" and items by "\x1f".
  function buildTransaction(description) {
    const { version = '0400', bitrate = 0, fields = {}, records = [] } = description;
    const scratch = m._malloc(8);
    if (!scratch) throw fail(-2);
    let builder = 0;
    const check = (status) => { if (status !== 0) throw fail(status); };
    const encoder = new TextEncoder();
    const setFields = (record, values) => {
      for (const [number, value] of Object.entries(values)) {
        const bytes = encoder.encode(String(value));
        withMemory([bytes], [], ([p]) =>
          check(m._wk_ansi_nist_builder_set_field(builder, record, Number(number), p, bytes.length)));
      }
    };
    try {
      withMemory([], [version], (_, [v]) => check(m._wk_ansi_nist_builder_new(v, scratch)));
      builder = m.HEAPU32[scratch >> 2];
      check(m._wk_ansi_nist_builder_set_bitrate(builder, bitrate));
      setFields(0, fields);
      for (const r of records) {
        check(m._wk_ansi_nist_builder_add_record(builder, r.type, r.idc ?? -1, scratch));
        const index = m.HEAP32[scratch >> 2];
        setFields(index, r.fields || {});
        if (r.picture) {
          const { width, height, channels = 1, ppi = 0 } = r.picture;
          const pixels = bytesOf(r.picture.pixels, 'pixels');
          checkPicture(pixels, width, height, channels);
          withMemory([pixels], [r.compression], ([p], [c]) =>
            check(m._wkw_builder_set_image(builder, index, p, width, height, channels, ppi, c)));
        } else if (r.data) {
          const data = bytesOf(r.data, 'data');
          withMemory([data], [r.compression], ([p], [c]) =>
            check(m._wk_ansi_nist_builder_set_image_data(builder, index, p, data.length, c, 0)));
        }
      }
      return takeResult(m._wkw_builder_write(builder), false).bytes;
    } finally {
      if (builder) m._wk_ansi_nist_builder_free(builder);
      m._free(scratch);
    }
  }

  function isTransaction(data) {
    const bytes = bytesOf(data, 'data');
    return withMemory([bytes], [], ([p]) => m._wk_ansi_nist_is_transaction(p, bytes.length) === 1);
  }

  return {
    version: text(m._wk_version()),
    formats,
    decodeWsq,
    encodeWsq,
    read,
    write,
    formatOf,
    parseSidecar,
    isTransaction,
    transaction,
    validate,
    buildTransaction,
    heapInUse: () => m._wkw_heap_in_use(),
  };
}
