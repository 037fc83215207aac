#!/usr/bin/env python3
"""The game in a real (offscreen) window: it opens, draws the showroom and writes its screenshot. The scene
is drawn at the window's full size, a software rasteriser included (the stats say "render_scale" 1): its
edges are a pixel sharp, not 2x2 blocks of a scaled-up picture.

  window_smoke.py BINARY WORKDIR
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    i, idat = 8, b""
    while i < len(data):
        n = struct.unpack(">I", data[i:i + 4])[0]
        kind, body = data[i + 4:i + 8], data[i + 8:i + 8 + n]
        i += 12 + n
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), f"unexpected PNG format {depth}/{colour}"
        elif kind == b"IDAT":
            idat += body
    bpp = 4 if colour == 6 else 3
    raw, stride, rows, prev, o = zlib.decompress(idat), w * bpp, [], bytearray(w * bpp), 0
    for _ in range(h):
        f, line = raw[o], bytearray(raw[o + 1:o + 1 + stride])
        o += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return w, h, bpp, rows


def main():
    binary, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    shot = os.path.join(work, "shot.png")
    stats = os.path.join(work, "stats.json")
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    # The GL driver's own allocations outlive it (it is unloaded at exit); the game's are checked elsewhere.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    run = subprocess.run([binary, "--scene", "Showroom", "--frames", "40", "--data-dir", os.path.join(work, "data"),
                          "--screenshot", shot, "--stats", stats], env=env, capture_output=True, text=True, timeout=240)
    out = run.stdout + run.stderr
    if run.returncode != 0:
        sys.exit(f"the windowed run failed ({run.returncode}):\n{out[-3000:]}")
    w, h, bpp, rows = read_png(shot)
    print(f"screenshot {w}x{h}")
    assert (w, h) == (1280, 720), f"the window is {w}x{h}"
    colours = {bytes(rows[y][x * bpp:x * bpp + 3]) for y in range(0, h, 7) for x in range(0, w, 7)}
    assert len(colours) > 200, f"only {len(colours)} colours: nothing drawn?"
    # Sky above, ground below.
    top, bottom = rows[20][640 * bpp:640 * bpp + 3], rows[h - 20][640 * bpp:640 * bpp + 3]
    assert top[2] > top[0] and top != bottom, f"sky {tuple(top)} over ground {tuple(bottom)}"
    scale = json.load(open(stats)).get("render_scale")
    assert scale == 1, f"the scene was drawn at {scale} of the window"
    blocks = uneven = 0
    for y in range(0, h - 1, 2):
        r0, r1 = rows[y], rows[y + 1]
        for x in range(0, w - 1, 2):
            a = r0[x * bpp:x * bpp + 3]
            blocks += 1
            if a != r0[(x + 1) * bpp:(x + 1) * bpp + 3] or a != r1[x * bpp:x * bpp + 3] or \
                    a != r1[(x + 1) * bpp:(x + 1) * bpp + 3]:
                uneven += 1
    print(f"{uneven} of {blocks} 2x2 blocks not one colour")
    # Scaled up by two, under 1 % of the blocks were uneven (the HUD's edges); drawn sharp, every edge
    # of the scene cuts through blocks.
    assert uneven > blocks // 50, f"only {uneven} of {blocks} 2x2 blocks are not one colour: scaled up?"
    print("ok")


if __name__ == "__main__":
    main()
