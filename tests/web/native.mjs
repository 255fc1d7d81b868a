// The native side of the web tests: pictures and streams made by whorlconv,
// the command line over the same library built natively.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const webBuild = process.env.WHORLKIT_WEB_BUILD || path.join(root, 'build/web');
const whorlconv = process.env.WHORLCONV || path.join(root, 'build/default/tools/whorlconv/whorlconv');

export const fixture = (name) => path.join(root, name);

// Runs whorlconv with IN, a temporary OUT named `outName`, and options;
// gives OUT's bytes.
export function convert(input, outName, ...options) {
  const dir = mkdtempSync(path.join(tmpdir(), 'whorlkit-web-'));
  try {
    const out = path.join(dir, outName);
    execFileSync(whorlconv, [input, out, ...options], { stdio: ['ignore', 'ignore', 'pipe'] });
    return readFileSync(out);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

export function records(input) {
  return execFileSync(whorlconv, ['--records', input], { encoding: 'utf8' });
}

// whorlconv --validate's lines (it exits 1 when it finds an error).
export function validate(input) {
  const run = spawnSync(whorlconv, ['--validate', input], { encoding: 'utf8' });
  if (run.status !== 0 && run.status !== 1) throw new Error(`whorlconv --validate: ${run.stderr}`);
  return run.stdout.split('\n').filter((line) => line !== '');
}

// A binary PGM or PPM: {width, height, channels, pixels}.
export function parsePnm(bytes) {
  let at = 0;
  const token = () => {
    for (;;) {
      while (/\s/.test(String.fromCharCode(bytes[at]))) at++;
      if (bytes[at] !== 0x23) break;
      while (bytes[at] !== 0x0a) at++;
    }
    const start = at;
    while (!/\s/.test(String.fromCharCode(bytes[at]))) at++;
    return String.fromCharCode(...bytes.subarray(start, at));
  };
  const magic = token();
  const width = Number(token());
  const height = Number(token());
  const maxval = Number(token());
  if (!['P5', 'P6'].includes(magic) || maxval !== 255) throw new Error(`not an 8-bit binary PNM: ${magic} ${maxval}`);
  at++;
  const channels = magic === 'P6' ? 3 : 1;
  return { width, height, channels, pixels: new Uint8Array(bytes.subarray(at, at + width * height * channels)) };
}

// Pixels as RGB, whatever the channels.
export function rgb({ channels, pixels }) {
  if (channels === 3) return pixels;
  const out = new Uint8Array(pixels.length * 3);
  pixels.forEach((v, i) => out.fill(v, 3 * i, 3 * i + 3));
  return out;
}
