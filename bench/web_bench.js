// The web page against the native build, in one run (bench/web_bench.sh builds both first):
// - frames/s of the page in headless chromium (WebGL 2 on SwiftShader) against the native demo's
//   on llvmpipe (build/bench/demo_frame_bench, one lighting pass), both at 640x480: the page served
//   cross-origin isolated (its threaded program, as ./run.sh --web serves it) and without the
//   isolation headers (its one-thread program);
// - the light-visibility bake in the page against the native tool at the same size and thread
//   count (velmo-level bake --threads N, its own "done in" time, as the page's): on Web Workers in
//   the isolated page, one per core the browser reports, and on one thread in the other;
// - the page's download: the wasm, the data, the scripts, raw and gzip-compressed, for each program.
// Runs alternate, page then native, PAIRS times; medians and their ratio are printed.
//   node web_bench.js ROOT [PAIRS] [SECONDS]
'use strict';
const {execFileSync, spawn, spawnSync} = require('child_process');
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

// isolated: with the cross-origin isolation headers (the page then runs its threaded program).
function serve(isolated) {
  return new Promise((resolve, reject) => {
    const args = [path.join(root, 'scripts/web-serve.py'), ...(isolated ? [] : ['--no-isolation']), pageDir];
    const server = spawn('python3', args, {stdio: ['ignore', 'pipe', 'inherit']});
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

// The page's own bake time and the threads it baked on, from its log.
async function pageBake(url) {
  const browser = await launch(640, 480);
  try {
    const page = await openPage(browser, url + '#without-caches', 0);
    await page.waitForFunction(() => Module.velmoPage.frames >= 1 || Module.velmoPage.messages.length > 0, {timeout: 600000, polling: 200});
    const m = page.velmoLog.join('\n').match(/Baking LightMap\.dds: 100%, done in ([0-9.]+) s on ([0-9]+) threads?/);
    if (!m) throw new Error('the page printed no bake time');
    return {seconds: Number(m[1]), threads: Number(m[2])};
  } finally { await browser.close(); }
}

// The native tool's bake at the page's size (128^3) on `threads` threads: its own "done in" time.
function nativeBake(threads) {
  const out = path.join(require('os').tmpdir(), `velmo-bench-${process.pid}.dds`);
  const [cmd, args] = pinned(path.join(root, 'build/stage/bin/velmo-level'),
                             ['bake', path.join(root, 'build/stage/Models/Corridor/Map.t3d'), out, '--threads', String(threads)]);
  const run = spawnSync(cmd, args, {encoding: 'utf8', stdio: ['ignore', 'ignore', 'pipe']});
  fs.rmSync(out, {force: true});
  const m = (run.stderr || '').match(/Baking: 100%, done in ([0-9.]+) s/);
  if (run.status !== 0 || !m) throw new Error('velmo-level bake printed no time:\n' + run.stderr);
  return Number(m[1]);
}

// The files each program's page downloads.
const PAGE_FILES = {
  'one-thread page': ['marrowlight.wasm', 'marrowlight.js', 'marrowlight.data', 'velmo-page.js', 'index.html'],
  'isolated page (workers)': ['marrowlight-threads.wasm', 'marrowlight-threads.js', 'marrowlight-threads.worker.js',
                              'marrowlight.data', 'velmo-page.js', 'index.html'],
};

function downloadSize(name) {
  const bytes = fs.readFileSync(path.join(pageDir, name));
  return {name, raw: bytes.length, gzip: zlib.gzipSync(bytes, {level: 9}).length};
}

const ratio = (a, b) => (a / b).toFixed(2) + 'x';

(async () => {
  const isolated = await serve(true), plain = await serve(false);
  try {
    console.log(`web page against native, ${pairs} alternated pairs${pin ? ', pinned to CPUs ' + pin : ''}`);
    const threadedFps = [], oneFps = [], nativeFps = [];
    for (let i = 0; i < pairs; i++) {
      threadedFps.push(await pageFrameRate(isolated.url));
      nativeFps.push(nativeFrameRate());
      oneFps.push(await pageFrameRate(plain.url));
      console.log(`  round ${i + 1}: page ${threadedFps[i].toFixed(2)} frames/s isolated, ${oneFps[i].toFixed(2)} one-thread; ` +
                  `native ${nativeFps[i].toFixed(2)} frames/s`);
    }
    const tf = median(threadedFps), of = median(oneFps), nf = median(nativeFps);
    console.log(`frames/s at 640x480: native (llvmpipe) ${nf.toFixed(2)} (baseline); page (chromium, SwiftShader) ` +
                `isolated ${tf.toFixed(2)} (page/native ${(tf / nf).toFixed(3)}x), one-thread ${of.toFixed(2)} (${(of / nf).toFixed(3)}x)`);

    const workerBakes = [], workerNative = [], oneBakes = [], oneNative = [];
    let threads = 0;
    for (let i = 0; i < pairs; i++) {
      const w = await pageBake(isolated.url);
      if (threads && w.threads !== threads) throw new Error(`the page baked on ${w.threads} threads, before on ${threads}`);
      threads = w.threads;
      workerBakes.push(w.seconds);
      workerNative.push(nativeBake(threads));
      const o = await pageBake(plain.url);
      if (o.threads !== 1) throw new Error(`the page without isolation baked on ${o.threads} threads`);
      oneBakes.push(o.seconds);
      oneNative.push(nativeBake(1));
      console.log(`  round ${i + 1}: on ${threads} threads page ${workerBakes[i].toFixed(2)} s, native ${workerNative[i].toFixed(2)} s; ` +
                  `on one thread page ${oneBakes[i].toFixed(2)} s, native ${oneNative[i].toFixed(2)} s`);
    }
    const wb = median(workerBakes), wn = median(workerNative), ob = median(oneBakes), on = median(oneNative);
    console.log(`bake of the corridor's 128^3 volume on Web Workers (${threads} threads, isolated page): page ${wb.toFixed(2)} s, ` +
                `native tool on ${threads} threads ${wn.toFixed(2)} s (baseline); page/native ${ratio(wb, wn)}`);
    console.log(`bake of the corridor's 128^3 volume on one thread: page ${ob.toFixed(2)} s, native tool ${on.toFixed(2)} s ` +
                `(baseline); page/native ${ratio(ob, on)}`);
    console.log(`the page's bake on ${threads} workers against its one thread: ${ratio(ob, wb)} as fast ` +
                `(the native tool: ${ratio(on, wn)})`);

    console.log('download:');
    for (const [what, files] of Object.entries(PAGE_FILES)) {
      let raw = 0, gz = 0;
      console.log(`  ${what}:`);
      for (const r of files.map(downloadSize)) {
        raw += r.raw; gz += r.gzip;
        console.log(`    ${r.name.padEnd(30)} ${String(r.raw).padStart(9)} bytes, ${String(r.gzip).padStart(9)} gzip -9`);
      }
      console.log(`    total                          ${String(raw).padStart(9)} bytes, ${String(gz).padStart(9)} gzip -9 (${(gz / raw).toFixed(3)}x the raw size)`);
    }
  } finally { isolated.stop(); plain.stop(); }
})().catch((e) => { console.error('web_bench: ' + e.message); process.exit(1); });
