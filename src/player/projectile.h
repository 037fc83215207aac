#pragma once
// Every gun fires through ProjectileController::Shoot, which copies a projectile template at the weapon's
// spawn points; Projectile is one flying shot: thrust, lifetime, optional homing, explosion on impact and
// cluster sub-munitions. Damage comes from the ContactDamage kit on the projectile and explosion templates.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"

namespace ms {

struct Contact;
class Engine;
class RigidBody;
struct TemplateData;

// One object a seeker may turn to. Seekers share these records, so however many of them look at a
// candidate, whether it lives and where it is are worked out once a frame.
struct SeekCandidate {
    Ref<SceneObject> object;
    SceneObject* raw = nullptr;  // valid while `object` is alive
    long frame = -1;             // the frame `live` and `position` were read in
    bool live = false;
    Vec3 position{0};

    bool liveIn(long now);
    bool stillLive() const { return object.alive() && !raw->destroyed(); }
};
// The candidates of one search, shared by every seeker that took it (a search that finds the same ones
// again hands out the same group). The live ones' positions are packed into arrays at the first look of
// a frame, so a crowd of seekers reads those instead of the records.
struct SeekGroup {
    std::vector<std::shared_ptr<SeekCandidate>> candidates;
    long packedFrame = -1;
    std::vector<float> xs, ys, zs;     // of the candidates live when packed, in list order
    std::vector<SeekCandidate*> live;  // their records
    std::vector<float> keys;           // scratch of the seeker choosing now
    void pack(long now);
    void drop(size_t i);
};
using SeekList = std::shared_ptr<SeekGroup>;

enum class ProjectileType : std::int32_t { Standard = 0, Seeker = 1, ClusterBomb = 2 };

class Projectile : public Component {
public:
    ProjectileType projectileType = ProjectileType::Standard;
    float damage = 100;         // the shot's damage figure, scaled by MultiplyDamage
    float speed = 10;           // constant speed, used only when initialForce is 0
    float initialForce = 1000;  // forward force applied once at start
    float lifetime = 30;
    float seekRate = 1;
    std::string seekTag = "Enemy";
    std::string explosion;      // template name; "" = none
    float targetListUpdateRate = 1;
    std::string clusterBomb;    // template name; "" = none
    std::int32_t clusterBombNum = 6;
    bool FollowSpecific = false;
    Ref<SceneObject> SpecifitTarget;

    void UpdateEnemyList();
    // Explosion copy at `position` (attached to `parent` when given), cluster sub-munitions, then the
    // projectile itself goes. Runs once.
    void Explode(const Vec3& position, Transform* parent);
    void MultiplyDamage(float amount) { damage *= amount; }
    void MultiplyInitialForce(float amount) { initialForce *= amount; }

    bool exploded() const { return exploded_; }

    // Writes the flight settings of the template's root Projectile into the template itself, so every
    // later copy carries them until the next call. False when the template has no Projectile.
    static bool configureTemplate(TemplateData& tpl, ProjectileType type, bool followSpecific);
    static bool configureTemplate(TemplateData& tpl, ProjectileType type, bool followSpecific, SceneObject* target);
    // A copy made from `tpl` takes the specific target last written into the template (a live object
    // cannot sit in template data, so the template's target is kept here).
    static void applyTemplateTarget(const TemplateData& tpl, SceneObject& copy);
    static void resetStatics();
    // The live objects tagged `tag`, as found at most once a frame (new objects are always seen).
    static SeekList taggedThisFrame(Engine& engine, const std::string& tag);

    void onStart() override;
    void onFrame() override;
    void onCollision(const Contact& contact) override;

private:
    void seek(float dt);
    // The position of the candidate most straight ahead, taken afresh every frame; false when none is
    // ahead at all.
    bool choose(const Vec3& pos, const Vec3& fwd, Vec3* aim) const;
    float lifeTimer_ = 0;
    float targetListUpdateTimer_ = 0;
    SeekList enemyList_;
    RigidBody* body_ = nullptr;  // cached at start; the body lives as long as the projectile
    bool exploded_ = false;
};

// The weapons of one shooter. "Player" shots aim and home on the aim-assist target; "Enemy" shots turn
// toward the object tagged "Player" and hurt it; any other tag fires straight without aiming.
class ProjectileController : public Component {
public:
    struct MyProjectile {
        std::string prefab;  // template name
        std::vector<Ref<SceneObject>> spawnPoints;
        std::string sfx;     // sound name (played by whoever fires, not here)
    };
    std::vector<MyProjectile> projectiles;
    std::string ShooterTag;

    // One shot of weapon `index`: a copy of its template at each spawn point. Returns the copies made
    // (empty for a bad index, a missing template or an enemy shot without a player).
    std::vector<SceneObject*> Shoot(int index);
    // Scene-data form (animation events, buttons).
    void ShootWeapon(int index) { Shoot(index); }
};

}  // namespace ms
