// Debian's chromium, headless with WebGL 2 on SwiftShader, driven through the DevTools protocol
// (puppeteer-core), for the page's end-to-end tests, ./run.sh --web and the web benchmark.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const CHROMIUM = process.env.VELMO_CHROMIUM || '/usr/bin/chromium';

// A fresh profile in a temporary folder; --no-sandbox only where the sandbox can't run (as root).
async function launch(width = 640, height = 480) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'velmo-chromium-'));
  const args = [
    '--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
    '--disable-background-timer-throttling', '--disable-renderer-backgrounding', '--disable-backgrounding-occluded-windows',
    `--user-data-dir=${profile}`, `--window-size=${width},${height}`,
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: CHROMIUM, args, headless: true,
                                          defaultViewport: {width, height}, protocolTimeout: 120000});
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close().catch(() => {});
    fs.rmSync(profile, {recursive: true, force: true});
  };
  return browser;
}

// Opens the page and waits until the program has handed over `frames` frames.
async function openPage(browser, url, frames = 3, timeoutMs = 90000) {
  const page = await browser.newPage();
  const log = [];
  page.on('console', (m) => log.push(m.text()));
  page.on('pageerror', (e) => log.push('page error: ' + e.message + (process.env.VELMO_WEB_STACKS ? '\n' + e.stack : '')));
  page.velmoLog = log;
  await page.goto(url, {waitUntil: 'load'});
  await page.waitForFunction((n) => window.Module && Module.velmoPage &&
                             (Module.velmoPage.frames >= n || Module.velmoPage.messages.length > 0 ||
                              Module.velmoPage.exitCode !== null), {timeout: timeoutMs, polling: 100}, frames);
  return page;
}

// Waits for `count` more frames.
async function framesLater(page, count, timeoutMs = 60000) {
  const start = await page.evaluate(() => Module.velmoPage.frames);
  await page.waitForFunction((n) => Module.velmoPage.frames >= n, {timeout: timeoutMs, polling: 50}, start + count);
}

module.exports = {launch, openPage, framesLater};
