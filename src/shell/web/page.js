// The page's side of the game (emitted in front of the generated mechshift.js): the canvas and its scale,
// the address options, the data folder kept in IndexedDB, the log to the console, and the run's end.
// A test page (?report) also posts what it saw to the server that served it.
(function () {
  'use strict';
  var params = new URLSearchParams(location.search);
  // The page's own options; the rest go to the game, which checks them as it checks its command line.
  var pageKeys = ['report', 'shot'];
  var gameParams = new URLSearchParams();
  params.forEach(function (v, k) { if (pageKeys.indexOf(k) < 0) gameParams.append(k, v); });
  var reporting = params.has('report');
  var reportName = params.get('report') || 'run';  // the server's folder for this page's reports
  var shotAfter = params.has('shot') ? Number(params.get('shot')) : -1;  // seconds into the first level
  var started = performance.now();
  var statusBox = document.getElementById('status');
  var canvas = document.getElementById('canvas');

  function status(text, isError) {
    if (!statusBox) return;
    statusBox.textContent = text;
    statusBox.className = isError ? 'error' : '';
  }

  function report(kind, body) {
    if (!reporting) return Promise.resolve();
    return fetch('/__report/' + encodeURIComponent(reportName) + '/' + kind, { method: 'POST', body: typeof body === 'string' ? body : JSON.stringify(body) })
      .catch(function () {});
  }

  // Largest 16:9 box in the window; the game draws at that size (SDL follows the canvas's size on screen).
  var aspect = 1280 / 720;
  function fit() {
    var w = window.innerWidth, h = window.innerHeight;
    if (w / h > aspect) w = h * aspect; else h = w / aspect;
    canvas.style.width = Math.floor(w) + 'px';
    canvas.style.height = Math.floor(h) + 'px';
  }
  fit();
  window.addEventListener('resize', fit);
  window.addEventListener('orientationchange', fit);

  // --- the data folder: IndexedDB under /data, loaded before main, saved after every change --------
  var dirty = false, syncing = false, syncs = 0, syncError = '';
  function underData(path) { return typeof path === 'string' && path.indexOf('/data/') === 0; }
  function persist() {
    if (!dirty || syncing) return;
    dirty = false;
    syncing = true;
    FS.syncfs(false, function (err) {
      syncing = false;
      if (err) {
        syncError = String(err);
        console.error('data folder not saved to the browser: ' + syncError);
      } else {
        syncs++;
      }
      if (dirty) persist();
    });
  }
  // Every write, rename and removal in the data folder marks it for the next save (atomic writes end in
  // a rename, so the saved state always holds whole files).
  function watchDataFolder() {
    function wrap(name, pathOf) {
      var inner = FS[name];
      FS[name] = function () {
        var r = inner.apply(this, arguments);
        if (underData(pathOf.apply(null, arguments))) dirty = true;
        return r;
      };
    }
    wrap('write', function (stream) { return stream && stream.path; });
    wrap('rename', function (from, to) { return underData(from) ? from : to; });
    wrap('unlink', function (path) { return path; });
    wrap('truncate', function (path) { return path; });
    wrap('ftruncate', function (fd) { var st = FS.getStream(fd); return st && st.path; });
  }
  window.addEventListener('pagehide', persist);
  document.addEventListener('visibilitychange', persist);

  Module.canvas = canvas;
  Module.msQuery = gameParams.toString();
  Module.preRun = Module.preRun || [];
  Module.preRun.push(function () {
    FS.mkdir('/data');
    FS.mount(IDBFS, {}, '/data');
    addRunDependency('data-folder');
    FS.syncfs(true, function (err) {
      if (err) console.error('data folder not read from the browser: ' + err + ' (this run starts afresh)');
      watchDataFolder();
      removeRunDependency('data-folder');
    });
    // An input script beside the page (same origin only: it drives the game's input).
    if (params.has('input')) {
      var url = new URL(params.get('input'), location.href);
      addRunDependency('input-script');
      var fail = function (why) {
        console.error('input script ' + url + ': ' + why);
        removeRunDependency('input-script');
      };
      if (url.origin !== location.origin) {
        fail('not on this page\'s server');
      } else {
        fetch(url).then(function (r) {
          if (!r.ok) throw new Error('HTTP ' + r.status);
          return r.text();
        }).then(function (text) {
          FS.writeFile('/tmp/input.txt', text);
          removeRunDependency('input-script');
        }).catch(function (e) { fail(String(e.message || e)); });
      }
    }
  });

  // --- the log: every line to the console, as [frame] I|E text ---------------------------------------
  var levelStartedAt = -1, shotTaken = false, menuAt = -1;
  var frameTimes = [];
  Module.msLine = function (text, isError, frame) {
    var line = '[' + frame + '] ' + (isError ? 'E ' : 'I ') + text;
    (isError ? console.error : console.log)(line);
    report('log', line);
  };
  Module.print = function (t) { console.log(t); };
  Module.printErr = function (t) { console.error(t); };
  Module.setStatus = function (t) { if (t) status(t); else status(''); };

  Module.onRuntimeInitialized = function () {
    status('');
    fit();
    report('event', { event: 'started', ms: performance.now() - started });
  };

  // After each frame, in the same animation frame (so the canvas still holds it): the save, the test's
  // screenshot and its frame times.
  Module.postMainLoop = function () {
    persist();
    var now = performance.now();
    frameTimes.push(now);
    if (frameTimes.length > 600) frameTimes.splice(0, 300);
    if (shotAfter >= 0 && !shotTaken && Module.msPlaying && scene === 'MainScene') {
      if (levelStartedAt < 0) levelStartedAt = now;
      if (now - levelStartedAt >= shotAfter * 1000) {
        shotTaken = true;
        var recent = frameTimes.filter(function (t) { return t > now - 3000; });
        var fps = recent.length > 1 ? (recent.length - 1) / ((recent[recent.length - 1] - recent[0]) / 1000) : 0;
        report('shot', canvas.toDataURL('image/png'));
        report('event', { event: 'fps', fps: fps });
      }
    }
  };

  // The scene on screen, from its first frame on.
  var scene = '';
  Module.msScene = function (name) {
    scene = name;
    report('event', { event: 'scene', scene: name, ms: performance.now() });
    if (name === 'MainMenu' && menuAt < 0) {
      menuAt = performance.now();  // since the page's navigation began
      report('event', { event: 'menu', ms: menuAt });
    }
  };

  Module.msFinished = function (code, reason) {
    status(code === 0 ? 'The run is over.' : reason, code !== 0);
    if (code !== 0) console.error('mechshift: ' + reason);
    // The last save first, then the files as they now stand, then the result.
    dirty = true;
    var wait = function (then) { if (syncing) setTimeout(function () { wait(then); }, 20); else then(); };
    persist();
    wait(function () {
      var files = {};
      ['LevelData.dat', 'player.dat'].forEach(function (name) {
        try { files[name] = Array.from(FS.readFile('/data/' + name)); } catch (e) { /* not written */ }
      });
      report('event', { event: 'finished', code: code, reason: reason, syncs: syncs, syncError: syncError,
                        files: files });
    });
  };

  // A test page with nothing to run reports the data folder as the browser kept it.
  Module.msReportFiles = function () {
    var files = {};
    ['LevelData.dat', 'player.dat'].forEach(function (name) {
      try { files[name] = Array.from(FS.readFile('/data/' + name)); } catch (e) { /* not there */ }
    });
    var sizes = {};  // everything in the folder, by size
    FS.readdir('/data').forEach(function (name) {
      if (name !== '.' && name !== '..') sizes[name] = FS.stat('/data/' + name).size;
    });
    report('event', { event: 'files', files: files, sizes: sizes });
  };
  if (reporting) {
    Module.preRun.push(function () {
      // After the data folder is loaded (the dependency above), before the game touches it.
      addOnInit(function () { Module.msReportFiles(); });
    });
  }
  window.addEventListener('error', function (e) { report('event', { event: 'error', message: String(e.message) }); });
})();
