#pragma once
// When enemies exist and when they are awake: a one-off spawn, a travelling spawner, a timer that wakes
// inactive enemies one by one, and an enabler that runs a robot only while the player is near.
#include <string>
#include <vector>

#include "engine/object.h"

namespace ms {

class AIController;
class SphereCollider;

// Creates one copy of its template at its own place when it is created.
class EnemySpawn : public Component {
public:
    std::string prefabToSpawn;
    void onCreate() override;
};

// Creates a copy every `spawnFrequency` seconds while it moves forward and turns by fixed amounts per frame.
class Spawner : public Component {
public:
    std::string prefabToSpawn;
    float spawnFrequency = 6;
    bool spawnOnStart = false;
    float moveAmount = 5;
    float turnAmount = 5;
    float spawnTimer = 0;

    void Spawn();
    void onStart() override;
    void onFrame() override;
};

// Wakes the inactive enemies of its list, one every `Activetime` seconds, in order or at random.
class ActiveEnemyAfterTime : public Component {
public:
    float Activetime = 0;
    bool RandomEnemy = false;
    std::vector<Ref<SceneObject>> Enemy;
    float c_time = 0;
    bool StopEnemies = false;
    int i = 0;

    void Spawn();
    void RandomSpawn();
    void onFrame() override;
};

// Keeps its robot's behaviour and renderers on only while the player is inside its sphere.
class NPC_Enabler : public Component {
public:
    Ref<AIController> AI;
    Ref<SphereCollider> myCollider;
    float HideRadius = 75;

    // true shows and wakes the robot, false hides it and stops its behaviour.
    void HideNPC(bool hide);

    void onStart() override;
    void onTriggerEnter(Collider& other) override;
    void onTriggerStay(Collider& other) override;
    void onTriggerExit(Collider& other) override;

private:
    bool isPlayer(Collider& other);
};

// A marker with no behaviour of its own.
class Spawn : public Component {};

}  // namespace ms
