# Writes the campaign into assets/scenes/MainScene.json: the ten level roots (enemies, routes, spawners,
# palette), their start points and opening cameras, the level geometry in World (cover before every start
# point, the cliffs at the world's edge and the land beyond), the hurt-feedback canvas and the level table;
# and the level templates it derives from the enemy templates (Level_Guard, Level_Brawler, Level_JetHigh).
# Run from the repository root: python3 tools/gen-levels.py assets/scenes/MainScene.json
import json, os, re, sys
path = sys.argv[1]
d = json.load(open(path))
objs = d['objects']
names = [o['name'] for o in objs]

def box(name, pos, size, color, tag="Wall", nav=True):
    return {"name": name, "position": pos, "components": [
        {"type": "MeshRenderer", "shape": "Box", "size": size, "color": color + [1]},
        {"type": "BoxCollider", "size": size, "navigationStatic": nav}], "tag": tag}
def strip(name, pos, size, color):
    return {"name": name, "position": pos, "components": [
        {"type": "MeshRenderer", "shape": "Box", "size": size, "color": color + [1], "castShadows": False}]}
def rot(y): return [0, y, 0]
def melee(n, p, y=180): return {"name": n, "template": "Level_EnemyRobot", "position": p, "rotation": rot(y)}
def light(n, p, y=180, **kw):
    o = {"template": "Enemy_RobotLight", "name": n, "position": p, "rotation": rot(y)}; o.update(kw); return o
def heavy(n, p, y=180, **kw):
    o = {"template": "Enemy_RobotHeavy", "name": n, "position": p, "rotation": rot(y)}; o.update(kw); return o
def vehicle(tpl, n, p, route, y=90, arrive=2.5):
    return {"template": tpl, "name": n, "position": p, "rotation": rot(y),
            "components": [{"type": "WaypointPatrol", "route": route, "arriveDistance": arrive}]}
def route(n, pts): return {"name": n, "children": [{"name": "P%d" % (i + 1), "position": q} for i, q in enumerate(pts)]}
def lamp(n, p): return {"name": n, "template": "Prop_StreetLamp", "position": p}
def env(palette, **kw):
    c = {"type": "Environment", "palette": palette}; c.update(kw); return c
def start(n, p, y): return {"name": "StartPoint%d" % n, "position": p, "rotation": rot(y)}
def introcam(n, p, look):
    return [{"name": "IntroCamera%d" % n, "position": p, "active": False,
             "components": [{"type": "VirtualCamera", "lookAt": look, "priority": 30, "fieldOfView": 50}]},
            {"name": "Intro%d" % n, "components": [{"type": "TimelineDirector", "duration": 3.5,
             "activations": [{"target": "IntroCamera%d" % n, "start": 0, "end": 3.5}]}]}]
def level(n, children, environment):
    return {"name": "Level%d" % n, "active": False, "tag": "Enemy", "children": children, "components": [environment]}

# Derived enemy templates: a jet that flies above the reach of the guns on the ground (the robot's camera
# looks up 10 degrees at most and the aim takes what is within 30 of its view and 60 units: at 55 up nothing
# in range is), and sees the ground from up there.
JET_HIGH = 55
def derive(src, dst, change):
    t = json.load(open(os.path.join(tdir, src + ".json")))
    change(t["object"])
    open(os.path.join(tdir, dst + ".json"), "w").write(json.dumps(t, indent=1) + "\n")
def comp(o, kind): return next(c for c in o["components"] if c["type"] == kind)
def high_jet(o):
    comp(o, "NavAgent")["baseOffset"] = JET_HIGH
    comp(o, "EnemyShipAttack")["DetectRange"] = 64
    comp(o, "NavAgent")["speed"] = 11
tdir = os.path.join(os.path.dirname(os.path.abspath(path)), "..", "templates")
derive("Enemy_Jet", "Level_JetHigh", high_jet)
# The guard posted behind the cover near a start point: it sees the player arrive, comes round the cover
# before it fires (a gunner fires from where it first has the range, into the cover) and takes a few hits.
def guard_robot(o):
    ai = comp(o, "AIController")
    ai.update({"DetectRange": 26, "AttackDistance": 11, "LostSightDistance": 45, "runSpeed": 4.6})
    comp(o, "Health")["maxHealth"] = 150
derive("Enemy_RobotLight", "Level_Guard", guard_robot)
def guard(n, p, y=180): return {"template": "Level_Guard", "name": n, "position": p, "rotation": rot(y)}
# Its partner, a brawler that sees the player arrive too and comes to punch: it takes some shooting to stop.
def brawler_robot(o):
    comp(o, "MeleeAICharacter").update({"detectRange": 26, "loseRange": 45, "chaseSpeed": 4.6})
    comp(o, "Health")["maxHealth"] = 200
derive("Level_EnemyRobot", "Level_Brawler", brawler_robot)
def brawler(n, p, y=180): return {"template": "Level_Brawler", "name": n, "position": p, "rotation": rot(y)}

levels, table = [], []
# form: what the level asks for ("on foot", "car", "flying form", "every form"); the README's table says why.
def add(n, desc, form, forces, scenery, environment, st, targets, time, cut=None, ins=None, raid=None):
    if raid:
        j, r = raider(n, st, raid)
        forces, scenery = forces + [j], scenery + [r]
    # The enemies wake at the game start (after the opening shot and the typed instruction): until then
    # their group is off, so nothing moves, looks or fires.
    prefix = "Level%d/" % n
    def repath(o):
        for c in o.get("components", []):
            for k, v in list(c.items()):
                if isinstance(v, str) and v.startswith(prefix) and not v.startswith(prefix + "Forces/"):
                    name = v[len(prefix):]
                    if any(f["name"] == name.split("/")[0] for f in forces):
                        c[k] = prefix + "Forces/" + name
                if isinstance(v, list):
                    c[k] = [prefix + "Forces/" + x[len(prefix):] if isinstance(x, str) and x.startswith(prefix)
                            and any(f["name"] == x[len(prefix):].split("/")[0] for f in forces) else x for x in v]
        for ch in o.get("children", []): repath(ch)
    for o in forces: repath(o)
    group = {"name": "Forces", "active": False, "children": forces}
    wake = {"type": "EventHookListener", "hook": "EventGameStart",
            "response": [{"target": prefix + "Forces", "op": "SetActive", "arg": True}]}
    root = level(n, [group] + scenery, environment)
    root["components"].append(wake)
    levels.append(root)
    levels.append(start(n, *st))
    e = {"levelDesc": "%s (form: %s)" % (desc, form), "item": "Level%d" % n, "playerPos": "StartPoint%d" % n,
         "targetRobots": targets[0], "targetCars": targets[1], "targetJets": targets[2]}
    if cut:
        levels.extend(introcam(n, *cut)); e["hasPreCutScene"] = True; e["cutScene"] = "Intro%d:TimelineDirector" % n
    if ins: e["hasIns"] = True; e["instruction"] = ins
    e["timeMinMax"] = time
    table.append(e)
def jet(n, p, rt, y=90, high=True):
    return vehicle("Level_JetHigh" if high else "Enemy_Jet", n, [p[0], JET_HIGH if high else 10, p[2]], rt, y=y, arrive=3)
# A raider: a jet high over the level, out of reach of the guns on the ground, that comes in from `away`
# (a few seconds out of its sight of the start), circles the start point, firing at whoever stays, and
# flies back out; a player who moves on leaves its reach (it counts toward no target of its level).
RAID = 9
def raider(n, st, away):
    (x, _, z), name = st[0], "Level%d/RaidRoute" % n
    out = [x + away[0], 0, z + away[1]]
    return (jet("Raider", out, name, y=0),
            route("RaidRoute", [out] + [[x + dx, 0, z + dz] for dx, dz in ((-RAID, -RAID), (RAID, -RAID), (RAID, RAID), (-RAID, RAID))]))
# A zone the player must cross on the way in: entering it wakes the group named (inactive until then).
def ambush(n, zone, size, group):
    return {"name": "AmbushZone", "position": zone, "components": [
        {"type": "BoxCollider", "size": size, "isTrigger": True, "navigationStatic": False},
        {"type": "TriggerEventHandler", "Enter": [
            {"target": "Level%d/Forces/%s" % (n, group), "op": "SetActive", "arg": True}]}]}
def group(name, children): return {"name": name, "active": False, "children": children}

# 1 city square, day: three brawlers on the main street; the lesson, nothing hides them
add(1, "Opening: three robots on the main street", "on foot",
    [melee("EnemyRobot1", [-6, 1, 30]), melee("EnemyRobot2", [6, 1, 32]), melee("EnemyRobot3", [0, 1, 42])], [],
    env("Day"), ([0, 1, 0], 0), (3, 0, 0), [150, 170], cut=([0, 16, -16], "Level1/Forces/EnemyRobot2"))
# 2 the north road, dusk: a gunner behind the gatehouse, then the yard at the far end past the mesa, some
# 240 on a road between the cliff and the wall: the countdown is too short on foot
add(2, "North road: the yard at the far end and its patrol car", "car",
    [guard("Guard", [-88, 0, 110], 270),
     light("YardGunner", [113, 0, 82]), melee("YardRobot", [114, 1, 70]),
     vehicle("Enemy_Car", "EnemyCar1", [112, 0, 90], "Level2/CarRoute", y=180)],
    [route("CarRoute", [[112, 0, 100], [113, 0, 66], [116, 0, 66], [116, 0, 100]])],
    env("Dusk"), ([-110, 1, 115], 90), (2, 1, 0), [38, 40], ins="Level2_Ins", raid=(45, 0))
# 3 east harbour, hazy day: gunners behind a stack of containers, a tank on the quay
add(3, "East harbour: gunners and a tank on the quay", "on foot",
    [guard("Guard", [95, 0, -26]), brawler("Brawler", [78, 1, -24]), light("Gunner1", [76, 0, -6]), light("Gunner2", [96, 0, -2]),
     melee("EnemyRobot1", [80, 1, 8]), melee("EnemyRobot2", [92, 1, 10]),
     vehicle("Enemy_Tank", "EnemyTank1", [70, 0, 18], "Level3/TankRoute")],
    [route("TankRoute", [[70, 0, 18], [104, 0, 18]])],
    env("Day", fogColor=[0.62, 0.7, 0.78], skyHorizon=[0.66, 0.74, 0.82], fogStart=30, fogEnd=170),
    ([85, 1, -44], 0), (4, 0, 0), [120, 130], raid=(-45, 0))
# 4 airfield, night: two jets far above the strip, out of reach of the guns on the ground, behind a blast
# wall from the start; they pass over it
add(4, "Airfield at night: jets high over the strip", "flying form",
    [guard("Guard", [-78, 0, -66], 270),
     melee("EnemyRobot1", [-70, 1, -66]), melee("EnemyRobot2", [-60, 1, -76]), melee("EnemyRobot3", [-50, 1, -70]),
     jet("EnemyJet1", [-40, 0, -62], "Level4/JetRoute1"), jet("EnemyJet2", [-40, 0, -78], "Level4/JetRoute2")],
    [route("JetRoute1", [[-40, 0, -62], [-100, 0, -62], [-100, 0, -78], [-40, 0, -78]]),
     route("JetRoute2", [[-40, 0, -78], [-104, 0, -78], [-104, 0, -62], [-40, 0, -62]])] +
    [lamp("Lamp%d" % (i + 1), [-100 + 14 * i, 0, -56]) for i in range(6)],
    env("Night"), ([-100, 1, -70], 90), (3, 0, 2), [130, 140], ins="Level3_Ins")
# 5 the long road, orange dusk: a roadblock with a gunner, then only the car reaches the far end in time
# (east along the south wall, then north along the east wall)
add(5, "The long road: the car is the only way there in time", "car",
    [guard("Guard", [-85, 0, -114], 270), brawler("Brawler", [-86, 1, -114.5], 270),
     melee("EnemyRobot1", [112, 1, -16]), melee("EnemyRobot2", [113, 1, -8]), melee("EnemyRobot3", [108, 1, -2]),
     vehicle("Enemy_Car", "EnemyCar1", [110, 0, -24], "Level5/CarRoute"),
     vehicle("Enemy_Car", "EnemyCar2", [116, 0, 2], "Level5/CarRoute", y=270)],
    [route("CarRoute", [[110, 0, -24], [116, 0, -24], [116, 0, 2], [106, 0, 2]])],
    env("Dusk", fogColor=[0.86, 0.52, 0.3], skyHorizon=[0.95, 0.55, 0.3], fogStart=40, fogEnd=200),
    ([-106, 1, -108], 90), (3, 2, 0), [46, 48], ins="Road_Ins", raid=(45, 0))
# 6 the mesa, clear day: robots on a plateau no road climbs, two jets high behind it circling it
add(6, "The mesa: only the flying form reaches the top", "flying form",
    [guard("Guard", [72, 0, 52], 225), melee("EnemyRobot1", [82, 26, 84]), melee("EnemyRobot2", [94, 26, 86]), melee("EnemyRobot3", [88, 26, 95]),
     jet("EnemyJet1", [112, 0, 118], "Level6/JetRoute", y=270), jet("EnemyJet2", [100, 0, 118], "Level6/JetRoute", y=270)],
    [route("JetRoute", [[112, 0, 112], [112, 0, 62], [62, 0, 62], [62, 0, 112]])],
    env("Day", skyTop=[0.18, 0.42, 0.85], skyHorizon=[0.72, 0.85, 0.98], fogStart=80, fogEnd=260),
    ([58, 1, 40], 45), (3, 0, 2), [150, 160], cut=([46, 34, 30], "Level6/Forces/EnemyRobot2"), ins="Mesa_Ins")
# 7 night city: a barricade before the start, a waking heavy and late reinforcements
add(7, "Night city: a sleeping heavy and late reinforcements", "on foot",
    [guard("Guard", [12, 0, 66]),
     melee("EnemyRobot1", [-30, 1, 84]), melee("EnemyRobot2", [30, 1, 82]), melee("EnemyRobot3", [-4, 1, 97]),
     light("Gunner1", [-38, 0, 70]), light("Gunner2", [38, 0, 72]),
     heavy("HeavyRobot1", [34, 0, 102]),
     {"name": "HeavyEnabler", "position": [34, 0, 102], "components": [
         {"type": "SphereCollider", "isTrigger": True, "navigationStatic": False},
         {"type": "NPC_Enabler", "AI": "Level7/HeavyRobot1", "HideRadius": 45}]},
     light("Reinforcement1", [-20, 0, 100], active=False), light("Reinforcement2", [20, 0, 101], active=False),
     {"name": "Reinforcements", "components": [{"type": "ActiveEnemyAfterTime", "Activetime": 25,
         "Enemy": ["Level7/Reinforcement1", "Level7/Reinforcement2"]}]}],
    [lamp("Lamp%d" % (i + 1), [(-6 if i % 2 == 0 else 6), 0, 50 + 10 * i]) for i in range(6)],
    env("Night"), ([0, 1, 52], 0), (6, 0, 0), [140, 150], raid=(0, -45))
# 8 convoy, dusk: cars on a loop behind the depot, a factory that keeps sending gunners, two more woken
# by the player crossing the yard past the depot
add(8, "Convoy: cars on the loop and a factory of gunners", "on foot",
    [guard("Guard", [-76, 0, 46]), brawler("Brawler", [-94, 1, 48]),
     melee("EnemyRobot1", [-96, 1, 60]), melee("EnemyRobot2", [-76, 1, 66]), melee("EnemyRobot3", [-86, 1, 86]),
     light("Gunner1", [-90, 0, 76]), light("Gunner2", [-78, 0, 80]),
     vehicle("Enemy_Car", "EnemyCar1", [-102, 0, 52], "Level8/CarRoute"),
     vehicle("Enemy_Car", "EnemyCar2", [-70, 0, 96], "Level8/CarRoute", y=270),
     vehicle("Enemy_Tank", "EnemyTank1", [-100, 0, 104], "Level8/TankRoute"),
     {"name": "Factory", "position": [-86, 0, 100], "components": [{"type": "Spawner", "prefabToSpawn": "Enemy_RobotLight",
         "spawnFrequency": 20, "spawnOnStart": False, "moveAmount": 0, "turnAmount": 0}]},
     ambush(8, [-86, 3, 50], [76, 8, 6], "Ambush"),
     group("Ambush", [light("Gunner3", [-96, 0, 70]), light("Gunner4", [-66, 0, 62])])],
    [route("CarRoute", [[-102, 0, 52], [-70, 0, 52], [-70, 0, 96], [-102, 0, 96]]),
     route("TankRoute", [[-100, 0, 104], [-72, 0, 104]])],
    env("Dusk", fogColor=[0.55, 0.42, 0.5], skyHorizon=[0.8, 0.5, 0.55]), ([-86, 1, 30], 0), (5, 2, 0), [140, 150], raid=(0, -45))
# 9 air raid, grey storm: three jets above the storm, gunners and a heavy on the south-east field
add(9, "Air raid: three jets high over the south-east field", "flying form",
    [guard("Guard", [44, 0, -78]),
     light("Gunner1", [50, 0, -62]), light("Gunner2", [70, 0, -80]), light("Gunner3", [90, 0, -64]),
     melee("EnemyRobot1", [60, 1, -72]), heavy("HeavyRobot1", [96, 0, -78]),
     jet("EnemyJet1", [100, 0, -58], "Level9/JetRoute1"), jet("EnemyJet2", [100, 0, -84], "Level9/JetRoute2"),
     jet("EnemyJet3", [104, 0, -70], "Level9/JetRoute1", y=270),
     vehicle("Enemy_Tank", "EnemyTank1", [44, 0, -90], "Level9/TankRoute")],
    [route("JetRoute1", [[100, 0, -58], [30, 0, -58], [30, 0, -84], [100, 0, -84]]),
     route("JetRoute2", [[100, 0, -84], [30, 0, -84], [30, 0, -58], [100, 0, -58]]),
     route("TankRoute", [[44, 0, -90], [96, 0, -90]])],
    env("Day", skyTop=[0.32, 0.36, 0.42], skyHorizon=[0.55, 0.58, 0.62], fogColor=[0.5, 0.53, 0.57],
        sunColor=[0.8, 0.82, 0.85], fogStart=20, fogEnd=140, lightScale=0.7),
    ([26, 1, -70], 90), (5, 0, 3), [130, 140], ins="Storm_Ins")
# 10 final assault, night: every kind on the crossroads, jets high above it, two gunners on the flanks
# woken by the player coming past the barricade
add(10, "Final assault: every kind on the crossroads", "every form",
    [guard("Guard", [10, 0, -10]),
     melee("EnemyRobot1", [-8, 1, 14]), melee("EnemyRobot2", [8, 1, 16]), melee("EnemyRobot3", [0, 1, 30]),
     light("Gunner1", [-30, 0, 30]), light("Gunner2", [30, 0, 32]), light("Gunner3", [0, 0, 70]),
     heavy("HeavyRobot1", [-10, 0, 50]), heavy("HeavyRobot2", [10, 0, 52]),
     light("Reinforcement1", [-30, 0, 50], active=False), light("Reinforcement2", [30, 0, 50], active=False),
     {"name": "Reinforcements", "components": [{"type": "ActiveEnemyAfterTime", "Activetime": 30, "RandomEnemy": True,
         "Enemy": ["Level10/Reinforcement1", "Level10/Reinforcement2"]}]},
     vehicle("Enemy_Car", "EnemyCar1", [-60, 0, 40], "Level10/CarRoute"),
     vehicle("Enemy_Car", "EnemyCar2", [60, 0, 40], "Level10/CarRoute", y=270),
     jet("EnemyJet1", [-10, 0, 106], "Level10/JetRoute"), jet("EnemyJet2", [10, 0, 106], "Level10/JetRoute"),
     vehicle("Enemy_Tank", "EnemyTank1", [-6, 0, 76], "Level10/TankRoute"),
     vehicle("Enemy_Tank", "EnemyTank2", [6, 0, 76], "Level10/TankRoute", y=270),
     ambush(10, [0, 3, -8], [80, 8, 6], "Ambush"),
     group("Ambush", [light("Gunner4", [-24, 0, 8]), light("Gunner5", [24, 0, 8])])],
    [route("CarRoute", [[-60, 0, 40], [60, 0, 40]]),
     route("JetRoute", [[0, 0, 100], [-30, 0, -20], [30, 0, -20], [30, 0, 60], [-30, 0, 60]]),
     route("TankRoute", [[-6, 0, 76], [6, 0, 76]])] +
    [lamp("Lamp%d" % (i + 1), [(-6 if i % 2 == 0 else 6), 0, -20 + 14 * i]) for i in range(8)],
    env("Night"), ([0, 1, -30], 0), (8, 2, 2), [170, 180], cut=([-6, 10, 22], "Level10/Forces/HeavyRobot1"),
    ins="Final_Ins")

# level geometry in the world: the long roads, the mesa, the cover in front of each start point
world = objs[names.index("World")]
world["children"] = [c for c in world["children"] if not re.match(r"^L\d*_", c["name"])]
rock, concrete = [0.5, 0.4, 0.33], [0.46, 0.46, 0.48]
world["children"] += [
    strip("L_RoadSouth", [0, 0.02, -108], [220, 0.04, 8], [0.16, 0.16, 0.18]),
    strip("L_RoadEast", [112, 0.02, -66], [8, 0.04, 92], [0.16, 0.16, 0.18]),
    strip("L_RoadNorth", [-4, 0.02, 114.5], [228, 0.04, 7], [0.16, 0.16, 0.18]),
    # the cliffs that keep the long roads roads: along their inner side, open only at their far end
    box("L_CliffSouth", [-8, 5, -103], [224, 10, 2], rock),
    box("L_CliffEast", [103, 5, -58], [2, 10, 92], rock),
    box("L_CliffNorth", [-27, 5, 108], [186, 10, 2], rock),
    strip("L_Airstrip", [-70, 0.02, -70], [60, 0.04, 12], [0.2, 0.2, 0.22]),
    box("L_Mesa", [88, 12.5, 88], [36, 25, 36], [0.62, 0.46, 0.34]),
    box("L_Container1", [72, 1.5, 2], [6, 3, 2.6], [0.7, 0.25, 0.2]),
    box("L_Container2", [100, 1.5, 6], [6, 3, 2.6], [0.2, 0.4, 0.7]),
    box("L_Container3", [86, 1.5, -12], [2.6, 3, 6], [0.25, 0.6, 0.3]),
    box("L_Warehouse", [-106, 4, 78], [8, 8, 20], [0.5, 0.48, 0.44]),
    # cover between each start point and its targets (level 1 teaches in the open)
    box("L2_Gatehouse", [-98, 5, 111.5], [4, 10, 5], concrete),
    box("L3_ContainerStack", [85, 3, -32], [20, 6, 3], [0.7, 0.45, 0.15]),
    box("L4_BlastWall", [-84, 10, -70], [6, 20, 24], concrete),
    box("L6_Rock", [64, 3, 45], [3, 6, 6], rock),
    box("L5_Roadblock", [-92, 2, -115.5], [2, 4, 9], [0.7, 0.6, 0.2]),
    box("L7_Barricade", [0, 3, 58], [20, 6, 2], concrete),
    box("L8_Depot", [-86, 4, 40], [24, 8, 3], [0.5, 0.48, 0.44]),
    box("L9_Bunker", [36, 7, -70], [3, 14, 30], concrete),
    box("L10_Barricade", [0, 5, -18], [24, 10, 2], concrete),
]
# The world's edge, seen from inside: cliffs on the four bounds (the invisible walls of WorldBounds stand
# just inside them), and land beyond them to the horizon, where the fog takes it.
def land(name, pos, size):
    return {"name": name, "position": pos, "components": [
        {"type": "MeshRenderer", "shape": "Plane", "size": size, "color": [0.3, 0.37, 0.28, 1], "castShadows": False}]}
def cliff(name, pos, size):
    return {"name": name, "position": pos, "tag": "Wall", "components": [
        {"type": "MeshRenderer", "shape": "Box", "size": size, "color": [0.46, 0.38, 0.31, 1], "castShadows": False},
        {"type": "BoxCollider", "size": size, "navigationStatic": False}]}
world["children"] += [
    cliff("L_EdgeNorth", [0, 11, 124], [256, 22, 6]), cliff("L_EdgeSouth", [0, 11, -124], [256, 22, 6]),
    cliff("L_EdgeEast", [124, 11, 0], [6, 22, 244]), cliff("L_EdgeWest", [-124, 11, 0], [6, 22, 244]),
    land("L_LandNorth", [0, -0.02, 420], [1600, 1, 600]), land("L_LandSouth", [0, -0.02, -420], [1600, 1, 600]),
    land("L_LandEast", [420, -0.02, 0], [600, 1, 240]), land("L_LandWest", [-420, -0.02, 0], [600, 1, 240]),
]

# Hurt feedback over the play view: a red edge toward the attacker, and the low-health warning.
def rect(amin, amax, pos, size): return {"type": "UIRect", "anchorMin": amin, "anchorMax": amax,
                                         "anchoredPosition": pos, "sizeDelta": size}
def edge(name, amin, amax):
    return {"name": name, "active": False, "components": [rect(amin, amax, [0, 0], [0, 0]),
            {"type": "UIImage", "color": [0.95, 0.08, 0.05, 0]}]}
warn = [0.95, 0.1, 0.06, 1]
hurt = {"name": "HurtCanvas", "components": [{"type": "Canvas", "sortOrder": 3},
        {"type": "HurtIndicator", "top": "HurtCanvas/EdgeTop:UIImage", "right": "HurtCanvas/EdgeRight:UIImage",
         "bottom": "HurtCanvas/EdgeBottom:UIImage", "left": "HurtCanvas/EdgeLeft:UIImage",
         "lowHealth": "HurtCanvas/LowHealth"}],
    "children": [edge("EdgeTop", [0, 0.9], [1, 1]), edge("EdgeRight", [0.93, 0], [1, 1]),
                 edge("EdgeBottom", [0, 0], [1, 0.1]), edge("EdgeLeft", [0, 0], [0.07, 1]),
                 {"name": "LowHealth", "active": False, "components": [rect([0, 0], [1, 1], [0, 0], [0, 0])],
                  "children": [edge("FrameTop", [0, 0.97], [1, 1]), edge("FrameBottom", [0, 0], [1, 0.03]),
                               edge("FrameLeft", [0, 0], [0.018, 1]), edge("FrameRight", [0.982, 0], [1, 1]),
                               {"name": "Text", "components": [rect([0.5, 0.74], [0.5, 0.74], [0, 0], [420, 48]),
                                {"type": "UIText", "text": "LOW HEALTH", "fontSize": 34, "color": warn}]}]}]}
for c in hurt["children"][4]["children"][:4]: c["active"] = True; c["components"][1]["color"] = [0.95, 0.1, 0.06, 1]
d["objects"] = [o for o in d["objects"] if o["name"] != "HurtCanvas"]
aim = next(i for i, o in enumerate(d["objects"]) if o["name"] == "AimCanvas")
d["objects"].insert(aim, hurt)
objs = d['objects']
names = [o['name'] for o in objs]

# replace old level objects in place
old = re.compile(r"^(Level\d+|StartPoint\d+|IntroCamera\d+|Intro\d+)$")
first = next(i for i, o in enumerate(objs) if old.match(o["name"]))
rest = [o for o in objs if not old.match(o["name"])]
d["objects"] = rest[:first] + levels + rest[first:]
gm = next(o for o in d["objects"] if o["name"] == "GameManager")
gm["components"][0]["levels"] = table
canvases = gm["components"][0].setdefault("playCanvases", [])
if "HurtCanvas:Canvas" not in canvases: canvases.append("HurtCanvas:Canvas")
open(path, "w").write(json.dumps(d, indent=1, ensure_ascii=False) + "\n")
# The shipped walkable mesh is named by the scene's static geometry: a changed layout needs a new one.
print(f"wrote {path}; now run tools/bake-navmesh and commit assets/navmesh")
