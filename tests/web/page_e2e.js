// End-to-end tests of the page in Debian's headless chromium (WebGL 2 on SwiftShader), driven
// through the DevTools protocol:  node page_e2e.js CASE PAGE_DIR REFERENCE_PNG
// Cases: firstframe, keys, mouselook, options, wheel, clipboard, benchmarklog, screenshot, resize,
// fullscreen, bake, bakeonethread, missingmap. Prints one line, PASS or FAIL with the reason; exit code 0 or 1.
'use strict';
const {spawn} = require('child_process');
const fs = require('fs');
const path = require('path');
const {launch, openPage, framesLater} = require('./browser.js');

const [caseName, pageDir, referencePng] = process.argv.slice(2);

function fail(message) { throw new Error(message); }

// Our static server on 127.0.0.1 (scripts/web-serve.py), on a free port; isolated: with the
// cross-origin isolation headers.
function serve(dir, isolated = true) {
  return new Promise((resolve, reject) => {
    const args = [path.join(__dirname, '../../scripts/web-serve.py'), ...(isolated ? [] : ['--no-isolation']), dir];
    const server = spawn('python3', args, {stdio: ['ignore', 'pipe', 'inherit']});
    server.stdout.once('data', (d) => resolve({url: d.toString().trim(), stop: () => server.kill()}));
    server.once('exit', (code) => reject(new Error('the server ended with ' + code)));
  });
}

// The canvas box-filtered to w x h, RGB in 0..1 (the canvas keeps its frame: preserveDrawingBuffer);
// with copy, the copy of it in window.velmoCopy.
async function canvasPicture(page, w = 80, h = 60, copy = false) {
  return page.evaluate((w, h, copy) => {
    const source = copy ? window.velmoCopy : document.getElementById('canvas');
    const c = document.createElement('canvas');
    c.width = source.width; c.height = source.height;
    const g = c.getContext('2d');
    g.drawImage(source, 0, 0);
    const data = g.getImageData(0, 0, c.width, c.height).data;
    const fx = c.width / w, fy = c.height / h, out = new Array(w * h * 3).fill(0);
    for (let y = 0; y < c.height; y++)
      for (let x = 0; x < c.width; x++)
        for (let k = 0; k < 3; k++)
          out[(Math.floor(y / fy) * w + Math.floor(x / fx)) * 3 + k] += data[(y * c.width + x) * 4 + k] / (255 * fx * fy);
    return out;
  }, w, h, copy);
}

async function pngPicture(page, file) {
  const b64 = fs.readFileSync(file).toString('base64');
  return page.evaluate(async (b64) => {
    const blob = await (await fetch('data:image/png;base64,' + b64)).blob();
    const bitmap = await createImageBitmap(blob);
    const c = document.createElement('canvas');
    c.width = bitmap.width; c.height = bitmap.height;
    const g = c.getContext('2d');
    g.drawImage(bitmap, 0, 0);
    const data = g.getImageData(0, 0, c.width, c.height).data, out = [];
    for (let i = 0; i < c.width * c.height; i++) for (let k = 0; k < 3; k++) out.push(data[i * 4 + k] / 255);
    return out;
  }, b64);
}

function rmse(a, b) {
  if (a.length !== b.length) fail(`pictures of ${a.length} and ${b.length} values`);
  let sum = 0;
  for (let i = 0; i < a.length; i++) sum += (a[i] - b[i]) ** 2;
  return Math.sqrt(sum / a.length);
}

// Mean of a region (x, y, w, h) of the canvas, grey 0..1.
async function regionMean(page, x, y, w, h) {
  return page.evaluate((x, y, w, h) => {
    const source = document.getElementById('canvas');
    const c = document.createElement('canvas');
    c.width = source.width; c.height = source.height;
    const g = c.getContext('2d');
    g.drawImage(source, 0, 0);
    const d = g.getImageData(x, y, w, h).data;
    let sum = 0;
    for (let i = 0; i < d.length; i += 4) sum += (d[i] + d[i + 1] + d[i + 2]) / 3;
    return sum / (d.length / 4) / 255;
  }, x, y, w, h);
}

// Near-white pixels of a region: the counter's digits (the corridor is never that bright there).
async function whitePixels(page, x, y, w, h) {
  return page.evaluate((x, y, w, h) => {
    const source = document.getElementById('canvas');
    const c = document.createElement('canvas');
    c.width = source.width; c.height = source.height;
    const g = c.getContext('2d');
    g.drawImage(source, 0, 0);
    const d = g.getImageData(x, y, w, h).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] > 220 && d[i + 1] > 220 && d[i + 2] > 220) n++;
    return n;
  }, x, y, w, h);
}

// F12's camera text: position and angles.
async function camera(page) {
  await page.evaluate(() => { Module.velmoPage.clipboard = null; });
  await page.keyboard.press('F12');
  await page.waitForFunction(() => Module.velmoPage.clipboard !== null, {timeout: 30000, polling: 50});
  const text = await page.evaluate(() => Module.velmoPage.clipboard);
  const number = '(-?[0-9.]+)f';
  const m = text.match(new RegExp(`camPos = vec3\\(${number}, ${number}, ${number}\\);\\r\\nwx = ${number};\\r\\nwy = ${number};`));
  if (!m) fail('no camera text on the clipboard: ' + JSON.stringify(text));
  return {x: +m[1], y: +m[2], z: +m[3], wx: +m[4], wy: +m[5], text};
}

// A TGA file (uncompressed true colour) as RGB 0..1 rows from the top, box-filtered to w x h.
function tgaPicture(bytes, w = 80, h = 60) {
  const b = Buffer.from(bytes);
  const idLength = b[0], type = b[2], width = b.readUInt16LE(12), height = b.readUInt16LE(14), bpp = b[16];
  const top = (b[17] & 0x20) !== 0;
  if (type !== 2 || (bpp !== 24 && bpp !== 32)) fail(`a TGA of type ${type}, ${bpp} bits`);
  const pixels = b.subarray(18 + idLength), step = bpp / 8;
  const fx = width / w, fy = height / h, out = new Array(w * h * 3).fill(0);
  for (let y = 0; y < height; y++) {
    const row = top ? y : height - 1 - y;
    for (let x = 0; x < width; x++) {
      const p = (row * width + x) * step;
      const o = (Math.floor(y / fy) * w + Math.floor(x / fx)) * 3;
      out[o] += pixels[p + 2] / (255 * fx * fy);
      out[o + 1] += pixels[p + 1] / (255 * fx * fy);
      out[o + 2] += pixels[p] / (255 * fx * fy);
    }
  }
  return {width, height, picture: out};
}

// The most threads the page starts (VELMO_WEB_THREAD_LIMIT in cmake/VelmoWeb.cmake).
const WEB_THREAD_LIMIT = 16;

// The bake of a page without its caches; threaded: the page is cross-origin isolated, so it runs
// the threaded program and bakes on as many threads as the browser reports cores, up to the limit.
async function bakeInPage(browser, url, threaded) {
  const page = await openPage(browser, url + '#without-caches', 0);
  await page.waitForFunction(() => /^Baking LightMap\.dds.* on [0-9]+ threads?$/.test(document.getElementById('status').textContent),
                             {timeout: 60000, polling: 20});
  const status = await page.evaluate(() => document.getElementById('status').textContent);
  await page.waitForFunction(() => Module.velmoPage.frames >= 2 || Module.velmoPage.messages.length > 0,
                             {timeout: 200000, polling: 200});
  const result = await page.evaluate(() => {
    const packaged = Module.velmoPage.packagedLightMap;
    let baked = null, where = null;
    FS.ignorePermissions = true;  // the program writes its caches for its own user
    for (const path of ['/velmo/bin/LightMap.dds', '/home/web_user/.cache/velmo/LightMap.dds'])
      try { baked = FS.readFile(path); where = path; break; } catch (e) {}
    const info = {program: Module.velmoPage.program, isolated: self.crossOriginIsolated, cores: navigator.hardwareConcurrency,
                  messages: Module.velmoPage.messages, where: where || 'nowhere', size: baked ? baked.length : 0};
    if (!baked) return {same: false, ...info};
    let same = baked.length === packaged.length;
    for (let i = 0; same && i < baked.length; i++) same = baked[i] === packaged[i];
    return {same, ...info};
  });
  if (result.messages.length) fail('the page showed ' + JSON.stringify(result.messages));
  const program = threaded ? 'marrowlight-threads' : 'marrowlight';
  if (result.isolated !== threaded || result.program !== program)
    fail(`the page (cross-origin isolated: ${result.isolated}) ran ${result.program}, not ${program}`);
  const done = page.velmoLog.join('\n').match(/Baking LightMap\.dds: 100%, done in ([0-9.]+) s on ([0-9]+) threads?/);
  if (!done) fail('the page logged no end of the bake with its threads');
  const threads = Number(done[2]), expected = threaded ? Math.min(result.cores, WEB_THREAD_LIMIT) : 1;
  if (threads !== expected) fail(`the bake ran on ${threads} threads, not ${expected} (the browser reports ${result.cores} cores)`);
  if (!result.same) fail(`the page's LightMap.dds (${result.where}, ${result.size} bytes) differs from the native bake's`);
  return `${program} baked on ${threads} thread${threads === 1 ? '' : 's'} in ${done[1]} s (status "${status}"), ` +
         `the native bake's ${result.size} bytes`;
}

const cases = {
  async firstframe(browser, url) {
    const page = await openPage(browser, url, 2);
    const messages = await page.evaluate(() => Module.velmoPage.messages);
    if (messages.length) fail('the page showed a message: ' + JSON.stringify(messages));
    const size = await page.evaluate(() => [document.getElementById('canvas').width, document.getElementById('canvas').height]);
    if (size[0] !== 640 || size[1] !== 480) fail(`the canvas is ${size[0]}x${size[1]}, not 640x480`);
    const difference = rmse(await canvasPicture(page), await pngPicture(page, referencePng));
    if (!(difference < 0.08)) fail(`the first frame differs from the stored start view (RMSE ${difference.toFixed(4)})`);
    const log = page.velmoLog.join('\n');
    if (/Baking/.test(log)) fail('the page baked although its caches were packaged');
    return `RMSE ${difference.toFixed(4)} against the start view`;
  },

  async keys(browser, url) {
    const page = await openPage(browser, url, 2);
    const start = await camera(page);
    await page.keyboard.down('ArrowUp');
    await framesLater(page, 8);
    await page.keyboard.up('ArrowUp');
    const moved = await camera(page);
    const distance = Math.hypot(moved.x - start.x, moved.y - start.y, moved.z - start.z);
    if (!(distance > 1)) fail(`Up did not move the camera (${start.text} -> ${moved.text})`);
    await page.keyboard.press('Enter');
    await framesLater(page, 2);
    const back = await camera(page);
    if (back.text !== start.text) fail(`Return did not bring the start view back: ${back.text} (start ${start.text})`);
    // Space: the counter at the top left goes off and on again.
    const counter = () => whitePixels(page, 0, 0, 80, 48);
    const shown = await counter();
    await page.keyboard.press('Space');
    await framesLater(page, 3);
    const hidden = await counter();
    await page.keyboard.press('Space');
    await framesLater(page, 3);
    const again = await counter();
    if (!(shown > 20 && hidden === 0 && again > 20)) fail(`Space did not toggle the counter (white pixels ${shown}, ${hidden}, ${again})`);
    return `Up moved the camera ${distance.toFixed(1)} units; Return reset it; Space toggled the counter`;
  },

  async mouselook(browser, url) {
    const page = await openPage(browser, url, 2);
    const start = await camera(page);
    // A click as long as a person's, a couple of the software renderer's frames: the page takes the
    // lock at the release of the click that started mouse look.
    await page.mouse.move(320, 400);
    await page.mouse.down();
    await framesLater(page, 2);
    await page.mouse.up();
    await page.waitForFunction(() => document.pointerLockElement === document.getElementById('canvas'), {timeout: 30000, polling: 50});
    await framesLater(page, 2);
    const before = await camera(page);
    // Right in small steps, as a real mouse moves, a frame apart. As on X11, every second movement
    // message is taken for the echo of the re-centring, so a step may count only with the next
    // one: 60 pixels turn by 0.18 less at most one step; the X11 test's bounds.
    let x = 320;
    for (let step = 0; step < 6; step++) {
      x += 10;
      await page.mouse.move(x, 400);
      await framesLater(page, 1);
    }
    await framesLater(page, 2);
    const after = await camera(page);
    const turned = after.wy - before.wy;
    if (!(turned < -0.05 && turned > -0.2)) fail(`moving right 60 pixels turned ${turned.toFixed(4)}, not about -0.18`);
    if (Math.abs(after.wx - before.wx) > 1e-6) fail('a horizontal movement tilted the camera');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.pointerLockElement === null, {timeout: 30000, polling: 50});
    await framesLater(page, 3);
    if ((await page.evaluate(() => Module.velmoPage.exitCode)) !== null) fail('Escape ended the program instead of mouse look');
    return `locked; 60 pixels turned ${turned.toFixed(4)} rad; Escape unlocked`;
  },

  async options(browser, url) {
    let page = await openPage(browser, url, 2);
    const box = () => regionMean(page, 139, 123, 16, 16);
    await page.keyboard.press('F1');
    await framesLater(page, 3);
    const unticked = await box();
    await page.mouse.move(147, 131);
    await page.mouse.down();
    await framesLater(page, 2);
    await page.mouse.up();
    await framesLater(page, 3);
    const ticked = await box();
    if (Math.abs(ticked - unticked) < 0.05) fail(`clicking "Invert mouse" changed nothing (means ${unticked}, ${ticked})`);
    await page.reload({waitUntil: 'load'});
    await page.waitForFunction(() => window.Module && Module.velmoPage && Module.velmoPage.frames >= 2, {timeout: 90000, polling: 100});
    const stored = await page.evaluate(() => Object.values(JSON.parse(localStorage.getItem('velmo-settings') || '{}')).join('\n'));
    if (!/"InvertMouse"=dword:00000001/.test(stored)) fail('the stored settings lack InvertMouse=1: ' + stored.slice(0, 400));
    await page.keyboard.press('F1');
    await framesLater(page, 3);
    const reloaded = await box();
    if (Math.abs(reloaded - ticked) > 0.03) fail(`after the reload the box shows ${reloaded}, ticked was ${ticked}`);
    return 'Invert mouse ticked, kept across a reload';
  },

  // The wheel over F1's anti-aliasing list moves its selection one entry a notch (100 pixels or
  // 3 lines), a turn towards the user down the list, and stops at its ends. The entry shown is
  // told apart by its text's pixels (white on the list's yellow, whatever the fog behind does).
  async wheel(browser, url) {
    const page = await openPage(browser, url, 2);
    await page.keyboard.press('F1');
    await framesLater(page, 3);
    const list = [215, 371];  // the anti-aliasing list of F1's dialog at 640x480
    await page.mouse.move(...list);
    await framesLater(page, 1);
    const entryText = () => page.evaluate(() => {
      const source = document.getElementById('canvas');
      const c = document.createElement('canvas');
      c.width = source.width; c.height = source.height;
      c.getContext('2d').drawImage(source, 0, 0);
      const d = c.getContext('2d').getImageData(138, 355, 152, 32).data;
      let mask = '';
      for (let i = 0; i < d.length; i += 4) mask += d[i + 2] > 180 ? '1' : '0';
      return mask;
    });
    const differ = (a, b) => { let n = 0; for (let i = 0; i < a.length; i++) n += a[i] !== b[i]; return n > a.length / 100; };
    const shown = {None: await entryText()};
    // [turn, the entry then shown, what it must look like: an entry seen before or a new one]
    const turns = [
      [{deltaY: 100, deltaMode: 0}, '2x'],    // one notch down
      [{deltaY: 200, deltaMode: 0}, '6x'],    // two
      [{deltaY: -3, deltaMode: 1}, '4x'],     // three lines up: one notch
      [{deltaY: -100, deltaMode: 0}, '2x'],
      [{deltaY: -300, deltaMode: 0}, 'None'], // past the top: the first entry
    ];
    for (const [turn, entry] of turns) {
      await page.evaluate(([x, y], turn) => document.getElementById('canvas').dispatchEvent(new WheelEvent('wheel', {
        clientX: x, clientY: y, deltaY: turn.deltaY, deltaMode: turn.deltaMode, bubbles: true, cancelable: true})), list, turn);
      await framesLater(page, 2);
      const now = await entryText();
      const what = `after a turn of ${turn.deltaY} ${turn.deltaMode ? 'lines' : 'pixels'} the list`;
      if (shown[entry] !== undefined) {
        if (differ(now, shown[entry])) fail(`${what} does not show ${entry} as before`);
      } else {
        const same = Object.keys(shown).find((k) => !differ(now, shown[k]));
        if (same) fail(`${what} shows ${same} again instead of ${entry}`);
        shown[entry] = now;
      }
    }
    if ((await page.evaluate(() => Module.velmoPage.exitCode)) !== null) fail('the program ended');
    return 'the wheel moved the list None, 2x, 6x, 4x, 2x, None (100 and 200 pixels down, 3 lines, 100 and 300 pixels up)';
  },

  // F12 puts the camera text on the system clipboard through navigator.clipboard.
  async clipboard(browser, url) {
    await browser.defaultBrowserContext().overridePermissions(new URL(url).origin, ['clipboard-read', 'clipboard-write',
                                                                                   'clipboard-sanitized-write']);
    const page = await openPage(browser, url, 2);
    const {text} = await camera(page);
    const onClipboard = await page.evaluate(() => navigator.clipboard.readText());
    if (onClipboard !== text) fail(`the clipboard holds ${JSON.stringify(onClipboard)}, F12 gave ${JSON.stringify(text)}`);
    return 'F12\'s camera text is on the clipboard';
  },

  // F10 starts and ends the benchmark log; the page's "Benchmark log" link then offers the file
  // as a download, byte for byte the one the program wrote.
  async benchmarklog(browser, url) {
    const page = await openPage(browser, url, 2);
    const folder = fs.mkdtempSync(path.join(require('os').tmpdir(), 'velmo-downloads-'));
    try {
      const session = await page.target().createCDPSession();
      await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: folder});
      if (!(await page.evaluate(() => document.getElementById('benchmark').hidden))) fail('the link shows before any log');
      await page.keyboard.press('F10');
      await page.waitForFunction(() => { const t = Date.now(); return (window.velmoSince = window.velmoSince || t) < t - 1500; },
                                 {timeout: 30000, polling: 100});
      await framesLater(page, 2);
      await page.keyboard.press('F10');
      await framesLater(page, 2);
      if (await page.evaluate(() => document.getElementById('benchmark').hidden)) fail('no "Benchmark log" link after F10');
      const written = await page.evaluate(() => { FS.ignorePermissions = true; return Array.from(FS.readFile('/velmo/bin/Benchmark.xls')); });
      await page.click('#benchmark');
      const file = path.join(folder, 'Benchmark.xls');
      for (let i = 0; i < 100 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 100));
      if (!fs.existsSync(file)) fail('the link downloaded nothing');
      const bytes = fs.readFileSync(file), text = bytes.toString('latin1');
      if (!Buffer.from(written).equals(bytes)) fail(`the download (${bytes.length} bytes) is not the program's log (${written.length} bytes)`);
      if (!/^Frames\/s\r\n([0-9]+\.[0-9]+\r\n)+$/.test(text)) fail('the log is ' + JSON.stringify(text.slice(0, 200)));
      return `F10 twice, then the link downloaded Benchmark.xls, ${text.split('\r\n').length - 2} samples, the program's bytes`;
    } finally {
      fs.rmSync(folder, {recursive: true, force: true});
    }
  },

  async screenshot(browser, url) {
    const page = await openPage(browser, url, 2);
    // The canvas as shown, and F9 in the same task: the program reads the frame it showed, before
    // the browser's next frame can change it.
    await page.evaluate(() => {
      const canvas = document.getElementById('canvas');
      window.velmoCopy = document.createElement('canvas');
      window.velmoCopy.width = canvas.width;
      window.velmoCopy.height = canvas.height;
      window.velmoCopy.getContext('2d').drawImage(canvas, 0, 0);
      for (const type of ['keydown', 'keyup'])
        window.dispatchEvent(new KeyboardEvent(type, {code: 'F9', key: 'F9', keyCode: 120, bubbles: true}));
    });
    await page.waitForFunction(() => Module.velmoPage.downloads.length > 0, {timeout: 30000, polling: 50});
    const picture = await canvasPicture(page, 80, 60, true);
    const download = await page.evaluate(() => ({name: Module.velmoPage.downloads[0].name, bytes: Module.velmoPage.downloads[0].bytes}));
    if (download.name !== 'Screenshot00.tga') fail('the download is ' + download.name);
    const tga = tgaPicture(download.bytes);
    if (tga.width !== 640 || tga.height !== 480) fail(`the screenshot is ${tga.width}x${tga.height}`);
    const difference = rmse(tga.picture, picture);
    if (!(difference < 0.01)) fail(`the screenshot differs from the canvas (RMSE ${difference.toFixed(4)})`);
    return `Screenshot00.tga, RMSE ${difference.toFixed(4)} against the canvas`;
  },

  // Without its caches the page bakes, the progress on the page, and writes the bytes of the
  // native bake (the packaged LightMap.dds is velmo-level's): cross-origin isolated on Web Workers,
  // one per core the browser reports; served without the isolation headers on one thread.
  bake: (browser, url) => bakeInPage(browser, url, true),
  bakeonethread: (browser, url) => bakeInPage(browser, url, false),

  // The canvas follows the page; Alt+Enter asks for full screen at the options' 640x480, which is
  // not the screen's size: the message says so and the page carries on in its window.
  async resize(browser, url) {
    const page = await openPage(browser, url, 2);
    await page.setViewport({width: 800, height: 500});
    await page.waitForFunction(() => document.getElementById('canvas').width === 800 &&
                               document.getElementById('canvas').height === 500, {timeout: 30000, polling: 50});
    await framesLater(page, 2);
    const gl = await page.evaluate(() => {
      const g = document.getElementById('canvas').getContext('webgl2');
      return Array.from(g.getParameter(g.VIEWPORT));
    });
    if (gl[2] !== 800 || gl[3] !== 500) fail('the viewport is ' + gl.join(' '));
    await page.keyboard.down('Alt');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Alt');
    await page.waitForFunction(() => Module.velmoPage.messages.length > 0, {timeout: 60000, polling: 100});
    const message = await page.evaluate(() => Module.velmoPage.messages[0].text);
    if (message !== "Couldn't set fullscreen mode") fail('the message is ' + JSON.stringify(message));
    await page.click('#message-ok');
    await framesLater(page, 3);
    if ((await page.evaluate(() => Module.velmoPage.exitCode)) !== null) fail('the program ended');
    return 'the canvas followed the page to 800x500; a full screen of another size fell back to the page';
  },

  // Full screen at the screen's own size (the settings say so before the page starts): the
  // request waits for the first key, then the canvas fills the screen.
  async fullscreen(browser, url) {
    const page = await browser.newPage();
    await page.goto(url + 'velmo-page.js', {waitUntil: 'load'});  // the page's origin, for its storage
    const screen = await page.evaluate(() => [window.screen.width, window.screen.height]);
    const hex = (n) => n.toString(16).padStart(8, '0');
    await page.evaluate((text) => localStorage.setItem('velmo-settings', JSON.stringify({
      '/home/web_user/.config/velmo/registry/SOFTWARE/Velmo.reg': text})),
      'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Velmo]\r\n' +
      `"Fullscreen"=dword:00000001\r\n"FullscreenWidth"=dword:${hex(screen[0])}\r\n"FullscreenHeight"=dword:${hex(screen[1])}\r\n`);
    await page.close();
    const shown = await openPage(browser, url, 2);
    if ((await shown.evaluate(() => Module.velmoPage.messages.length)) > 0)
      fail('the page said ' + JSON.stringify(await shown.evaluate(() => Module.velmoPage.messages)));
    await shown.keyboard.press('Shift');
    await shown.waitForFunction(() => document.fullscreenElement === document.getElementById('canvas'), {timeout: 30000, polling: 100});
    await framesLater(shown, 3);
    const size = await shown.evaluate(() => [document.getElementById('canvas').width, document.getElementById('canvas').height]);
    if (size[0] !== screen[0] || size[1] !== screen[1]) fail(`in full screen the canvas is ${size.join('x')}, the screen ${screen.join('x')}`);
    return `full screen at the screen's ${screen.join('x')}`;
  },

  async missingmap(browser, url) {
    const page = await openPage(browser, url + '#without-map', 0);
    await page.waitForFunction(() => Module.velmoPage.messages.length > 0, {timeout: 60000, polling: 100});
    const message = await page.evaluate(() => Module.velmoPage.messages[0]);
    if (!/Map\.t3d/.test(message.text) || message.caption !== 'Error') fail('the dialog says ' + JSON.stringify(message));
    if (!(await page.evaluate(() => document.getElementById('message').open))) fail('the dialog is not shown');
    await page.click('#message-ok');
    await page.waitForFunction(() => Module.velmoPage.exitCode !== null, {timeout: 30000, polling: 100});
    const code = await page.evaluate(() => Module.velmoPage.exitCode);
    if (code !== 1) fail('exit code ' + code + ', not 1');
    return `"${message.text}", exit code 1 after OK`;
  },
};

(async () => {
  if (!cases[caseName]) { console.error('usage: node page_e2e.js ' + Object.keys(cases).join('|') + ' PAGE_DIR REFERENCE_PNG'); process.exit(2); }
  // Every case but the one-thread bake runs on the isolated page, as ./run.sh --web serves it.
  const server = await serve(pageDir, caseName !== 'bakeonethread');
  const browser = await launch(640, 480);
  const watchdog = setTimeout(() => { console.log(`FAIL ${caseName}: no result within 240 s`); process.exit(1); }, 240000);
  try {
    const what = await cases[caseName](browser, server.url);
    console.log(`PASS ${caseName}: ${what}`);
    process.exitCode = 0;
  } catch (e) {
    console.log(`FAIL ${caseName}: ${e.message}`);
    process.exitCode = 1;
  } finally {
    clearTimeout(watchdog);
    await browser.close();
    server.stop();
  }
})();
