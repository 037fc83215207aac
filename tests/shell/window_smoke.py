#!/usr/bin/env python3
"""The game in a real (offscreen) window: it opens, draws the showroom and writes its screenshot. The scene
is drawn at the window's full size, a software rasteriser included (the stats say "render_scale" 1): its
edges are a pixel sharp, not 2x2 blocks of a scaled-up picture; and the models' shadows lie on the ground.

  window_smoke.py BINARY WORKDIR
"""
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from png import read_png  # noqa: E402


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
    # The models cast shadows on the ground: green pixels well darker than the ground's usual light.
    ground = []
    for y in range(h // 2, h, 3):
        for x in range(0, w, 3):
            r, g, b = rows[y][x * bpp:x * bpp + 3]
            if g > r and g > b:
                ground.append(r + g + b)
    ground.sort()
    usual = ground[len(ground) // 2]
    shaded = sum(1 for v in ground if v < usual * 0.7)
    print(f"{shaded} of {len(ground)} ground samples in shadow")
    assert shaded > 100, f"only {shaded} ground samples darker than 0.7 of the usual {usual}: no shadows?"
    print("ok")


if __name__ == "__main__":
    main()
