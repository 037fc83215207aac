#include "player/projectile.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "engine/engine.h"
#include "engine/log.h"
#include "packages/character.h"
#include "physics/physics.h"
#include "player/aim_assist.h"

namespace ms {

namespace {

// The specific target last written into each template (see applyTemplateTarget).
std::map<const TemplateData*, Ref<SceneObject>>& templateTargets() {
    static std::map<const TemplateData*, Ref<SceneObject>> m;
    return m;
}

nlohmann::json* rootProjectileData(TemplateData& tpl) {
    auto it = tpl.root.find("components");
    if (it == tpl.root.end() || !it->is_array()) return nullptr;
    for (auto& c : *it)
        if (c.is_object() && c.value("type", std::string()) == "Projectile") return &c;
    return nullptr;
}

// Normalised linear interpolation along the shorter way, the factor clamped to [0, 1].
Quat nlerp(const Quat& a, Quat b, float t) {
    t = clamp01(t);
    if (glm::dot(a, b) < 0) b = -b;
    return glm::normalize(Quat(a.w + (b.w - a.w) * t, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t,
                               a.z + (b.z - a.z) * t));
}

}  // namespace

// ---- template settings -------------------------------------------------------------------------------

bool Projectile::configureTemplate(TemplateData& tpl, ProjectileType type, bool followSpecific) {
    nlohmann::json* p = rootProjectileData(tpl);
    if (!p) return false;
    (*p)["projectileType"] = static_cast<int>(type);
    (*p)["FollowSpecific"] = followSpecific;
    // A path in data would name the first object of that name; the live target is kept apart.
    p->erase("SpecifitTarget");
    return true;
}

bool Projectile::configureTemplate(TemplateData& tpl, ProjectileType type, bool followSpecific, SceneObject* target) {
    if (!configureTemplate(tpl, type, followSpecific)) return false;
    templateTargets()[&tpl] = target;
    return true;
}

void Projectile::applyTemplateTarget(const TemplateData& tpl, SceneObject& copy) {
    auto it = templateTargets().find(&tpl);
    if (it == templateTargets().end()) return;
    if (auto* p = copy.getComponent<Projectile>()) p->SpecifitTarget = it->second;
}

// Every shot fired in a frame wants the same list, and gathering it means looking at every object: it is
// gathered once a frame per tag, and again when objects were made since. Its records outlive the frame,
// so lists gathered in other frames share them too.
namespace {
struct TaggedCache {
    long frame = -1;
    long long made = -1;
    std::string tag;
    SeekList list;
    std::unordered_map<SceneObject*, std::shared_ptr<SeekCandidate>> records;
};
TaggedCache& taggedCache() {
    static TaggedCache c;
    return c;
}
}  // namespace

bool SeekCandidate::liveIn(long now) {
    if (frame != now) {
        frame = now;
        live = stillLive();
        if (live) position = raw->transform().position();
    }
    return live;
}

void SeekGroup::pack(long now) {
    if (packedFrame == now) return;
    packedFrame = now;
    xs.clear();
    ys.clear();
    zs.clear();
    live.clear();
    for (const auto& c : candidates)
        if (c->liveIn(now)) {
            xs.push_back(c->position.x);
            ys.push_back(c->position.y);
            zs.push_back(c->position.z);
            live.push_back(c.get());
        }
}

void SeekGroup::drop(size_t i) {
    const auto at = static_cast<long>(i);
    xs.erase(xs.begin() + at);
    ys.erase(ys.begin() + at);
    zs.erase(zs.begin() + at);
    live.erase(live.begin() + at);
}

SeekList Projectile::taggedThisFrame(Engine& engine, const std::string& tag) {
    TaggedCache& c = taggedCache();
    const long frame = engine.time().frameCount;
    const long long made = engine.objectsMade();
    if (c.frame != frame || c.made != made || c.tag != tag || !c.list) {
        const std::vector<SceneObject*> objects = engine.findObjectsWithTag(tag);
        // Mostly the same objects as last time: then the same records, and the group stays.
        bool same = c.list && c.tag == tag && c.list->candidates.size() == objects.size();
        for (size_t i = 0; same && i < objects.size(); ++i) {
            const SeekCandidate& r = *c.list->candidates[i];
            same = r.raw == objects[i] && r.object.alive();
        }
        if (!same) {
            std::erase_if(c.records, [](const auto& r) { return !r.second->object.alive(); });
            auto list = std::make_shared<SeekGroup>();
            for (auto* o : objects) {
                std::shared_ptr<SeekCandidate>& r = c.records[o];
                if (!r) r = std::make_shared<SeekCandidate>(SeekCandidate{Ref<SceneObject>(o), o});
                list->candidates.push_back(r);
            }
            c.list = std::move(list);
        }
        c.frame = frame;
        c.made = made;
        c.tag = tag;
    }
    return c.list;
}

void Projectile::resetStatics() {
    templateTargets().clear();
    taggedCache() = {};
}

// ---- flight ------------------------------------------------------------------------------------------

void Projectile::onStart() {
    UpdateEnemyList();
    body_ = getComponent<RigidBody>();
    if (body_) body_->addRelativeForce(Vec3(0, 0, initialForce));
}

void Projectile::UpdateEnemyList() {
    targetListUpdateTimer_ = 0;
    if (FollowSpecific) {
        if (SceneObject* t = SpecifitTarget.get()) {
            enemyList_ = std::make_shared<SeekGroup>();
            enemyList_->candidates.push_back(std::make_shared<SeekCandidate>(SeekCandidate{SpecifitTarget, t}));
            return;
        }
        FollowSpecific = false;
    }
    enemyList_ = taggedThisFrame(engine(), seekTag);
}

void Projectile::onFrame() {
    if (exploded_) return;
    const float dt = engine().time().deltaTime;
    lifeTimer_ += dt;
    if (lifeTimer_ >= lifetime) {
        Explode(transform().position(), nullptr);
        return;
    }
    if (initialForce == 0 && body_) body_->setVelocity(transform().forward() * speed);
    if (projectileType == ProjectileType::Seeker) seek(dt);
}

// The best candidate is taken again every frame, so a shot turns to whichever is most ahead now; the
// shared records keep that cheap for a crowd of seekers (each position is read once a frame).
void Projectile::seek(float dt) {
    targetListUpdateTimer_ += dt;
    if (targetListUpdateTimer_ >= targetListUpdateRate || !enemyList_) UpdateEnemyList();
    const Vec3 pos = transform().position();
    const Vec3 fwd = transform().forward();
    Vec3 aim;
    // With nothing ahead: a point taken from the world origin, as the game always has.
    if (!choose(pos, fwd, &aim)) aim = fwd * 1000.0f;
    if (glm::length(aim - pos) < 1e-6f) return;
    const Quat want = lookRotation(aim - pos);
    transform().setRotation(nlerp(transform().rotation(), want, dt * seekRate));
}

bool Projectile::choose(const Vec3& pos, const Vec3& fwd, Vec3* aim) const {
    SeekGroup& g = *enemyList_;
    g.pack(engine().time().frameCount);
    for (;;) {
        // Compared as d·|d| with d = cos of the angle off the nose: the same order, without a square root.
        // All keys first, in a loop without branches that the compiler runs several candidates at a
        // time; then the best, passing over one on the shot itself.
        const size_t n = g.live.size();
        g.keys.resize(2 * n);
        const float *xs = g.xs.data(), *ys = g.ys.data(), *zs = g.zs.data();
        float *keys = g.keys.data(), *lens = keys + n;
        const float px = pos.x, py = pos.y, pz = pos.z, fx = fwd.x, fy = fwd.y, fz = fwd.z;
        for (size_t i = 0; i < n; ++i) {
            const float tx = xs[i] - px, ty = ys[i] - py, tz = zs[i] - pz;
            const float len2 = tx * tx + ty * ty + tz * tz;
            const float d = tx * fx + ty * fy + tz * fz;
            keys[i] = d * std::abs(d) / len2;
            lens[i] = len2;
        }
        size_t best = n;
        float bestKey = -1;
        for (size_t i = 0; i < n; ++i)
            if (keys[i] > bestKey && !(lens[i] < 1e-12f)) {
                bestKey = keys[i];
                best = i;
            }
        if (best == n) return false;
        SeekCandidate* c = g.live[best];
        // Still live as read this frame, and not destroyed since: the one. Otherwise choose again without it.
        if (c->live && c->stillLive()) {
            *aim = Vec3(g.xs[best], g.ys[best], g.zs[best]);
            return true;
        }
        c->live = false;
        g.drop(best);
    }
}

void Projectile::onCollision(const Contact& contact) {
    if (exploded_) return;
    // The shot's own damage lands first, whatever the order of its components (a health is hurt at most
    // once a step by one damage component, so one that already heard this contact does nothing more).
    for (ContactDamage* d : object().getComponents<ContactDamage>()) d->onCollision(contact);
    Explode(contact.point, contact.object ? &contact.object->transform() : nullptr);
}

void Projectile::Explode(const Vec3& position, Transform* parent) {
    if (exploded_) return;
    exploded_ = true;
    Engine& e = engine();
    if (!explosion.empty()) {
        // Attached to what it hit, so it moves with it — unless that is already going away.
        SceneObject* p = parent && !parent->object().destroyed() ? &parent->object() : nullptr;
        if (SceneObject* fx = e.instantiate(explosion, position, Quat(1, 0, 0, 0)); fx && p)
            fx->transform().setParent(&p->transform(), true);
    }
    if (projectileType == ProjectileType::ClusterBomb && !clusterBomb.empty() && clusterBombNum >= 0) {
        const Vec3 pos = transform().position();
        const Quat rot = transform().rotation();
        for (std::int32_t i = 0; i <= clusterBombNum; ++i) e.instantiate(clusterBomb, pos, rot);
    }
    e.destroy(&object());
}

// ---- shooting ----------------------------------------------------------------------------------------

std::vector<SceneObject*> ProjectileController::Shoot(int index) {
    std::vector<SceneObject*> made;
    if (index < 0 || index >= static_cast<int>(projectiles.size())) return made;
    MyProjectile& w = projectiles[static_cast<size_t>(index)];
    Engine& e = engine();
    TemplateData* tpl = w.prefab.empty() ? nullptr : e.assets().templateNamed(w.prefab);
    if (!tpl) return made;

    if (ShooterTag == "Player") {
        AimAssist* aim = AimAssist::ins.get();
        SceneObject* target = aim ? aim->target.get() : nullptr;
        if (target && target->destroyed()) target = nullptr;
        for (auto& sp : w.spawnPoints) {
            SceneObject* p = sp.get();
            if (!p) continue;
            if (target)
                p->transform().lookAt(target->transform().position());
            else
                p->transform().setLocalRotation(Quat(1, 0, 0, 0));
        }
        if (target)
            Projectile::configureTemplate(*tpl, ProjectileType::Seeker, true, target);
        else
            Projectile::configureTemplate(*tpl, ProjectileType::Standard, false);
    } else if (ShooterTag == "Enemy") {
        SceneObject* player = e.findWithTag("Player");
        if (!player) return made;
        ContactDamage::setTargetTag(*tpl, "Player");
        for (auto& sp : w.spawnPoints)
            if (SceneObject* p = sp.get()) p->transform().lookAt(player->transform().position());
    }

    for (auto& sp : w.spawnPoints) {
        SceneObject* p = sp.get();
        if (!p) continue;
        SceneObject* copy = e.instantiate(tpl, p->transform().position(), p->transform().rotation());
        if (!copy) continue;
        Projectile::applyTemplateTarget(*tpl, *copy);
        made.push_back(copy);
    }
    return made;
}

}  // namespace ms
