// The page around marrowlight's canvas: Emscripten's Module settings, the message dialog, the
// clipboard copy, the settings kept in the browser's storage, screenshots and the benchmark log
// offered as downloads, and the progress line of the data download and of a bake. It loads one of
// the two builds of the program: marrowlight-threads.js, whose threads are Web Workers sharing its
// memory, where the page is cross-origin isolated (the only pages that may share memory so), else
// marrowlight.js on one thread. Both read marrowlight.data.
'use strict';

(function() {
  var status = document.getElementById('status');
  var dialog = document.getElementById('message');
  var settingsRoot = '/home/web_user/.config/velmo';
  var desktop = '/home/web_user/Desktop';
  var storageKey = 'velmo-settings';
  var seenDownloads = {};

  function setStatus(text) { status.textContent = text || ''; }

  // The settings folder's files, as {path: text}, in localStorage: written synchronously, so a
  // reload right after a change keeps it.
  function saveSettings() {
    var files = {};
    function walk(dir) {
      var names;
      try { names = FS.readdir(dir); } catch (e) { return; }
      names.forEach(function(name) {
        if (name === '.' || name === '..') return;
        var path = dir + '/' + name;
        var stat = FS.stat(path);
        if (FS.isDir(stat.mode)) walk(path);
        else if (name.indexOf('.tmp-') < 0) files[path] = FS.readFile(path, {encoding: 'utf8'});
      });
    }
    // The program writes its files for its own user only; the copy reads them as that user would.
    var ignore = FS.ignorePermissions;
    FS.ignorePermissions = true;
    try { walk(settingsRoot); } finally { FS.ignorePermissions = ignore; }
    try { localStorage.setItem(storageKey, JSON.stringify(files)); } catch (e) { console.warn('settings not kept:', e); }
  }

  function restoreSettings() {
    var text = null;
    try { text = localStorage.getItem(storageKey); } catch (e) {}
    if (!text) return;
    var files = JSON.parse(text);
    Object.keys(files).forEach(function(path) {
      if (path.indexOf(settingsRoot + '/') !== 0) return;  // nothing but the settings folder
      FS.mkdirTree(path.substring(0, path.lastIndexOf('/')));
      FS.writeFile(path, files[path]);
    });
  }

  function offerDownload(name, bytes, type) {
    var blob = new Blob([bytes], {type: type || 'application/octet-stream'});
    var link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    setTimeout(function() { URL.revokeObjectURL(link.href); link.remove(); }, 1000);
  }

  var threaded = self.crossOriginIsolated === true && typeof SharedArrayBuffer === 'function';
  var program = threaded ? 'marrowlight-threads' : 'marrowlight';

  var page = {
    program: program,
    frames: 0,
    clipboard: null,
    messages: [],
    downloads: [],
    ready: false,
    exitCode: null,
    showMessage: function(caption, text) {
      page.messages.push({caption: caption, text: text});
      document.getElementById('message-caption').textContent = caption;
      document.getElementById('message-text').textContent = text;
      if (!dialog.open) dialog.showModal();
    },
    messageOpen: function() { return dialog.open; },
    copyText: function(text) {
      page.clipboard = text;
      if (navigator.clipboard && navigator.clipboard.writeText)
        navigator.clipboard.writeText(text).catch(function() {});
    },
    saveSettings: saveSettings,
    // Called at every frame the program hands over.
    frame: function() {
      page.frames++;
      page.ready = true;
      var names = [];
      try { names = FS.readdir(desktop); } catch (e) {}
      names.forEach(function(name) {
        if (!/\.tga$/i.test(name) || seenDownloads[name]) return;
        var path = desktop + '/' + name;
        if (FS.stat(path).size === 0) return;
        seenDownloads[name] = true;
        var bytes = FS.readFile(path);
        page.downloads.push({name: name, bytes: Array.from(bytes)});
        offerDownload(name, bytes, 'image/x-tga');
      });
      var benchmark = document.getElementById('benchmark');
      try { FS.stat('/velmo/bin/Benchmark.xls'); benchmark.hidden = false; } catch (e) {}
    },
  };

  document.getElementById('message-ok').addEventListener('click', function() { dialog.close(); });
  dialog.addEventListener('cancel', function() { dialog.close(); });
  document.getElementById('benchmark').addEventListener('click', function(event) {
    event.preventDefault();
    try { offerDownload('Benchmark.xls', FS.readFile('/velmo/bin/Benchmark.xls'), 'text/tab-separated-values'); } catch (e) {}
  });

  window.Module = {
    velmoPage: page,
    canvas: document.getElementById('canvas'),
    locateFile: function(name, prefix) {
      return prefix + (name === 'marrowlight-threads.data' ? 'marrowlight.data' : name);
    },
    arguments: [],
    preRun: [function() {
      FS.mkdirTree('/velmo/bin');
      FS.mkdirTree(desktop);
      FS.mkdirTree(settingsRoot);
      restoreSettings();
      FS.chdir('/velmo/bin');
    }],
    // main runs through ccall's asynchronous form, whose promise gives its return value once the
    // program has truly ended (it waits for the browser at every frame).
    noInitialRun: true,
    onRuntimeInitialized: function() {
      // For the end-to-end tests: the page as it is without its map.
      if (location.hash === '#without-map') FS.unlink('/velmo/Models/Corridor/Map.t3d');
      if (location.hash === '#without-caches') {
        page.packagedLightMap = FS.readFile('/velmo/bin/LightMap.dds');
        FS.unlink('/velmo/bin/LightMap.dds');
        FS.unlink('/velmo/bin/Noise.dds');
      }
      setStatus('');
      var program = lengthBytesUTF8('/velmo/bin/marrowlight') + 1;
      var argv = _malloc(8 + program);
      stringToUTF8('/velmo/bin/marrowlight', argv + 8, program);
      HEAP32[argv >> 2] = argv + 8;
      HEAP32[(argv >> 2) + 1] = 0;
      Promise.resolve(Module.ccall('main', 'number', ['number', 'number'], [1, argv], {async: true}))
        .then(function(code) { Module.onExit(code); });
    },
    print: function(text) { console.log(text); },
    printErr: function(text) {
      console.warn(text);
      // The bake's progress line (carriage returns between updates) shows on the page.
      var last = text.split('\r').filter(function(s) { return s.trim(); }).pop();
      if (last && /^Baking/.test(last)) {
        setStatus(last.trim());
        if (/done/.test(last)) setTimeout(function() { setStatus(''); }, 2000);
      }
    },
    setStatus: function(text) { setStatus(text); },
    onExit: function(code) { page.exitCode = code; saveSettings(); setStatus('Marrowlight ended (exit code ' + code + ')'); },
  };
  window.addEventListener('pagehide', saveSettings);

  var script = document.createElement('script');
  script.src = program + '.js';
  script.async = true;
  document.body.appendChild(script);
})();
