// The page: opens files with Whorlkit compiled to WebAssembly, draws the
// picture at its own pixels in #picture and shows it fitted, zoomed and
// panned by a CSS transform; saves what is shown as PNG, PGM or WSQ.
'use strict';
(function () {
  const $ = (id) => document.getElementById(id);
  const canvas = $('picture');
  const viewport = $('viewport');
  let kit = null;
  let current = null;   // the picture on show: {width, height, channels, ppi, pixels}
  let baseName = 'picture';
  const view = { scale: 1, x: 0, y: 0 };

  function say(message, isError) {
    $('status').textContent = message;
    $('status').className = isError ? 'error' : '';
  }

  function applyView() {
    canvas.style.transform = `translate(${view.x}px, ${view.y}px) scale(${view.scale})`;
  }

  function fit() {
    if (!current) return;
    const s = Math.min(viewport.clientWidth / current.width, viewport.clientHeight / current.height, 64);
    view.scale = s;
    view.x = (viewport.clientWidth - current.width * s) / 2;
    view.y = (viewport.clientHeight - current.height * s) / 2;
    applyView();
  }

  function zoom(factor, cx = viewport.clientWidth / 2, cy = viewport.clientHeight / 2) {
    const s = Math.min(Math.max(view.scale * factor, 0.02), 64);
    view.x = cx - (cx - view.x) * (s / view.scale);
    view.y = cy - (cy - view.y) * (s / view.scale);
    view.scale = s;
    applyView();
  }

  function show(picture, name) {
    current = picture;
    const { width, height, channels, pixels } = picture;
    canvas.width = width;
    canvas.height = height;
    const image = new ImageData(width, height);
    const rgba = image.data;
    for (let i = 0, j = 0; i < width * height; i++, j += channels) {
      rgba[4 * i] = pixels[j];
      rgba[4 * i + 1] = pixels[j + (channels === 3 ? 1 : 0)];
      rgba[4 * i + 2] = pixels[j + (channels === 3 ? 2 : 0)];
      rgba[4 * i + 3] = 255;
    }
    canvas.getContext('2d').putImageData(image, 0, 0);
    $('info').textContent = `${name}: ${width} × ${height}, ${channels === 3 ? 'colour' : 'gray'}` +
      (picture.ppi > 0 ? `, ${picture.ppi} ppi` : '') + (picture.truncated ? ', data cut short' : '');
    if (picture.ppi > 0) $('ppi').value = picture.ppi;
    fit();
  }

  function clearTransaction() {
    $('transaction').hidden = true;
    $('records').replaceChildren();
    $('findings').replaceChildren();
    $('fields').tBodies[0].replaceChildren();
  }

  function item(list, text, className) {
    const li = document.createElement('li');
    li.textContent = text;
    if (className) li.className = className;
    list.append(li);
    return li;
  }

  function recordLabel(r) {
    let label = `${r.index + 1}. Type-${r.type}`;
    if (r.idc >= 0) label += ` IDC ${r.idc}`;
    if (r.hasImage) label += ` — ${r.width} × ${r.height} ${r.compression}`;
    return label;
  }

  function showFields(t, index) {
    const body = $('fields').tBodies[0];
    body.replaceChildren();
    const shown = new Set([0, 1, index]);
    for (const r of t.records) {
      if (!shown.has(r.index) || r.type > 2 && r.index !== index) continue;
      for (const f of r.fields) {
        const tr = body.insertRow();
        tr.insertCell().textContent = `${r.type}.${String(f.number).padStart(3, '0')}`;
        tr.insertCell().textContent = f.name || '';
        // Subfields apart by a broken bar, information items by a middle dot.
        tr.insertCell().textContent = f.value.replace(/\x1e/g, ' ¦ ').replace(/\x1f/g, ' · ');
      }
    }
  }

  function pickRecord(t, index, name) {
    for (const li of $('records').children) li.classList.toggle('current', Number(li.dataset.index) === index);
    showFields(t, index);
    const r = t.records[index];
    if (!r.hasImage) {
      say(`Record ${index + 1} carries no image.`);
      return;
    }
    try {
      show(t.image(index), `${name}, record ${index + 1}`);
      baseName = `${name.replace(/\.[^.]*$/, '')}_record${index + 1}`;
      say(`Record ${index + 1}: ${r.compression}`);
    } catch (e) {
      say(`Record ${index + 1}: ${e.message}`, true);
    }
  }

  function openTransaction(bytes, name) {
    const t = kit.transaction(bytes);
    clearTransaction();
    $('transaction').hidden = false;
    for (const r of t.records) {
      const li = item($('records'), recordLabel(r));
      li.dataset.index = r.index;
      li.addEventListener('click', () => pickRecord(t, r.index, name));
      if (r.imageError) item($('findings'), `Record ${r.index + 1}: ${r.imageError}`, 'bad');
    }
    for (const f of t.validate())
      item($('findings'), `${f.severity} — record ${f.record}, ${f.field}: ${f.message}`, f.severity === 'error' ? 'bad' : '');
    if (t.damage) item($('findings'), `Record ${t.damage.record + 1} cannot be read: ${t.damage.message}`, 'bad');
    if (!$('findings').children.length) item($('findings'), 'No findings.');
    const first = t.records.find((r) => r.hasImage);
    if (first) pickRecord(t, first.index, name);
    else showFields(t, 0);
    say(`${name}: ${t.records.length} records`);
  }

  async function openFiles(files) {
    if (!kit || !files.length) return;
    const list = [...files];
    try {
      const bin = list.find((f) => /\.bin$/i.test(f.name));
      const txt = list.find((f) => /\.txt$/i.test(f.name));
      if (bin) {
        if (!txt) throw new Error(`${bin.name} needs its .txt sidecar: open both files together.`);
        const picture = kit.read(new Uint8Array(await bin.arrayBuffer()), bin.name, { sidecar: await txt.text() });
        clearTransaction();
        baseName = bin.name.replace(/\.[^.]*$/, '');
        show(picture, bin.name);
        say(`${bin.name} opened.`);
        return;
      }
      const file = list[0];
      const bytes = new Uint8Array(await file.arrayBuffer());
      if (kit.isTransaction(bytes)) {
        openTransaction(bytes, file.name);
        return;
      }
      const picture = kit.read(bytes, file.name);
      clearTransaction();
      baseName = file.name.replace(/\.[^.]*$/, '');
      show(picture, file.name);
      say(`${file.name} opened (${kit.formatOf(bytes, file.name)}).`);
    } catch (e) {
      say(e.message, true);
    }
  }

  function download(bytes, name) {
    const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  function save(format) {
    if (!current) return say('Open a picture first.', true);
    try {
      const options = {};
      if (format === 'wsq') {
        options.bitrate = Number($('bitrate').value) || 0;
        options.ppi = Number($('ppi').value) || 0;
        options.comment = $('comment').value || null;
        const kb = Number($('target').value);
        if (kb > 0) {
          const gray = current.channels === 1 ? current : kit.read(kit.write(current, 'pgm'), 'x.pgm');
          const bytes = kit.encodeWsq(gray.pixels, gray.width, gray.height,
                                      { ppi: options.ppi, comment: options.comment, targetBytes: kb * 1024 });
          $('bitrate').value = bytes.bitrate.toFixed(4);
          download(bytes, `${baseName}.wsq`);
          return say(`Saved ${bytes.length} bytes at bitrate ${bytes.bitrate.toFixed(4)}.`);
        }
      }
      const bytes = kit.write(current, format, options);
      download(bytes, `${baseName}.${format}`);
      say(`Saved ${baseName}.${format} (${bytes.length} bytes).`);
    } catch (e) {
      say(e.message, true);
    }
  }

  $('file').addEventListener('change', (e) => openFiles(e.target.files));
  document.addEventListener('dragover', (e) => { e.preventDefault(); document.body.classList.add('dragging'); });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    openFiles(e.dataTransfer.files);
  });
  $('fit').addEventListener('click', fit);
  $('zoom-in').addEventListener('click', () => zoom(1.25));
  $('zoom-out').addEventListener('click', () => zoom(0.8));
  $('actual').addEventListener('click', () => zoom(1 / view.scale));
  viewport.addEventListener('wheel', (e) => {
    e.preventDefault();
    const box = viewport.getBoundingClientRect();
    zoom(e.deltaY < 0 ? 1.25 : 0.8, e.clientX - box.left, e.clientY - box.top);
  }, { passive: false });
  let drag = null;
  viewport.addEventListener('pointerdown', (e) => { drag = { x: e.clientX - view.x, y: e.clientY - view.y }; });
  window.addEventListener('pointerup', () => { drag = null; });
  window.addEventListener('pointermove', (e) => {
    if (!drag) return;
    view.x = e.clientX - drag.x;
    view.y = e.clientY - drag.y;
    applyView();
  });
  $('save-png').addEventListener('click', () => save('png'));
  $('save-pgm').addEventListener('click', () => save('pgm'));
  $('save-wsq').addEventListener('click', () => save('wsq'));

  say('Loading…');
  createWhorlkitModule().then((m) => {
    kit = bindWhorlkit(m);
    document.body.dataset.ready = 'true';
    say(`Ready (Whorlkit ${kit.version}). Reads ${kit.formats.filter((f) => f.read).map((f) => f.name).join(', ')}.`);
  }, (e) => say(`The WebAssembly module did not load: ${e}`, true));
})();
