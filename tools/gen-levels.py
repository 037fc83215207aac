# Writes the campaign into assets/scenes/MainScene.json: the ten level roots (enemies, routes, spawners,
# palette), their start points and opening cameras, the level geometry in World, and the level table.
# Run from the repository root: python3 tools/gen-levels.py assets/scenes/MainScene.json
import json, re, sys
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

levels, table = [], []
def add(n, desc, children, environment, st, targets, time, cut=None, ins=None):
    levels.append(level(n, children, environment))
    levels.append(start(n, *st))
    e = {"levelDesc": desc, "item": "Level%d" % n, "playerPos": "StartPoint%d" % n,
         "targetRobots": targets[0], "targetCars": targets[1], "targetJets": targets[2]}
    if cut:
        levels.extend(introcam(n, *cut)); e["hasPreCutScene"] = True; e["cutScene"] = "Intro%d:TimelineDirector" % n
    if ins: e["hasIns"] = True; e["instruction"] = ins
    e["timeMinMax"] = time
    table.append(e)

# 1 city square, day: three brawlers on the main street
add(1, "Opening: three robots on the main street",
    [melee("EnemyRobot1", [-6, 1, 30]), melee("EnemyRobot2", [6, 1, 32]), melee("EnemyRobot3", [0, 1, 42])],
    env("Day"), ([0, 1, 0], 0), (3, 0, 0), [170, 190], cut=([0, 16, -16], "Level1/EnemyRobot2"))
# 2 west yard, dusk: brawlers and a patrol car
add(2, "West yard: the first patrol car",
    [melee("EnemyRobot1", [-90, 1, -8]), melee("EnemyRobot2", [-72, 1, -4]), melee("EnemyRobot3", [-82, 1, 10]),
     route("CarRoute", [[-95, 0, -18], [-66, 0, -18], [-66, 0, 16], [-95, 0, 16]]),
     vehicle("Enemy_Car", "EnemyCar1", [-95, 0, -18], "Level2/CarRoute")],
    env("Dusk"), ([-80, 1, -42], 0), (3, 1, 0), [170, 190], ins="Level2_Ins")
# 3 east harbour, hazy day: gunners behind containers, a tank on the quay
add(3, "East harbour: gunners and a tank on the quay",
    [light("Gunner1", [76, 0, -6]), light("Gunner2", [96, 0, -2]),
     melee("EnemyRobot1", [80, 1, 8]), melee("EnemyRobot2", [92, 1, 10]),
     route("TankRoute", [[70, 0, 18], [104, 0, 18]]),
     vehicle("Enemy_Tank", "EnemyTank1", [70, 0, 18], "Level3/TankRoute")],
    env("Day", fogColor=[0.62, 0.7, 0.78], skyHorizon=[0.66, 0.74, 0.82], fogStart=30, fogEnd=170),
    ([85, 1, -44], 0), (4, 0, 0), [160, 180])
# 4 airfield, night: jets over the strip
add(4, "Airfield at night: jets over the strip",
    [melee("EnemyRobot1", [-70, 1, -66]), melee("EnemyRobot2", [-60, 1, -76]), melee("EnemyRobot3", [-50, 1, -70]),
     route("JetRoute1", [[-80, 0, -62], [-40, 0, -62], [-40, 0, -82], [-80, 0, -82]]),
     route("JetRoute2", [[-35, 0, -80], [-75, 0, -80], [-75, 0, -60], [-35, 0, -60]]),
     vehicle("Enemy_Jet", "EnemyJet1", [-80, 10, -62], "Level4/JetRoute1", arrive=3),
     vehicle("Enemy_Jet", "EnemyJet2", [-35, 10, -80], "Level4/JetRoute2", arrive=3)] +
    [lamp("Lamp%d" % (i + 1), [-100 + 14 * i, 0, -56]) for i in range(6)],
    env("Night"), ([-100, 1, -70], 90), (3, 0, 2), [170, 190], ins="Level3_Ins")
# 5 the long road, orange dusk: only the car reaches the far end in time (east along the south wall, then
# north along the east wall)
add(5, "The long road: the car is the only way there in time",
    [melee("EnemyRobot1", [112, 1, -16]), melee("EnemyRobot2", [113, 1, -8]), melee("EnemyRobot3", [108, 1, -2]),
     route("CarRoute", [[110, 0, -24], [116, 0, -24], [116, 0, 2], [106, 0, 2]]),
     vehicle("Enemy_Car", "EnemyCar1", [110, 0, -24], "Level5/CarRoute"),
     vehicle("Enemy_Car", "EnemyCar2", [116, 0, 2], "Level5/CarRoute", y=270)],
    env("Dusk", fogColor=[0.86, 0.52, 0.3], skyHorizon=[0.95, 0.55, 0.3], fogStart=40, fogEnd=200),
    ([-106, 1, -108], 90), (3, 2, 0), [46, 48], ins="Road_Ins")
# 6 the mesa, clear day: robots on a plateau no road climbs, a jet circling it
add(6, "The mesa: only the flying form reaches the top",
    [melee("EnemyRobot1", [82, 26, 84]), melee("EnemyRobot2", [94, 26, 86]), melee("EnemyRobot3", [88, 26, 95]),
     route("JetRoute", [[62, 0, 62], [62, 0, 112], [112, 0, 112], [112, 0, 62]]),
     vehicle("Enemy_Jet", "EnemyJet1", [62, 10, 62], "Level6/JetRoute", arrive=3),
     vehicle("Enemy_Jet", "EnemyJet2", [112, 10, 112], "Level6/JetRoute", y=270, arrive=3)],
    env("Day", skyTop=[0.18, 0.42, 0.85], skyHorizon=[0.72, 0.85, 0.98], fogStart=80, fogEnd=260),
    ([58, 1, 40], 45), (3, 0, 2), [170, 190], cut=([46, 34, 30], "Level6/EnemyRobot2"), ins="Mesa_Ins")
# 7 night city: a waking heavy and late reinforcements
add(7, "Night city: a sleeping heavy and late reinforcements",
    [melee("EnemyRobot1", [-30, 1, 84]), melee("EnemyRobot2", [30, 1, 82]), melee("EnemyRobot3", [-4, 1, 97]),
     light("Gunner1", [-38, 0, 70]), light("Gunner2", [38, 0, 72]),
     heavy("HeavyRobot1", [34, 0, 104]),
     {"name": "HeavyEnabler", "position": [34, 0, 104], "components": [
         {"type": "SphereCollider", "isTrigger": True, "navigationStatic": False},
         {"type": "NPC_Enabler", "AI": "Level7/HeavyRobot1", "HideRadius": 45}]},
     light("Reinforcement1", [-20, 0, 104], active=False), light("Reinforcement2", [20, 0, 106], active=False),
     {"name": "Reinforcements", "components": [{"type": "ActiveEnemyAfterTime", "Activetime": 25,
         "Enemy": ["Level7/Reinforcement1", "Level7/Reinforcement2"]}]}] +
    [lamp("Lamp%d" % (i + 1), [(-6 if i % 2 == 0 else 6), 0, 50 + 10 * i]) for i in range(6)],
    env("Night"), ([0, 1, 52], 0), (6, 0, 0), [160, 180])
# 8 convoy, dusk: cars on a loop, a factory that keeps sending gunners
add(8, "Convoy: cars on the loop and a factory of gunners",
    [melee("EnemyRobot1", [-96, 1, 60]), melee("EnemyRobot2", [-76, 1, 66]), melee("EnemyRobot3", [-86, 1, 86]),
     light("Gunner1", [-90, 0, 76]), light("Gunner2", [-78, 0, 80]),
     route("CarRoute", [[-102, 0, 52], [-70, 0, 52], [-70, 0, 96], [-102, 0, 96]]),
     vehicle("Enemy_Car", "EnemyCar1", [-102, 0, 52], "Level8/CarRoute"),
     vehicle("Enemy_Car", "EnemyCar2", [-70, 0, 96], "Level8/CarRoute", y=270),
     route("TankRoute", [[-100, 0, 104], [-72, 0, 104]]),
     vehicle("Enemy_Tank", "EnemyTank1", [-100, 0, 104], "Level8/TankRoute"),
     {"name": "Factory", "position": [-86, 0, 100], "components": [{"type": "Spawner", "prefabToSpawn": "Enemy_RobotLight",
         "spawnFrequency": 20, "spawnOnStart": False, "moveAmount": 0, "turnAmount": 0}]}],
    env("Dusk", fogColor=[0.55, 0.42, 0.5], skyHorizon=[0.8, 0.5, 0.55]), ([-86, 1, 30], 0), (5, 2, 0), [170, 190])
# 9 air raid, grey storm: jets, gunners and a heavy on the south-east field
add(9, "Air raid: three jets over the south-east field",
    [light("Gunner1", [50, 0, -62]), light("Gunner2", [70, 0, -80]), light("Gunner3", [90, 0, -64]),
     melee("EnemyRobot1", [60, 1, -72]), heavy("HeavyRobot1", [96, 0, -78]),
     route("JetRoute1", [[40, 0, -58], [100, 0, -58], [100, 0, -84], [40, 0, -84]]),
     route("JetRoute2", [[100, 0, -84], [40, 0, -84], [40, 0, -58], [100, 0, -58]]),
     vehicle("Enemy_Jet", "EnemyJet1", [40, 10, -58], "Level9/JetRoute1", arrive=3),
     vehicle("Enemy_Jet", "EnemyJet2", [100, 10, -84], "Level9/JetRoute2", arrive=3),
     vehicle("Enemy_Jet", "EnemyJet3", [100, 10, -58], "Level9/JetRoute1", y=270, arrive=3),
     route("TankRoute", [[44, 0, -90], [96, 0, -90]]),
     vehicle("Enemy_Tank", "EnemyTank1", [44, 0, -90], "Level9/TankRoute")],
    env("Day", skyTop=[0.32, 0.36, 0.42], skyHorizon=[0.55, 0.58, 0.62], fogColor=[0.5, 0.53, 0.57],
        sunColor=[0.8, 0.82, 0.85], fogStart=20, fogEnd=140, lightScale=0.7),
    ([26, 1, -70], 90), (5, 0, 3), [160, 175])
# 10 final assault, night: every kind on the crossroads
add(10, "Final assault: every kind on the crossroads",
    [melee("EnemyRobot1", [-8, 1, 14]), melee("EnemyRobot2", [8, 1, 16]), melee("EnemyRobot3", [0, 1, 30]),
     light("Gunner1", [-30, 0, 30]), light("Gunner2", [30, 0, 32]), light("Gunner3", [0, 0, 70]),
     heavy("HeavyRobot1", [-10, 0, 50]), heavy("HeavyRobot2", [10, 0, 52]),
     light("Reinforcement1", [-30, 0, 50], active=False), light("Reinforcement2", [30, 0, 50], active=False),
     {"name": "Reinforcements", "components": [{"type": "ActiveEnemyAfterTime", "Activetime": 30, "RandomEnemy": True,
         "Enemy": ["Level10/Reinforcement1", "Level10/Reinforcement2"]}]},
     route("CarRoute", [[-60, 0, 40], [60, 0, 40]]),
     vehicle("Enemy_Car", "EnemyCar1", [-60, 0, 40], "Level10/CarRoute"),
     vehicle("Enemy_Car", "EnemyCar2", [60, 0, 40], "Level10/CarRoute", y=270),
     route("JetRoute", [[-30, 0, 0], [30, 0, 0], [30, 0, 60], [-30, 0, 60]]),
     vehicle("Enemy_Jet", "EnemyJet1", [-30, 10, 0], "Level10/JetRoute", arrive=3),
     vehicle("Enemy_Jet", "EnemyJet2", [30, 10, 60], "Level10/JetRoute", arrive=3),
     route("TankRoute", [[-6, 0, 76], [6, 0, 76]]),
     vehicle("Enemy_Tank", "EnemyTank1", [-6, 0, 76], "Level10/TankRoute"),
     vehicle("Enemy_Tank", "EnemyTank2", [6, 0, 76], "Level10/TankRoute", y=270)] +
    [lamp("Lamp%d" % (i + 1), [(-6 if i % 2 == 0 else 6), 0, -20 + 14 * i]) for i in range(8)],
    env("Night"), ([0, 1, -30], 0), (8, 2, 2), [190, 210], cut=([-6, 10, 22], "Level10/HeavyRobot1"))

# level geometry in the world: the long road, the mesa, harbour containers, the airfield strip
world = objs[names.index("World")]
world["children"] = [c for c in world["children"] if not c["name"].startswith("L_")]
world["children"] += [
    strip("L_RoadSouth", [0, 0.02, -108], [220, 0.04, 8], [0.16, 0.16, 0.18]),
    strip("L_RoadEast", [112, 0.02, -66], [8, 0.04, 92], [0.16, 0.16, 0.18]),
    # the cliffs that keep the long road a road: along its inner side, open only at its far end
    box("L_CliffSouth", [-8, 5, -103], [224, 10, 2], [0.5, 0.4, 0.33]),
    box("L_CliffEast", [103, 5, -58], [2, 10, 92], [0.5, 0.4, 0.33]),
    strip("L_Airstrip", [-70, 0.02, -70], [60, 0.04, 12], [0.2, 0.2, 0.22]),
    box("L_Mesa", [88, 12.5, 88], [36, 25, 36], [0.62, 0.46, 0.34]),
    box("L_Container1", [72, 1.5, 2], [6, 3, 2.6], [0.7, 0.25, 0.2]),
    box("L_Container2", [100, 1.5, 6], [6, 3, 2.6], [0.2, 0.4, 0.7]),
    box("L_Container3", [86, 1.5, -12], [2.6, 3, 6], [0.25, 0.6, 0.3]),
    box("L_Warehouse", [-106, 4, 78], [8, 8, 20], [0.5, 0.48, 0.44]),
]

# replace old level objects in place
old = re.compile(r"^(Level\d+|StartPoint\d+|IntroCamera\d+|Intro\d+)$")
first = next(i for i, o in enumerate(objs) if old.match(o["name"]))
rest = [o for o in objs if not old.match(o["name"])]
d["objects"] = rest[:first] + levels + rest[first:]
gm = next(o for o in d["objects"] if o["name"] == "GameManager")
gm["components"][0]["levels"] = table
open(path, "w").write(json.dumps(d, indent=1, ensure_ascii=False) + "\n")
