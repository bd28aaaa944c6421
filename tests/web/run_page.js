// ./run.sh --web without a display: the page in headless chromium at 640x480 for some seconds,
// a screenshot, and the frame rate the program reached (frames it handed to the browser).
//   node run_page.js URL SCREENSHOT.png SECONDS
'use strict';
const {launch, openPage} = require('./browser.js');

(async () => {
  const [url, shot, seconds] = process.argv.slice(2);
  const browser = await launch(640, 480);
  try {
    const page = await openPage(browser, url, 2);
    const messages = await page.evaluate(() => Module.velmoPage.messages);
    // The threaded page starts a thread per core, at most 16 (VELMO_WEB_THREAD_LIMIT).
    const program = await page.evaluate(() => [Module.velmoPage.program, self.crossOriginIsolated, Math.min(navigator.hardwareConcurrency, 16)]);
    console.log(program[1] ? `run.sh: the page is cross-origin isolated and runs ${program[0]} (a bake would run on ${program[2]} threads)`
                           : `run.sh: the page is not cross-origin isolated and runs ${program[0]} on one thread`);
    if (messages.length) console.log('run.sh: the page says: ' + messages.map((m) => m.text).join(' / '));
    const start = await page.evaluate(() => [Module.velmoPage.frames, performance.now()]);
    await new Promise((r) => setTimeout(r, Number(seconds) * 1000));
    const end = await page.evaluate(() => [Module.velmoPage.frames, performance.now()]);
    await page.screenshot({path: shot});
    const fps = (end[0] - start[0]) / ((end[1] - start[1]) / 1000);
    console.log(`run.sh: screenshot ${shot}`);
    console.log(`run.sh: ${fps.toFixed(1)} frames/s in headless chromium (WebGL 2 on SwiftShader) at 640x480`);
  } finally {
    await browser.close();
  }
})().catch((e) => { console.error('run.sh: ' + e.message); process.exit(1); });
