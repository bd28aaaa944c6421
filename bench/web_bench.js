// The web page against the native build, in one run (bench/web_bench.sh builds both first):
// - frames/s of the page in headless chromium (WebGL 2 on SwiftShader) against the native demo's
//   on llvmpipe (build/bench/demo_frame_bench, one lighting pass), both at 640x480;
// - the light-visibility bake in the page (one thread: the page has no threads) against the
//   native tool on one thread (velmo-level bake --threads 1);
// - the page's download: the wasm, the data, the scripts, raw and gzip-compressed.
// Runs alternate, page then native, PAIRS times; medians and their ratio are printed.
//   node web_bench.js ROOT [PAIRS] [SECONDS]
'use strict';
const {execFileSync, spawn} = require('child_process');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const root = path.resolve(process.argv[2] || path.join(__dirname, '..'));
const {launch, openPage} = require(path.join(root, 'tests/web/browser.js'));
const pairs = Number(process.argv[3] || 5);
const seconds = Number(process.argv[4] || 6);
const pageDir = path.join(root, 'build-web/page');
// e.g. "0-3": the native runs under taskset -c; run the whole benchmark under taskset to pin
// chromium too (its processes inherit the mask).
const pin = process.env.VELMO_BENCH_CPUS;
const pinned = (cmd, args) => (pin ? ['taskset', ['-c', pin, cmd, ...args]] : [cmd, args]);

const median = (v) => { const s = [...v].sort((a, b) => a - b); return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2; };

function serve() {
  return new Promise((resolve, reject) => {
    const server = spawn('python3', [path.join(root, 'scripts/web-serve.py'), pageDir], {stdio: ['ignore', 'pipe', 'inherit']});
    server.stdout.once('data', (d) => resolve({url: d.toString().trim(), stop: () => server.kill()}));
    server.once('exit', (code) => reject(new Error('the server ended with ' + code)));
  });
}

async function pageFrameRate(url) {
  const browser = await launch(640, 480);
  try {
    const page = await openPage(browser, url, 3);
    const a = await page.evaluate(() => [Module.velmoPage.frames, performance.now()]);
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const b = await page.evaluate(() => [Module.velmoPage.frames, performance.now()]);
    return (b[0] - a[0]) / ((b[1] - a[1]) / 1000);
  } finally { await browser.close(); }
}

function nativeFrameRate() {
  const frames = String(Math.max(20, Math.round(seconds * 6)));
  const [cmd, args] = pinned(path.join(root, 'build/bench/demo_frame_bench'), [frames]);
  const out = execFileSync(cmd, args, {encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore']});
  const m = out.match(/one lighting pass:\s+([0-9.]+) frames\/s/);
  if (!m) throw new Error('demo_frame_bench printed no frame rate:\n' + out);
  return Number(m[1]);
}

async function pageBake(url) {
  const browser = await launch(640, 480);
  try {
    const page = await openPage(browser, url + '#without-caches', 0);
    await page.waitForFunction(() => Module.velmoPage.frames >= 1 || Module.velmoPage.messages.length > 0, {timeout: 600000, polling: 200});
    const m = page.velmoLog.join('\n').match(/Baking LightMap\.dds: 100%, done in ([0-9.]+) s/);
    if (!m) throw new Error('the page printed no bake time');
    return Number(m[1]);
  } finally { await browser.close(); }
}

function nativeBake() {
  const out = path.join(require('os').tmpdir(), `velmo-bench-${process.pid}.dds`);
  const [cmd, args] = pinned(path.join(root, 'build/stage/bin/velmo-level'),
                             ['bake', path.join(root, 'build/stage/Models/Corridor/Map.t3d'), out, '--threads', '1']);
  const started = process.hrtime.bigint();
  execFileSync(cmd, args, {stdio: 'ignore'});
  const elapsed = Number(process.hrtime.bigint() - started) / 1e9;
  fs.rmSync(out, {force: true});
  return elapsed;
}

function downloadSizes() {
  const rows = [];
  for (const name of ['marrowlight.wasm', 'marrowlight.data', 'marrowlight.js', 'velmo-page.js', 'index.html']) {
    const bytes = fs.readFileSync(path.join(pageDir, name));
    rows.push({name, raw: bytes.length, gzip: zlib.gzipSync(bytes, {level: 9}).length});
  }
  return rows;
}

(async () => {
  const server = await serve();
  try {
    console.log(`web page against native, ${pairs} alternated pairs${pin ? ', pinned to CPUs ' + pin : ''}`);
    const pageFps = [], nativeFps = [];
    for (let i = 0; i < pairs; i++) {
      pageFps.push(await pageFrameRate(server.url));
      nativeFps.push(nativeFrameRate());
      console.log(`  pair ${i + 1}: page ${pageFps[i].toFixed(2)} frames/s, native ${nativeFps[i].toFixed(2)} frames/s`);
    }
    const pf = median(pageFps), nf = median(nativeFps);
    console.log(`frames/s at 640x480: page (chromium, SwiftShader) ${pf.toFixed(2)}, native (llvmpipe) ${nf.toFixed(2)} (baseline); page/native ${(pf / nf).toFixed(3)}x`);

    const pageBakes = [], nativeBakes = [];
    for (let i = 0; i < pairs; i++) {
      pageBakes.push(await pageBake(server.url));
      nativeBakes.push(nativeBake());
      console.log(`  pair ${i + 1}: page bake ${pageBakes[i].toFixed(2)} s, native bake ${nativeBakes[i].toFixed(2)} s`);
    }
    const pb = median(pageBakes), nb = median(nativeBakes);
    console.log(`bake of the corridor's 128^3 volume on one thread: page ${pb.toFixed(2)} s, native tool ${nb.toFixed(2)} s (baseline); page/native ${(pb / nb).toFixed(2)}x`);
    console.log('bake on workers: not measured; this page is built without threads (no cross-origin-isolated worker build)');

    let raw = 0, gz = 0;
    console.log('download:');
    for (const r of downloadSizes()) {
      raw += r.raw; gz += r.gzip;
      console.log(`  ${r.name.padEnd(18)} ${String(r.raw).padStart(9)} bytes, ${String(r.gzip).padStart(9)} gzip -9`);
    }
    console.log(`  total              ${String(raw).padStart(9)} bytes, ${String(gz).padStart(9)} gzip -9 (${(gz / raw).toFixed(3)}x the raw size)`);
  } finally { server.stop(); }
})().catch((e) => { console.error('web_bench: ' + e.message); process.exit(1); });
