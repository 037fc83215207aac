#!/usr/bin/env python3
"""Writes the model templates (assets/templates/Model_*.json) and their animation clips
(assets/resources/Clip_*.json). Models are built from our primitives; pivots carry no mesh, so a track
turns a limb about its joint. Run from the repository root after editing; the JSON is committed."""
import json, os

T = "assets/templates"
R = "assets/resources"

def mesh(shape, size, color, pos=(0, 0, 0), rot=None, name=None, unlit=False, shadows=True):
    o = {"name": name or shape, "position": list(pos)}
    if rot: o["rotation"] = list(rot)
    c = {"type": "MeshRenderer", "shape": shape, "size": list(size), "color": list(color) + ([1] if len(color) == 3 else [])}
    if unlit: c["unlit"] = True
    if not shadows: c["castShadows"] = False
    o["components"] = [c]
    return o

def pivot(name, pos=(0, 0, 0), children=(), rot=None, scale=None):
    o = {"name": name, "position": list(pos)}
    if rot: o["rotation"] = list(rot)
    if scale: o["scale"] = list(scale)
    o["children"] = list(children)
    return o

def point(name, pos):
    return {"name": name, "position": list(pos)}

# ---- palettes ----
MECH = dict(main=(0.16, 0.38, 0.86), trim=(0.95, 0.78, 0.15), light=(0.88, 0.9, 0.93), dark=(0.16, 0.17, 0.2),
            eye=(0.3, 0.95, 1.0), glow=(1.0, 0.6, 0.15))
LIGHT = dict(main=(0.78, 0.16, 0.12), trim=(0.22, 0.22, 0.24), light=(0.62, 0.6, 0.58), dark=(0.12, 0.12, 0.13),
             eye=(1.0, 0.2, 0.1), glow=(1.0, 0.35, 0.1), style="light")
# The light robot's ranged cousin: the same frame in amber, a gun in its right fist.
SHOOTER = dict(LIGHT, main=(0.93, 0.56, 0.08), trim=(0.16, 0.16, 0.18), light=(0.3, 0.3, 0.32), eye=(0.2, 1.0, 0.4))
HEAVY = dict(main=(0.42, 0.14, 0.48), trim=(0.3, 0.36, 0.18), light=(0.55, 0.5, 0.58), dark=(0.12, 0.1, 0.14),
             eye=(0.95, 0.9, 0.2), glow=(0.9, 0.3, 1.0))

# ---- the biped rig (shared part names, so the clips fit every biped) ----
def biped(p, bulk=1.0, heavy=False, gun=False):
    w = bulk
    leg = lambda side: pivot("Leg" + side, (side_x(side) * 0.17 * w, -0.05, 0), [
        mesh("Box", (0.24 * w, 0.5, 0.28 * w), p["dark"], (0, -0.25, 0), name="Thigh"),
        pivot("Shin" + side, (0, -0.5, 0), [
            mesh("Box", (0.28 * w, 0.46, 0.32 * w), p["main"], (0, -0.2, 0.02), name="Shin"),
            mesh("Box", (0.2 * w, 0.12, 0.06), p["trim"], (0, -0.08, 0.19 * w), name="Knee"),
            mesh("Box", (0.3 * w, 0.1, 0.46), p["dark"], (0, -0.43, 0.07), name="Foot"),
        ])])
    def arm(side):
        fist = (mesh("Sphere", (0.3 * w, 0.3, 0.3), p["dark"], (0, -0.4, 0), name="Fist") if heavy
                else mesh("Box", (0.22 * w, 0.2, 0.22 * w), p["dark"], (0, -0.4, 0), name="Fist"))
        fore = [mesh("Box", (0.22 * w, 0.38, 0.24 * w), p["light"], (0, -0.18, 0), name="Forearm"), fist]
        if gun and side == "R":
            fore.append(pivot("Gun", (0.14 * w, -0.22, 0.12), [
                mesh("Cylinder", (0.1, 0.55, 0.1), p["dark"], (0, 0, 0.1), rot=(90, 0, 0), name="Barrel"),
                mesh("Box", (0.14, 0.16, 0.26), p["trim"], (0, 0, -0.05), name="Grip"),
                point("Muzzle", (0, 0, 0.4))]))
        return pivot("Arm" + side, (side_x(side) * 0.5 * w, 0.48, 0), [
            mesh("Sphere", (0.34 * w, 0.34, 0.34), p["main"], (0, 0, 0), name="Shoulder"),
            mesh("Box", (0.18 * w, 0.4, 0.2 * w), p["dark"], (0, -0.22, 0), name="UpperArm"),
            pivot("Forearm" + side, (0, -0.42, 0), fore)])
    head_parts = [mesh("Box", (0.38 * w, 0.32, 0.36), p["light"], (0, 0.16, 0), name="Helmet")]
    if heavy:
        head_parts += [mesh("Box", (0.34 * w, 0.08, 0.05), p["eye"], (0, 0.16, 0.19), name="Visor", unlit=True, shadows=False)]
    elif p.get("style") == "light":
        head_parts += [mesh("Sphere", (0.14, 0.14, 0.14), p["eye"], (0, 0.17, 0.17), name="Eye", unlit=True, shadows=False),
                       mesh("Box", (0.06, 0.22, 0.3), p["main"], (0, 0.36, -0.02), name="Crest")]
    else:
        head_parts += [mesh("Box", (0.3, 0.09, 0.05), p["eye"], (0, 0.18, 0.18), name="Visor", unlit=True, shadows=False),
                       mesh("Cylinder", (0.03, 0.25, 0.03), p["dark"], (0.14, 0.4, -0.08), name="Antenna"),
                       mesh("Box", (0.05, 0.14, 0.2), p["trim"], (0, 0.36, 0), name="Fin")]
    torso = [mesh("Box", (0.8 * w, 0.55, 0.46 * w), p["main"], (0, 0.3, 0), name="Chest"),
             mesh("Box", (0.5 * w, 0.22, 0.06), p["trim"], (0, 0.36, 0.24 * w), name="ChestPlate"),
             mesh("Box", (0.5 * w, 0.18, 0.36 * w), p["dark"], (0, 0.0, 0), name="Waist"),
             mesh("Box", (0.5 * w, 0.45, 0.2), p["dark"], (0, 0.32, -0.3 * w), name="Pack")]
    if heavy:
        torso += [mesh("Cylinder", (0.16, 0.5, 0.16), p["trim"], (0.42 * w, 0.75, 0), rot=(90, 0, 0), name="ShoulderGunL"),
                  mesh("Cylinder", (0.16, 0.5, 0.16), p["trim"], (-0.42 * w, 0.75, 0), rot=(90, 0, 0), name="ShoulderGunR"),
                  point("MuzzleL", (0.42 * w, 0.75, 0.3)), point("MuzzleR", (-0.42 * w, 0.75, 0.3))]
    elif p.get("style") == "light":
        torso += [mesh("Box", (0.12, 0.3, 0.12), p["trim"], (0.45 * w, 0.7, 0), rot=(0, 0, -25), name="SpikeL"),
                  mesh("Box", (0.12, 0.3, 0.12), p["trim"], (-0.45 * w, 0.7, 0), rot=(0, 0, 25), name="SpikeR")]
    else:
        torso += [mesh("Cylinder", (0.14, 0.2, 0.14), p["glow"], (0.14, 0.12, -0.42 * w), rot=(90, 0, 0), name="ThrusterL", unlit=True, shadows=False),
                  mesh("Cylinder", (0.14, 0.2, 0.14), p["glow"], (-0.14, 0.12, -0.42 * w), rot=(90, 0, 0), name="ThrusterR", unlit=True, shadows=False)]
    torso += [pivot("Head", (0, 0.62, 0), head_parts), arm("L"), arm("R")]
    return pivot("Rig", (0, 0, 0), [
        pivot("Hips", (0, 1.0, 0), [
            mesh("Box", (0.56 * w, 0.24, 0.36 * w), p["dark"], (0, 0, 0), name="Pelvis"),
            leg("L"), leg("R"),
            pivot("Torso", (0, 0.12, 0), torso)])])

def side_x(side):
    return -1 if side == "L" else 1

# ---- the biped animation controller: the character kit's parameters ----
def biped_animator(extra_states=(), shoot=False):
    S = lambda name, length, loop=False, nxt="", blend=None: dict(
        {"name": name, "length": length, "loop": loop, "clip": "Clip_Biped_" + name},
        **({"next": nxt} if nxt else {}), **({"blend": blend} if blend is not None else {}))
    states = [S("Idle", 2.0, True), S("Walk", 0.9, True), S("Run", 0.6, True), S("Jump", 0.6),
              S("PunchL", 0.45, nxt="Idle", blend=0.06), S("PunchR", 0.45, nxt="Idle", blend=0.06),
              S("Kick", 0.6, nxt="Idle", blend=0.08), S("Hit", 0.35, nxt="Idle", blend=0.05),
              S("Death", 1.2, blend=0.1)] + ([S("Shoot", 0.6, nxt="Idle", blend=0.06)] if shoot else []) + list(extra_states)
    tr = lambda f, t, *conds: {"from": f, "to": t, "conditions": [
        {"parameter": c[0], "value": c[1]} if isinstance(c, tuple) else {"parameter": c} for c in conds]}
    # From every living state, never out of Death: a hit that lands with the killing blow must not get the
    # robot back on its feet.
    living = ["Idle", "Walk", "Run", "Jump", "PunchL", "PunchR", "Kick", "Hit"] + (["Shoot"] if shoot else [])
    transitions = [tr(s, "Death", "Dead") for s in living]
    transitions += [tr("PunchL", "PunchR", "Attack")]
    fired = (("Shoot", "Shoot"),) if shoot else ()
    for trigger, state in (("Attack", "PunchL"), ("Kick", "Kick"), ("Hit", "Hit"), ("Jump", "Jump")) + fired:
        transitions += [tr(s, state, trigger) for s in living]
    transitions += [
        tr("Jump", "Idle", ("IsGrounded", True)),
        tr("Idle", "Walk", ("IsWalking", True)),
        tr("Walk", "Run", ("IsRunning", True)),
        tr("Run", "Walk", ("IsRunning", False)),
        tr("Walk", "Idle", ("IsWalking", False)),
        tr("Run", "Idle", ("IsWalking", False)),
    ]
    return {"type": "Animator", "defaultState": "Idle", "blendTime": 0.15,
            "boolParameters": ["IsWalking", "IsRunning", "IsGrounded"],
            "triggerParameters": ["Jump", "Attack", "Kick", "Hit", "Dead"] + (["Shoot"] if shoot else []),
            "states": states, "transitions": transitions}

def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(data, f, indent=1)
        f.write("\n")

def template(name, root):
    write(f"{T}/{name}.json", {"object": root})

def model(name, children, components=()):
    return {"name": name, "components": list(components), "children": children}

# ---- clips ----
def track(target, prop, *keys):
    return {"target": target, "property": prop, "keys": [{"time": t, "value": list(v)} for t, v in keys]}

def rot(target, *keys): return track(target, "Rotation", *keys)
def pos(target, *keys): return track(target, "Position", *keys)
def scl(target, *keys): return track(target, "Scale", *keys)

def clip(name, *tracks):
    write(f"{R}/{name}.json", {"asset": "AnimClip", "fields": {"tracks": list(tracks)}})

def stride(L, swing, knee, bob, lean, arm):
    h = L / 2
    q = L / 4
    return [
        rot("LegL", (0, (-swing, 0, 0)), (h, (swing, 0, 0)), (L, (-swing, 0, 0))),
        rot("LegR", (0, (swing, 0, 0)), (h, (-swing, 0, 0)), (L, (swing, 0, 0))),
        rot("ShinL", (0, (knee * 0.3, 0, 0)), (q, (knee, 0, 0)), (h, (knee * 0.2, 0, 0)), (L, (knee * 0.3, 0, 0))),
        rot("ShinR", (0, (knee * 0.2, 0, 0)), (h, (knee * 0.3, 0, 0)), (h + q, (knee, 0, 0)), (L, (knee * 0.2, 0, 0))),
        rot("ArmL", (0, (arm, 0, 0)), (h, (-arm, 0, 0)), (L, (arm, 0, 0))),
        rot("ArmR", (0, (-arm, 0, 0)), (h, (arm, 0, 0)), (L, (-arm, 0, 0))),
        rot("ForearmL", (0, (-25, 0, 0))), rot("ForearmR", (0, (-25, 0, 0))),
        rot("Torso", (0, (lean, 0, 0))),
        pos("Rig", (0, (0, 0, 0)), (q, (0, bob, 0)), (h, (0, 0, 0)), (h + q, (0, bob, 0)), (L, (0, 0, 0))),
    ]

def make_clips():
    clip("Clip_Biped_Idle",
         pos("Rig", (0, (0, 0, 0)), (1, (0, -0.03, 0)), (2, (0, 0, 0))),
         rot("Torso", (0, (0, 0, 0)), (1, (3, 0, 0)), (2, (0, 0, 0))),
         rot("ArmL", (0, (0, 0, 6)), (1, (0, 0, 9)), (2, (0, 0, 6))),
         rot("ArmR", (0, (0, 0, -6)), (1, (0, 0, -9)), (2, (0, 0, -6))),
         rot("ForearmL", (0, (-15, 0, 0))), rot("ForearmR", (0, (-15, 0, 0))),
         rot("Head", (0, (0, -8, 0)), (1, (0, 8, 0)), (2, (0, -8, 0))))
    clip("Clip_Biped_Walk", *stride(0.9, 28, 40, 0.06, 4, 24))
    clip("Clip_Biped_Run", *stride(0.6, 48, 75, 0.12, 14, 45))
    clip("Clip_Biped_Jump",
         pos("Rig", (0, (0, -0.15, 0)), (0.1, (0, 0, 0))),
         rot("LegL", (0, (-10, 0, 0)), (0.15, (-40, 0, 0))), rot("LegR", (0, (-10, 0, 0)), (0.15, (10, 0, 0))),
         rot("ShinL", (0, (30, 0, 0)), (0.15, (70, 0, 0))), rot("ShinR", (0, (30, 0, 0)), (0.15, (40, 0, 0))),
         rot("ArmL", (0, (20, 0, 10)), (0.2, (-30, 0, 40))), rot("ArmR", (0, (20, 0, -10)), (0.2, (-30, 0, -40))))
    def punch(arm, other, twist):
        return [rot(arm, (0, (-20, 0, 0)), (0.1, (-60, 0, 0)), (0.18, (-92, 0, 0)), (0.32, (-85, 0, 0)), (0.45, (0, 0, 0))),
                rot("Forearm" + arm[-1], (0, (-100, 0, 0)), (0.1, (-90, 0, 0)), (0.18, (0, 0, 0)), (0.32, (-10, 0, 0)), (0.45, (-20, 0, 0))),
                rot(other, (0, (-30, 0, 0)), (0.45, (-20, 0, 0))),
                rot("Forearm" + other[-1], (0, (-100, 0, 0))),
                rot("Torso", (0, (0, 0, 0)), (0.18, (8, twist, 0)), (0.45, (0, 0, 0))),
                rot("LegL", (0, (-15, 0, 0))), rot("LegR", (0, (15, 0, 0))),
                rot("ShinL", (0, (15, 0, 0))), rot("ShinR", (0, (15, 0, 0)))]
    clip("Clip_Biped_PunchL", *punch("ArmL", "ArmR", 28))
    clip("Clip_Biped_PunchR", *punch("ArmR", "ArmL", -28))
    # Firing from the hip: the gun arm out front, the other bracing it, a kick of recoil at release.
    clip("Clip_Biped_Shoot",
         rot("ArmR", (0, (-10, 0, 0)), (0.15, (-30, 0, -4)), (0.24, (-30, 0, -4)), (0.3, (-48, 0, -4)), (0.45, (-30, 0, -4)), (0.6, (0, 0, 0))),
         rot("ForearmR", (0, (-15, 0, 0)), (0.15, (18, 0, 0)), (0.45, (18, 0, 0)), (0.6, (-15, 0, 0))),
         rot("ArmL", (0, (0, 0, 0)), (0.15, (-45, 0, -20)), (0.45, (-45, 0, -20)), (0.6, (0, 0, 0))),
         rot("ForearmL", (0, (-15, 0, 0)), (0.15, (-70, 0, 0)), (0.45, (-70, 0, 0)), (0.6, (-15, 0, 0))),
         rot("Torso", (0, (0, 0, 0)), (0.15, (0, -12, 0)), (0.24, (0, -12, 0)), (0.3, (-7, -12, 0)), (0.45, (0, -12, 0)), (0.6, (0, 0, 0))),
         rot("LegL", (0, (-12, 0, 0))), rot("LegR", (0, (12, 0, 0))),
         pos("Rig", (0, (0, 0, 0)), (0.24, (0, -0.04, 0)), (0.3, (0, -0.04, -0.08)), (0.6, (0, 0, 0))))
    clip("Clip_Biped_Kick",
         rot("LegR", (0, (20, 0, 0)), (0.15, (-30, 0, 0)), (0.28, (-95, 0, 0)), (0.45, (-80, 0, 0)), (0.6, (0, 0, 0))),
         rot("ShinR", (0, (60, 0, 0)), (0.15, (90, 0, 0)), (0.28, (0, 0, 0)), (0.45, (5, 0, 0)), (0.6, (0, 0, 0))),
         rot("LegL", (0, (0, 0, 0)), (0.28, (10, 0, 0)), (0.6, (0, 0, 0))),
         rot("Torso", (0, (0, 0, 0)), (0.28, (-15, 0, 0)), (0.6, (0, 0, 0))),
         rot("ArmL", (0, (-20, 0, 20)), (0.3, (-40, 0, 35))), rot("ArmR", (0, (0, 0, -30))),
         pos("Rig", (0, (0, 0, 0)), (0.28, (0, 0.05, 0)), (0.6, (0, 0, 0))))
    clip("Clip_Biped_Hit",
         rot("Torso", (0, (0, 0, 0)), (0.08, (-22, 10, 0)), (0.35, (0, 0, 0))),
         rot("Head", (0, (0, 0, 0)), (0.08, (-20, 0, 8)), (0.35, (0, 0, 0))),
         rot("ArmL", (0, (0, 0, 0)), (0.08, (20, 0, 35)), (0.35, (0, 0, 5))),
         rot("ArmR", (0, (0, 0, 0)), (0.08, (20, 0, -35)), (0.35, (0, 0, -5))),
         pos("Rig", (0, (0, 0, 0)), (0.08, (0, 0, -0.12)), (0.35, (0, 0, 0))))
    clip("Clip_Biped_Death",
         rot("Rig", (0, (0, 0, 0)), (0.25, (-15, 0, 0)), (0.8, (-88, 0, 0)), (0.95, (-80, 0, 0)), (1.2, (-90, 0, 0))),
         pos("Rig", (0, (0, 0, 0)), (0.8, (0, 0.18, -0.3))),
         rot("ShinL", (0, (0, 0, 0)), (0.3, (60, 0, 0)), (0.8, (10, 0, 0))),
         rot("ShinR", (0, (0, 0, 0)), (0.3, (50, 0, 0)), (0.8, (5, 0, 0))),
         rot("ArmL", (0, (0, 0, 0)), (0.8, (-150, 0, 20))), rot("ArmR", (0, (0, 0, 0)), (0.8, (-140, 0, -25))),
         rot("Head", (0, (0, 0, 0)), (0.8, (-25, 30, 0))))
    clip("Clip_Flyer_Glide",
         pos("Rig", (0, (0, 0, 0)), (1, (0, 0.12, 0)), (2, (0, 0, 0))),
         rot("Rig", (0, (0, 0, -6)), (1, (0, 0, 6)), (2, (0, 0, -6))),
         rot("WingL", (0, (0, 0, -4)), (1, (0, 0, 4)), (2, (0, 0, -4))),
         rot("WingR", (0, (0, 0, 4)), (1, (0, 0, -4)), (2, (0, 0, 4))),
         *[scl(f, (0, (1, 1, 1)), (0.15, (1, 1.4, 1)), (0.3, (1, 0.9, 1)), (0.5, (1, 1.3, 1)), (2, (1, 1, 1))) for f in ("FlameL", "FlameR")])

# ---- transformations: mech parts move into the other shape's places ----
L = 1.2  # seconds

def reverse(tracks, length):
    out = []
    for t in tracks:
        keys = sorted(({"time": round(length - k["time"], 4), "value": k["value"]} for k in t["keys"]), key=lambda k: k["time"])
        out.append(dict(t, keys=keys))
    return out

def robot_to_car_tracks():
    return [
        pos("Hips", (0, (0, 1.0, 0)), (0.5, (0, 0.8, 0)), (L, (0, 0.55, -0.35))),
        rot("Hips", (0, (0, 0, 0)), (0.6, (0, 0, 0)), (L, (0, 0, 0))),
        rot("Torso", (0, (0, 0, 0)), (0.3, (-10, 0, 0)), (0.9, (92, 0, 0)), (L, (90, 0, 0))),
        scl("Head", (0, (1, 1, 1)), (0.5, (1, 1, 1)), (0.9, (0, 0, 0))),
        rot("LegL", (0, (0, 0, 0)), (0.8, (90, 0, 0))), rot("LegR", (0, (0, 0, 0)), (0.8, (90, 0, 0))),
        rot("ShinL", (0, (0, 0, 0)), (0.8, (0, 0, 0))), rot("ShinR", (0, (0, 0, 0)), (0.8, (0, 0, 0))),
        rot("ArmL", (0, (0, 0, 0)), (0.4, (0, 0, 40)), (1.0, (0, 0, 0))),
        rot("ArmR", (0, (0, 0, 0)), (0.4, (0, 0, -40)), (1.0, (0, 0, 0))),
        rot("ForearmL", (0, (0, 0, 0)), (0.9, (0, 0, 0))), rot("ForearmR", (0, (0, 0, 0)), (0.9, (0, 0, 0))),
        *[scl(w, (0, (0, 0, 0)), (0.55, (0, 0, 0)), (1.0, (1.1, 1.1, 1.1)), (L, (1, 1, 1))) for w in ("WheelFL", "WheelFR", "WheelRL", "WheelRR")],
        # The body panels rise from the ground around the folding robot and close over it.
        scl("CarShell", (0, (0, 0, 0)), (0.5, (0, 0, 0)), (0.55, (0.96, 0.12, 0.96)), (L, (1, 1, 1))),
    ]

def robot_to_fly_tracks():
    return [
        pos("Hips", (0, (0, 1.0, 0)), (L, (0, 1.5, 0))),
        rot("Hips", (0, (0, 0, 0)), (0.4, (-8, 0, 0)), (L, (80, 0, 0))),
        rot("Head", (0, (0, 0, 0)), (L, (-75, 0, 0))),
        rot("LegL", (0, (0, 0, 0)), (L, (10, 0, -6))), rot("LegR", (0, (0, 0, 0)), (L, (10, 0, 6))),
        rot("ShinL", (0, (0, 0, 0)), (0.4, (50, 0, 0)), (L, (0, 0, 0))), rot("ShinR", (0, (0, 0, 0)), (0.4, (50, 0, 0)), (L, (0, 0, 0))),
        rot("ArmL", (0, (0, 0, 0)), (0.7, (0, 0, 80)), (L, (0, 0, 88))),
        rot("ArmR", (0, (0, 0, 0)), (0.7, (0, 0, -80)), (L, (0, 0, -88))),
        *[scl(w, (0, (0, 0, 0)), (0.5, (0, 0, 0)), (1.0, (1.1, 1.1, 1.1)), (L, (1, 1, 1))) for w in ("WingPanelL", "WingPanelR", "TailFins")],
        *[scl(f, (0, (0, 0, 0)), (0.8, (0, 0, 0)), (L, (1, 1, 1))) for f in ("FlameL", "FlameR")],
    ]

def make_transform_clips():
    a, b = robot_to_car_tracks(), robot_to_fly_tracks()
    clip("Clip_RobotToCar", *a)
    clip("Clip_CarToRobot", *reverse(a, L))
    clip("Clip_RobotToFly", *b)
    clip("Clip_FlyToRobot", *reverse(b, L))

# ---- the forms ----
def wheel(name, x, z, p, r=0.36):
    return pivot(name, (x, r, z), [
        mesh("Cylinder", (2 * r, 0.28, 2 * r), p["dark"], rot=(0, 0, 90), name="Tire"),
        mesh("Cylinder", (r, 0.3, r), p["trim"], rot=(0, 0, 90), name="Hub")])

def car_shell(p, name="CarShell", enemy=False):
    parts = [mesh("Box", (1.6, 0.42, 3.0), p["main"], (0, 0.55, 0), name="Body"),
             mesh("Box", (1.3, 0.38, 1.3), p["light"] if not enemy else p["dark"], (0, 0.92, -0.25), name="Cabin"),
             mesh("Box", (1.22, 0.26, 0.05), p["eye"] if not enemy else (0.08, 0.08, 0.1), (0, 0.93, 0.42), rot=(-20, 0, 0), name="Windshield", unlit=not enemy),
             mesh("Box", (0.24, 0.44, 3.02), p["trim"], (0, 0.56, 0), name="Stripe"),
             mesh("Box", (0.3, 0.12, 0.05), (1, 0.95, 0.75) if not enemy else (1, 0.15, 0.1), (-0.55, 0.6, 1.51), name="LampL", unlit=True, shadows=False),
             mesh("Box", (0.3, 0.12, 0.05), (1, 0.95, 0.75) if not enemy else (1, 0.15, 0.1), (0.55, 0.6, 1.51), name="LampR", unlit=True, shadows=False),
             mesh("Box", (1.7, 0.08, 0.3), p["dark"], (0, 1.02, -1.35), name="Spoiler")]
    if enemy:
        parts += [mesh("Box", (1.7, 0.2, 0.2), (0.7, 0.7, 0.72), (0, 0.4, 1.55), name="Ram"),
                  mesh("Box", (0.08, 0.3, 0.08), (0.7, 0.7, 0.72), (-0.5, 1.2, -0.3), rot=(-20, 0, 0), name="SpikeL"),
                  mesh("Box", (0.08, 0.3, 0.08), (0.7, 0.7, 0.72), (0.5, 1.2, -0.3), rot=(-20, 0, 0), name="SpikeR")]
    return pivot(name, (0, 0, 0), parts)

def wheels(p):
    return [wheel("WheelFL", -0.82, 1.0, p), wheel("WheelFR", 0.82, 1.0, p),
            wheel("WheelRL", -0.82, -1.0, p), wheel("WheelRR", 0.82, -1.0, p)]

def wings(p):
    # Flat in the arm's z, which lies level once the arms are out: the chord runs along the arm's x.
    wl = pivot("WingPanelL", (0, -0.25, 0), [mesh("Box", (1.0, 0.95, 0.08), p["main"], (-0.15, -0.15, 0), name="Wing"),
                                            mesh("Box", (1.02, 0.22, 0.09), p["trim"], (-0.15, -0.55, 0), name="WingTip")])
    wr = pivot("WingPanelR", (0, -0.25, 0), [mesh("Box", (1.0, 0.95, 0.08), p["main"], (0.15, -0.15, 0), name="Wing"),
                                            mesh("Box", (1.02, 0.22, 0.09), p["trim"], (0.15, -0.55, 0), name="WingTip")])
    return wl, wr

def add_to(node, name, child):
    """Appends child to the descendant called name."""
    if node.get("name") == name:
        node.setdefault("children", []).append(child)
        return True
    return any(add_to(c, name, child) for c in node.get("children", []))

def flyer_rig(p, scale_new=0):
    rig = biped(MECH, gun=True)
    wl, wr = wings(p)
    if scale_new == 0:
        wl["scale"] = wr["scale"] = [0, 0, 0]
    add_to(rig, "ArmL", wl)
    add_to(rig, "ArmR", wr)
    fins = pivot("TailFins", (0, -0.2, 0), [mesh("Box", (0.06, 0.35, 0.5), p["trim"], (0.12, 0, -0.1), rot=(0, 0, 20), name="FinL"),
                                           mesh("Box", (0.06, 0.35, 0.5), p["trim"], (-0.12, 0, -0.1), rot=(0, 0, -20), name="FinR")])
    # Jets under the feet, which trail behind once the legs are the tail.
    flames = [pivot("Flame" + side, (0, -0.5, 0.05), [mesh("Cylinder", (0.22, 0.4, 0.22), p["glow"], (0, -0.2, 0), name="Jet", unlit=True, shadows=False)])
              for side in ("L", "R")]
    if scale_new == 0:
        fins["scale"] = [0, 0, 0]
        for f in flames: f["scale"] = [0, 0, 0]
    add_to(rig, "ShinL", fins)
    add_to(rig, "ShinL", flames[0])
    add_to(rig, "ShinR", flames[1])
    return rig

def make_models():
    template("Model_Mech", model("Model_Mech", [biped(MECH, gun=True)], [biped_animator()]))
    # The enemy robots shoot: the shooter from a gun in its right fist ("Muzzle"), the heavy one from its
    # shoulder guns ("MuzzleL", "MuzzleR"); trigger "Shoot" plays the firing clip.
    template("Model_EnemyRobotLight", model("Model_EnemyRobotLight", [biped(LIGHT, bulk=0.9)], [biped_animator()]))
    template("Model_EnemyRobotShooter", model("Model_EnemyRobotShooter", [biped(SHOOTER, bulk=0.9, gun=True)], [biped_animator(shoot=True)]))
    template("Model_EnemyRobotHeavy", model("Model_EnemyRobotHeavy", [biped(HEAVY, bulk=1.3, heavy=True)], [biped_animator(shoot=True)]))

    # Car form: the mech's colours; its shoulders and head become fenders and the roof light.
    car = [car_shell(MECH), *wheels(MECH),
           mesh("Sphere", (0.42, 0.42, 0.42), MECH["main"], (-0.8, 0.78, 1.0), name="FenderL"),
           mesh("Sphere", (0.42, 0.42, 0.42), MECH["main"], (0.8, 0.78, 1.0), name="FenderR"),
           mesh("Box", (0.32, 0.08, 0.05), MECH["eye"], (0, 1.12, -0.5), name="RoofVisor", unlit=True, shadows=False)]
    template("Model_MechCar", model("Model_MechCar", car))
    # The enemy car's roof gun turns ("Turret") and fires from "Muzzle".
    roof_gun = pivot("Turret", (0, 1.11, -0.25), [
        mesh("Cylinder", (0.5, 0.12, 0.5), LIGHT["trim"], (0, 0.06, 0), name="Ring"),
        mesh("Box", (0.4, 0.24, 0.46), LIGHT["main"], (0, 0.22, 0), name="GunBody"),
        pivot("Barrel", (0, 0.22, 0.2), [
            mesh("Cylinder", (0.1, 0.7, 0.1), LIGHT["dark"], (0, 0, 0.35), rot=(90, 0, 0), name="Tube"),
            point("Muzzle", (0, 0, 0.75))])])
    template("Model_EnemyCar", model("Model_EnemyCar", [car_shell(LIGHT, enemy=True), *wheels(LIGHT), roof_gun]))

    # Flying form: the mech lying forward, arms out as wing spars, legs the tail, a jet flame behind.
    fly = flyer_rig(MECH, scale_new=1)
    fly["children"][0]["position"] = [0, 1.5, 0]
    fly["children"][0]["rotation"] = [80, 0, 0]
    add_to(fly, "ArmL", None) if False else None
    flyer = model("Model_MechFlyer", [fly], [{"type": "Animator", "defaultState": "Glide", "states": [
        {"name": "Glide", "length": 2, "loop": True, "clip": "Clip_Flyer_Glide"}]}])
    # Posed like the end of RobotToFly.
    def pose(node):
        n = node.get("name")
        if n == "ArmL": node["rotation"] = [0, 0, 88]
        if n == "ArmR": node["rotation"] = [0, 0, -88]
        if n == "Head": node["rotation"] = [-75, 0, 0]
        if n == "LegL": node["rotation"] = [10, 0, -6]
        if n == "LegR": node["rotation"] = [10, 0, 6]
        for c in node.get("children", []): pose(c)
    pose(fly)
    fly["children"][0]["name"] = "Hips"
    # Glide tracks the whole rig; wings are the panels.
    def rename(node):
        if node.get("name") == "WingPanelL": node["name"] = "WingL"
        if node.get("name") == "WingPanelR": node["name"] = "WingR"
        for c in node.get("children", []): rename(c)
    rename(fly)
    template("Model_MechFlyer", flyer)

    # Transformations: the mech rig with the other form's parts folded away (scale 0) to grow out of it.
    r2c = biped(MECH, gun=True)
    r2c["children"].append(car_shell(MECH))
    r2c["children"][-1]["scale"] = [0, 0, 0]
    for w in wheels(MECH):
        w["scale"] = [0, 0, 0]
        r2c["children"].append(w)
    for name, state in (("Model_RobotToCar", "RobotToCar"), ("Model_CarToRobot", "CarToRobot")):
        template(name, model(name, [r2c], [{"type": "Animator", "defaultState": state, "blendTime": 0,
                                            "states": [{"name": state, "length": L, "clip": "Clip_" + state}]}]))
    r2f = flyer_rig(MECH, scale_new=0)
    for name, state in (("Model_RobotToFly", "RobotToFly"), ("Model_FlyToRobot", "FlyToRobot")):
        template(name, model(name, [r2f], [{"type": "Animator", "defaultState": state, "blendTime": 0,
                                            "states": [{"name": state, "length": L, "clip": "Clip_" + state}]}]))

    # Tank: hull and tracks; the turret turns (child "Turret"), its barrel elevates ("Barrel"), shots leave
    # from "Muzzle".
    olive, dark, sand = (0.33, 0.38, 0.2), (0.12, 0.12, 0.11), (0.55, 0.52, 0.36)
    tank = [mesh("Box", (2.0, 0.6, 3.2), olive, (0, 0.6, 0), name="Hull"),
            mesh("Box", (1.7, 0.3, 1.0), olive, (0, 0.55, 1.8), rot=(-25, 0, 0), name="Glacis"),
            mesh("Box", (0.5, 0.7, 3.5), dark, (-1.15, 0.4, 0), name="TrackL"),
            mesh("Box", (0.5, 0.7, 3.5), dark, (1.15, 0.4, 0), name="TrackR"),
            *[mesh("Cylinder", (0.5, 0.52, 0.5), (0.25, 0.25, 0.22), (sx * 1.15, 0.3, z), rot=(0, 0, 90), name="Roller")
              for sx in (-1, 1) for z in (-1.2, -0.4, 0.4, 1.2)],
            pivot("Turret", (0, 0.9, -0.2), [
                mesh("Cylinder", (1.5, 0.45, 1.5), sand, (0, 0.22, 0), name="Ring"),
                mesh("Box", (1.2, 0.4, 1.4), olive, (0, 0.5, -0.1), name="TurretBody"),
                mesh("Box", (0.3, 0.12, 0.3), (1, 0.3, 0.1), (0.35, 0.76, -0.3), name="Sensor", unlit=True, shadows=False),
                pivot("Barrel", (0, 0.45, 0.6), [
                    mesh("Cylinder", (0.18, 1.9, 0.18), dark, (0, 0, 0.95), rot=(90, 0, 0), name="Tube"),
                    mesh("Cylinder", (0.28, 0.3, 0.28), dark, (0, 0, 1.9), rot=(90, 0, 0), name="Brake"),
                    point("Muzzle", (0, 0, 2.1))])])]
    template("Model_Tank", model("Model_Tank", tank))

    grey, under, red = (0.55, 0.58, 0.62), (0.3, 0.32, 0.35), (0.85, 0.15, 0.1)
    jet = [mesh("Capsule", (0.7, 4.2, 0.7), grey, (0, 0, 0), rot=(90, 0, 0), name="Fuselage"),
           mesh("Box", (0.45, 0.25, 1.0), (0.2, 0.6, 0.9), (0, 0.35, 1.1), name="Canopy"),
           mesh("Box", (4.2, 0.08, 1.3), grey, (0, -0.05, -0.2), rot=(0, 0, 0), name="Wings"),
           mesh("Box", (0.6, 0.1, 0.5), red, (-2.0, -0.05, -0.6), name="WingTipL"),
           mesh("Box", (0.6, 0.1, 0.5), red, (2.0, -0.05, -0.6), name="WingTipR"),
           mesh("Box", (1.8, 0.06, 0.6), grey, (0, 0, -1.8), name="Tailplane"),
           mesh("Box", (0.06, 0.9, 0.7), under, (0, 0.5, -1.75), rot=(-20, 0, 0), name="Fin"),
           mesh("Cylinder", (0.4, 0.3, 0.4), (1, 0.55, 0.15), (0, 0, -2.2), rot=(90, 0, 0), name="Exhaust", unlit=True, shadows=False),
           mesh("Cylinder", (0.22, 1.0, 0.22), under, (-1.0, -0.22, 0.1), rot=(90, 0, 0), name="MissileL"),
           mesh("Cylinder", (0.22, 1.0, 0.22), under, (1.0, -0.22, 0.1), rot=(90, 0, 0), name="MissileR"),
           point("Muzzle", (0, -0.2, 2.2))]
    template("Model_Jet", model("Model_Jet", jet))

if __name__ == "__main__":
    make_clips()
    make_transform_clips()
    make_models()


# ---- effects: particle templates that remove themselves when done ----
def emitter(**fields):
    return dict({"type": "ParticleEmitter"}, **fields)

def fx(name, components, children=()):
    write(f"{T}/{name}.json", {"object": {"name": name, "components": list(components), "children": list(children)}})

def make_effects():
    fx("Fx_Explosion", [
        emitter(burst=46, lifetime=[0.35, 0.8], speed=[3, 9], spread=180, gravity=[0, -4, 0], drag=2.5,
                size=[1.1, 0.25], colorStart=[1, 0.62, 0.18, 0.55], colorEnd=[0.8, 0.12, 0.02, 0], additive=True),
        {"type": "AudioSource", "clip": "Explosion", "playOnStart": True, "spatial": True},
        {"type": "ShakeOnStart", "amplitude": 0.35, "seconds": 0.45, "range": 30}], [
        {"name": "Debris", "components": [emitter(burst=16, lifetime=[0.6, 1.1], speed=[5, 11], spread=70, direction=[0, 1, 0],
                                                   gravity=[0, -18, 0], size=[0.22, 0.16], shape="Box",
                                                   colorStart=[0.25, 0.22, 0.2, 1], colorEnd=[0.1, 0.1, 0.1, 1], additive=False)]},
        {"name": "Smoke", "components": [emitter(burst=14, rate=10, duration=0.6, lifetime=[1.0, 1.8], speed=[0.8, 2.2], spread=60,
                                                  direction=[0, 1, 0], gravity=[0, 1.2, 0], drag=1.2, size=[0.9, 2.6],
                                                  colorStart=[0.22, 0.2, 0.19, 0.7], colorEnd=[0.4, 0.38, 0.36, 0], additive=False)]}])
    fx("Fx_MuzzleFlash", [emitter(burst=10, lifetime=[0.05, 0.12], speed=[2, 7], spread=18, direction=[0, 0, 1],
                                  size=[0.35, 0.05], stretch=0.03, colorStart=[1, 0.95, 0.6, 1], colorEnd=[1, 0.5, 0.1, 0])])
    fx("Fx_ImpactSparks", [emitter(burst=18, lifetime=[0.18, 0.42], speed=[4, 10], spread=75, direction=[0, 1, 0],
                                   gravity=[0, -16, 0], size=[0.12, 0.04], stretch=0.035, shape="Box",
                                   colorStart=[1, 0.95, 0.7, 1], colorEnd=[1, 0.45, 0.05, 0])], [
        {"name": "Flash", "components": [emitter(burst=1, lifetime=[0.08, 0.08], speed=[0, 0], size=[0.9, 0.3],
                                                  colorStart=[1, 1, 0.9, 0.9], colorEnd=[1, 0.7, 0.3, 0])]}])
    fx("Fx_Smoke", [emitter(rate=9, loop=True, lifetime=[1.6, 2.6], speed=[0.6, 1.4], spread=22, direction=[0, 1, 0],
                            emitRadius=0.3, gravity=[0, 0.6, 0], drag=0.4, size=[0.6, 2.2],
                            colorStart=[0.16, 0.15, 0.15, 0.65], colorEnd=[0.35, 0.34, 0.33, 0], additive=False,
                            destroyWhenDone=False)], [
        {"name": "Embers", "components": [emitter(rate=6, loop=True, lifetime=[0.4, 0.8], speed=[0.5, 1.5], spread=30,
                                                   direction=[0, 1, 0], emitRadius=0.3, size=[0.25, 0.05],
                                                   colorStart=[1, 0.55, 0.1, 1], colorEnd=[1, 0.2, 0, 0], destroyWhenDone=False)]}])
    fx("Fx_BoostLines", [emitter(rate=45, loop=True, lifetime=[0.15, 0.3], speed=[10, 16], spread=6, direction=[0, 0, -1],
                                 emitRadius=0.8, size=[0.06, 0.02], stretch=0.05, shape="Box",
                                 colorStart=[0.7, 0.9, 1, 0.9], colorEnd=[0.4, 0.7, 1, 0], destroyWhenDone=False)])
    fx("Fx_TransformBurst", [emitter(burst=60, lifetime=[0.35, 0.7], speed=[3, 8], spread=180, drag=3,
                                     size=[0.3, 0.05], stretch=0.02, colorStart=[0.6, 1, 1, 1], colorEnd=[0.2, 0.5, 1, 0])], [
        {"name": "Ring", "components": [emitter(burst=40, lifetime=[0.4, 0.5], speed=[6, 7], spread=90, direction=[0, 1, 0],
                                                 size=[0.25, 0.1], colorStart=[1, 1, 1, 1], colorEnd=[0.3, 0.9, 1, 0])]}])

if __name__ == "__main__":
    make_effects()
