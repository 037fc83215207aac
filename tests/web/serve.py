#!/usr/bin/env python3
"""Serves the web build on 127.0.0.1 (scripts/web, tests/web/run.py).

With --report-dir, a test page's POST /__report/<run>/<kind> lands in its folder <run> there: 'log' and
'event' bodies are appended one a line to log.txt and events.jsonl, a 'shot' (a PNG data URL) is written
as shot-N.png.
--port 0 picks a free port; the chosen one is printed as 'serving http://127.0.0.1:PORT/'.
"""
import argparse
import base64
import functools
import http.server
import os
import re
import sys
import threading

MAX_REPORT = 64 << 20


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.wasm': 'application/wasm', '.js': 'text/javascript', '.data': 'application/octet-stream'}
    report_dir = None
    lock = threading.Lock()
    shots = 0

    def log_message(self, fmt, *args):  # quiet: the test prints what matters
        pass

    cors = False

    def end_headers(self):
        self.send_header('Cache-Control', 'no-store')
        if self.cors:  # a stand-in for the game's config server, fetched from the page's origin
            self.send_header('Access-Control-Allow-Origin', '*')
        super().end_headers()

    def do_POST(self):
        parts = self.path.split('/')
        length = int(self.headers.get('Content-Length') or 0)
        if len(parts) != 4 or parts[1] != '__report' or self.report_dir is None or length > MAX_REPORT or \
                parts[3] not in ('log', 'event', 'shot') or not re.fullmatch(r'[a-z0-9-]{1,32}', parts[2]):
            self.send_error(404)
            return
        run, kind = parts[2], parts[3]
        folder = os.path.join(self.report_dir, run)
        os.makedirs(folder, exist_ok=True)
        body = self.rfile.read(length).decode('utf-8', 'replace')
        with Handler.lock:
            if kind == 'shot':
                Handler.shots += 1
                data = body.split(',', 1)[-1]
                with open(os.path.join(folder, 'shot-%d.png' % Handler.shots), 'wb') as f:
                    f.write(base64.b64decode(data))
            else:
                name = 'log.txt' if kind == 'log' else 'events.jsonl'
                with open(os.path.join(folder, name), 'a', encoding='utf-8') as f:
                    f.write(body.replace('\n', ' ') + '\n')
        self.send_response(204)
        self.end_headers()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--root', required=True)
    ap.add_argument('--port', type=int, default=8080)
    ap.add_argument('--report-dir')
    ap.add_argument('--cors', action='store_true', help='let pages of any origin fetch from here')
    a = ap.parse_args()
    Handler.report_dir = a.report_dir
    Handler.cors = a.cors
    handler = functools.partial(Handler, directory=a.root)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', a.port), handler)
    print('serving http://127.0.0.1:%d/' % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    server.server_close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
