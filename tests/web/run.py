#!/usr/bin/env python3
"""The web build in headless Chromium (scripts/test runs it when build/web is there).

1. The page with ?autoplay=1: the bot plays level 1 to a win in the browser; the page reports the run's
   end (exit code 0, "autoplay: 1 levels won" on the console), a screenshot a few seconds into the level
   (it must show a scene, not a blank or one-colour canvas), the time to the main menu and the fps there.
2. The same browser profile again: the progress files the first page wrote ("LevelData.dat" and, when
   written, "player.dat") are read back from IndexedDB with the same bytes, and the desktop's save reader
   (mechshift-check, with --check) accepts them.

  tests/web/run.py [--web build/web] [--check build/release/mechshift-check] [--out DIR] [--cores 0,1]
Prints the figures and "web: N passed, N failed"; exits non-zero on a failure.
"""
import argparse
import gzip
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from png import read_png  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CHROMIUM_FLAGS = ['--headless=new', '--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
                  '--window-size=1280,720', '--no-first-run', '--no-default-browser-check',
                  '--autoplay-policy=no-user-gesture-required']


def find_chromium():
    for name in ('chromium', 'chromium-browser', 'google-chrome'):
        path = shutil.which(name)
        if path:
            return path
    return None


class Server:
    def __init__(self, root, report_dir):
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, 'serve.py'), '--root', root, '--port', '0',
                                      '--report-dir', report_dir], stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if 'serving http://127.0.0.1:' not in line:
            self.stop()
            raise RuntimeError('the test server did not start: ' + line)
        self.url = line.split()[-1]

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def events(report_dir):
    path = os.path.join(report_dir, 'events.jsonl')
    if not os.path.exists(path):
        return []
    out = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            try:
                out.append(json.loads(line))
            except ValueError:
                pass
    return out


def run_page(chromium, url, profile, report_dir, until, timeout, cores):
    """Opens url in headless Chromium until an event matching until() arrives or timeout seconds pass."""
    cmd = [chromium] + CHROMIUM_FLAGS + ['--user-data-dir=' + profile, url]
    if cores:
        cmd = ['taskset', '-c', cores] + cmd
    os.makedirs(report_dir, exist_ok=True)
    log = open(os.path.join(report_dir, 'chromium.txt'), 'a')
    proc = subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    deadline = time.time() + timeout
    found = None
    try:
        while time.time() < deadline and found is None:
            if proc.poll() is not None:
                break
            for e in events(report_dir):
                if until(e):
                    found = e
            time.sleep(0.5)
    finally:
        # The browser first, so it shuts down as on closing (and writes its IndexedDB out), then whatever
        # of its helpers is left in its session.
        time.sleep(1)
        proc.terminate()
        try:
            proc.wait(20)
        except subprocess.TimeoutExpired:
            pass
        for sig in (15, 9):
            try:
                os.killpg(proc.pid, sig)
            except ProcessLookupError:
                break
            time.sleep(0.5)
        proc.wait()
        log.close()
    return found


def png_content(path):
    """(distinct colours in a sample, share of the most common one) of an 8-bit RGB(A) PNG."""
    width, height, channels, rows = read_png(path)
    counts = {}
    for y in range(0, height, 4):
        row = rows[y]
        for x in range(0, width, 4):
            px = bytes(row[x * channels:x * channels + 3])
            counts[px] = counts.get(px, 0) + 1
    total = sum(counts.values())
    return len(counts), max(counts.values()) / total if total else 1.0


def download_bytes(web):
    """Bytes of the page's files as sent compressed (gzip -9, as a static server would)."""
    out = {}
    for name in ('index.html', 'mechshift.js', 'mechshift.wasm', 'mechshift.data'):
        with open(os.path.join(web, name), 'rb') as f:
            raw = f.read()
        out[name] = (len(raw), len(gzip.compress(raw, 9)))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--web', default='build/web')
    ap.add_argument('--check', help='mechshift-check, to read the saved files with the desktop readers')
    ap.add_argument('--out', help='keep the reports (screenshots, logs) here')
    ap.add_argument('--cores', help='run Chromium on these cores only (taskset -c)')
    ap.add_argument('--timeout', type=float, default=420)
    a = ap.parse_args()

    chromium = find_chromium()
    if not chromium:
        print('web: no chromium found (scripts/deps --web installs it)')
        return 1
    if not os.path.exists(os.path.join(a.web, 'index.html')):
        print('web: no build in %s (scripts/web --build)' % a.web)
        return 1
    work = tempfile.mkdtemp(prefix='mechshift-web-test-')
    out = a.out or work
    os.makedirs(out, exist_ok=True)
    profile = os.path.join(work, 'profile')
    first, second = os.path.join(out, 'first'), os.path.join(out, 'second')
    for d in (first, second):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    passed, failed = [], []
    server = None

    def check(name, ok, detail=''):
        (passed if ok else failed).append(name)
        print('web: %s %s%s' % ('ok  ' if ok else 'FAIL', name, (': ' + detail) if detail else ''), flush=True)

    try:
        # One server for both pages: IndexedDB belongs to the page's origin, its port included.
        server = Server(a.web, out)
        start = time.time()
        end = run_page(chromium, server.url + 'index.html?autoplay=1&seed=7&report=first&shot=6', profile, first,
                       lambda e: e.get('event') in ('finished', 'error'), a.timeout, a.cores)
        took = time.time() - start
        got = events(first)
        with open(os.path.join(first, 'log.txt'), encoding='utf-8') if os.path.exists(
                os.path.join(first, 'log.txt')) else open(os.devnull) as f:
            log = f.read()
        check('the page ran the bot to its end', end is not None and end.get('event') == 'finished',
              'no end reported in %.0f s' % took if end is None else
              json.dumps({k: v for k, v in end.items() if k != 'files'})[:300])
        check('exit code 0', bool(end) and end.get('code') == 0, end and end.get('reason', ''))
        check('level 1 won in the browser', 'autoplay: 1 levels won' in log)
        menu = next((e['ms'] for e in got if e.get('event') == 'menu'), None)
        fps = next((e['fps'] for e in got if e.get('event') == 'fps'), None)
        shot = os.path.join(first, 'shot-1.png')
        if os.path.exists(shot):
            colours, top = png_content(shot)
            check('the screenshot of level 1 in play has content', colours >= 50 and top < 0.6,
                  '%d colours sampled, the commonest covers %.0f%%' % (colours, top * 100))
        else:
            check('the screenshot of level 1 in play has content', False, 'no screenshot reported')
        files = (end or {}).get('files', {})
        check('the win wrote LevelData.dat', 'LevelData.dat' in files)
        check('the data folder was saved to IndexedDB', bool(end) and end.get('syncs', 0) > 0 and
              not end.get('syncError'), end and ('syncs %s, error %r' % (end.get('syncs'), end.get('syncError'))))

        # The reload: a new page in the same profile reads the folder back before the game starts.
        back = run_page(chromium, server.url + 'index.html?report=second', profile, second,
                        lambda e: e.get('event') == 'files', 120, a.cores)
        server.stop()
        server = None
        read = (back or {}).get('files', {})
        for name, data in files.items():
            check('%s read back after a reload with the same bytes' % name, read.get(name) == data,
                  '%d bytes written, %s read' % (len(data), len(read[name]) if name in read else 'none'))
        sizes = (back or {}).get('sizes', {})
        check('the key-value store was kept too', sizes.get('store.sqlite', 0) > 0, json.dumps(sizes))
        if a.check and files:
            paths = []
            for name, data in files.items():
                p = os.path.join(out, name)
                with open(p, 'wb') as f:
                    f.write(bytes(data))
                paths.append(p)
            r = subprocess.run([a.check] + paths, capture_output=True, text=True)
            check('the desktop reads the browser\'s save files', r.returncode == 0, (r.stdout + r.stderr).strip()[:300])

        sizes = download_bytes(a.web)
        total = sum(z for _, z in sizes.values())
        print('web: download %.2f MB compressed (gzip -9): %s' % (total / 1e6, ', '.join(
            '%s %.2f MB (%.2f raw)' % (n, z / 1e6, r / 1e6) for n, (r, z) in sizes.items())))
        print('web: main menu %s ms after the page began loading; level 1 at %s fps; bot run %.0f s%s' % (
            '%.0f' % menu if menu is not None else '?', '%.1f' % fps if fps is not None else '?', took,
            ' on cores ' + a.cores if a.cores else ''))
    finally:
        if server:
            server.stop()
        if not a.out:
            shutil.rmtree(work, ignore_errors=True)
        else:
            shutil.rmtree(profile, ignore_errors=True)
    print('web: %d passed, %d failed' % (len(passed), len(failed)))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
