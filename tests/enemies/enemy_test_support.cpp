/*
 * Builds small play scenes out of JSON for the enemy tests and gives short ways to look into them.
 * A test describes its enemies with robot() or vehicle() and hands them to start(), which adds a
 * floor, a patrol route and a player body, loads the scene, runs one frame and places the player.
 * The parts refer to one another by object path, such as the enemy's name followed by /Muzzle, so
 * enemies in one scene need different names, and renaming a child means changing its paths. The
 * lookups search the active scene, so one must be loaded first.
 */
#include "enemies/enemy_test_support.h"

#include "enemies/ai_controller.h"
#include "enemies/enemy_ship_attack.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "physics/navigation.h"

namespace ms::test {

using nlohmann::json;

namespace {
json vec(const Vec3& v) { return json::array({v.x, v.y, v.z}); }
// Replaces whole top-level values: {"runSpeed", 0} leaves walkSpeed at 2, but an override of
// Attacks replaces the entire list. Anything that is not an object, such as null, changes nothing.
void merge(json& into, const json& over) {
    if (!over.is_object()) return;
    for (auto& [k, v] : over.items()) into[k] = v;
}
}  // namespace

// The overrides reach only the AIController part; health, agent and animator are the same for
// every robot built here.
json EnemyTest::robot(const std::string& name, const Vec3& pos, const json& overrides) {
    json ai = {{"type", "AIController"}, {"Aggressive", true}, {"moveFreely", false}, {"AttackDistance", 10},
               {"walkSpeed", 2}, {"runSpeed", 4},
               {"Attacks", json::array({{{"prefab", "EnemyBullet"}, {"spawnPoints", json::array({name + "/Muzzle"})},
                                         {"attackDelay", 1.5}}})}};
    merge(ai, overrides);
    // Attack0 raises OnAttack with argument 0 at 0.2 seconds and falls back to Idle after 0.5.
    // Dead names no next state. The Hit trigger is declared, but no transition uses it.
    json animator = {
        {"type", "Animator"},
        {"boolParameters", json::array({"Idle", "Walk", "Follow"})},
        {"triggerParameters", json::array({"Attack0", "Hit", "Dead"})},
        {"states", json::array({{{"name", "Idle"}, {"length", 1}, {"loop", true}},
                                {{"name", "Attack0"}, {"length", 0.5}, {"next", "Idle"},
                                 {"events", json::array({{{"time", 0.2}, {"operation", "OnAttack"}, {"arg", 0}}})}},
                                {{"name", "Dead"}, {"length", 1}}})},
        {"transitions", json::array({{{"from", "Any"}, {"to", "Attack0"}, {"conditions", json::array({{{"parameter", "Attack0"}}})}},
                                     {{"from", "Any"}, {"to", "Dead"}, {"conditions", json::array({{{"parameter", "Dead"}}})}}})}};
    // Health reports to the AIController through the robot's own name: each damage calls HurtEnemy
    // and death calls Kill_Enemy. The Detector child points back to the robot in the same way.
    return {{"name", name},
            {"tag", "Enemy"},
            {"position", vec(pos)},
            {"components",
             json::array({{{"type", "CapsuleCollider"}, {"navigationStatic", false}},
                          {{"type", "NavAgent"}, {"speed", 4}, {"acceleration", 40}, {"angularSpeed", 720}},
                          animator,
                          {{"type", "Health"},
                           {"maxHealth", 30},
                           {"onDamage", json::array({{{"target", name}, {"component", "AIController"}, {"op", "HurtEnemy"}}})},
                           {"onDeath", json::array({{{"target", name}, {"component", "AIController"}, {"op", "Kill_Enemy"}}})}},
                          ai,
                          {{"type", "MinimapMarker"}}})},
            {"children",
             json::array({{{"name", "Detector"},
                           {"components", json::array({{{"type", "SphereCollider"}, {"isTrigger", true}, {"navigationStatic", false}},
                                                       {{"type", "EnemyDetector"}, {"AI", name}}})}},
                          {{"name", "Muzzle"}, {"position", json::array({0, 1.2, 1})}},
                          {{"name", "Body"},
                           {"position", json::array({0, 1, 0})},
                           {"components", json::array({{{"type", "MeshRenderer"}, {"shape", "Capsule"}, {"size", json::array({1, 2, 1})}}})}}})}};
}

// The overrides reach only the EnemyShipAttack part, while baseOffset goes to the NavAgent.
json EnemyTest::vehicle(const std::string& name, const std::string& kind, const Vec3& pos, const json& overrides,
                        float baseOffset) {
    // The muzzle is a child of the turret named as Shooter, so it turns along with it and shots
    // leave where the turret points.
    json esa = {{"type", "EnemyShipAttack"}, {"Vehicle", kind}, {"DetectRange", 30}, {"Shooter", name + "/Turret"},
                {"Attacks", json::array({{{"prefab", "EnemyBullet"}, {"spawnPoints", json::array({name + "/Turret/Muzzle"})},
                                          {"attackDelay", 2}}})}};
    merge(esa, overrides);
    // The patrol needs an object called Route, which start() adds. Only onDeath is wired, so
    // damage short of the 20 health is not reported to EnemyShipAttack. Fx starts inactive and
    // Rotating disabled, so neither shows or turns until something switches it on.
    return {{"name", name},
            {"tag", "Enemy"},
            {"position", vec(pos)},
            {"components",
             json::array({{{"type", "BoxCollider"}, {"size", json::array({2, 1.5, 4})}, {"navigationStatic", false}},
                          {{"type", "RigidBody"}, {"isKinematic", true}, {"useGravity", false}},
                          {{"type", "NavAgent"}, {"speed", 5}, {"baseOffset", baseOffset}},
                          {{"type", "WaypointPatrol"}, {"route", "Route"}},
                          {{"type", "Health"},
                           {"maxHealth", 20},
                           {"onDeath", json::array({{{"target", name}, {"component", "EnemyShipAttack"}, {"op", "KillEnemy"}}})}},
                          esa,
                          {{"type", "ExplodeAndDestroy"}, {"ExplossionEffect", name + "/Fx"}, {"Force", 50}, {"DestroyedMat", "Burnt"}},
                          {{"type", "MinimapMarker"}, {"kind", "Vehicle"}},
                          {{"type", "TargetScript"}}})},
            {"children",
             json::array({{{"name", "Detector"},
                           {"components", json::array({{{"type", "SphereCollider"}, {"isTrigger", true}, {"navigationStatic", false}},
                                                       {{"type", "EnemyDetector"}, {"ESA", name}}})}},
                          {{"name", "Hull"},
                           {"components", json::array({{{"type", "MeshRenderer"}, {"size", json::array({2, 1.5, 4})}},
                                                       {{"type", "Rotating"}, {"enabled", false}}})}},
                          {{"name", "Turret"},
                           {"position", json::array({0, 1, 0})},
                           {"components", json::array({{{"type", "MeshRenderer"}, {"size", json::array({1, 0.5, 1})}}})},
                           {"children", json::array({{{"name", "Muzzle"}, {"position", json::array({0, 0, 2.5})}}})}},
                          {{"name", "Fx"},
                           {"active", false},
                           {"children", json::array({{{"name", "Flame"}, {"components", json::array({{{"type", "MeshRenderer"}}})}}})}}})}};
}

void EnemyTest::start(const json& extra, const Vec3& playerAt) {
    // Three of each kind are the starting counts, so a test that kills one robot expects 2 left,
    // however many enemies it really places.
    json scene = playScene({{.robots = 3, .cars = 3, .jets = 3}});
    // This is a reference into scene, so the objects pushed below end up in the description that
    // is loaded.
    json& objs = scene["objects"];
    // The box is 1 high and centred at -0.5, which puts its top at y 0. It reaches from -100 to
    // 100 along x and z.
    objs.push_back({{"name", "Floor"},
                    {"position", json::array({0, -0.5, 0})},
                    {"components", json::array({{{"type", "BoxCollider"}, {"size", json::array({200, 1, 200})}}})}});
    objs.push_back({{"name", "Route"},
                    {"children", json::array({{{"name", "A"}, {"position", json::array({-60, 0, 60})}},
                                              {{"name", "B"}, {"position", json::array({60, 0, 60})}}})}});
    // The player's entry is rewritten in place: the components and children it had are replaced,
    // not added to. The health of 1000 lets it outlast the hits of a long test.
    for (auto& o : objs)
        if (o["name"] == "Robot") {
            o["layer"] = kPlayerLayer;  // as the play scene's forms: the layer the shipped detectors sense
            o["components"] = json::array({{{"type", "CharacterMover"}}, {{"type", "Health"}, {"maxHealth", 1000}}});
            o["children"] = json::array({{{"name", "Body"},
                                          {"position", json::array({0, 1, 0})},
                                          {"components", json::array({{{"type", "MeshRenderer"}, {"shape", "Capsule"},
                                                                       {"size", json::array({1, 2, 1})}}})}}});
        }
    // extra is expected to be an array of object descriptions; an empty one adds nothing.
    for (auto& e : extra) objs.push_back(e);
    engine().scenes().loadNow("MainScene", scene, "MainScene.json");
    engine().step();
    // The player is moved after the first frame, so the enemies' components are already running
    // when it appears at playerAt.
    placePlayer(playerAt);
}

// A wrong path throws with its name instead of handing back null. A test that expects an object to
// be gone must therefore ask the scene's find() directly, as the robot death test does.
SceneObject& EnemyTest::obj(const std::string& path) const {
    SceneObject* o = engine_->scenes().active()->find(path);
    if (!o) throw std::runtime_error("no object " + path);
    return *o;
}

// The result is dereferenced without a check, so the named object must carry the component; the
// same goes for esa().
AIController& EnemyTest::ai(const std::string& name) const { return *obj(name).getComponent<AIController>(); }
EnemyShipAttack& EnemyTest::esa(const std::string& name) const { return *obj(name).getComponent<EnemyShipAttack>(); }

// The player jumps to the point at once and does not pass through the space between, so a detector
// notices it only where it lands.
void EnemyTest::placePlayer(const Vec3& p) { obj("Robot").transform().setPosition(p); }

int EnemyTest::logCount(const std::string& line) const { return log::count(line); }

// Counts the bullets present in the active scene by name. One that has been destroyed no longer
// counts, so this is not the number of shots fired.
int EnemyTest::bullets() const {
    int n = 0;
    for (auto* o : engine_->scenes().active()->objects()) n += o->name() == "EnemyBullet";
    return n;
}

}  // namespace ms::test
