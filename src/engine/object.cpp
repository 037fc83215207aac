/*
 * Implements the scene tree: placement relative to a parent, activation, scene membership and the
 * components on each object. World position, rotation and scale are worked out up the parent chain
 * on request, and the world setters convert back to local values. Changes to the parent, the
 * active flag or the component list go through noteSubtreeChanged, and the engine hears of an
 * activation or deactivation only when the effective state flips. While building_ is set, the data
 * changes but those engine calls are held back. Delayed calls on a component run as routines whose
 * ids are kept for cancelling.
 */
#include "engine/object.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "engine/routine.h"

namespace ms {

// ---- Transform ---------------------------------------------------------------------------------------


Mat4 Transform::localToWorld() const {
    // Applied right to left: scale, then rotation, then translation.
    Mat4 local = glm::translate(Mat4(1), localPosition_) * glm::mat4_cast(localRotation_) *
                 glm::scale(Mat4(1), localScale_);
    if (auto* p = parent()) return p->localToWorld() * local;
    return local;
}

Vec3 Transform::position() const {
    if (auto* p = parent()) return p->transformPoint(localPosition_);
    return localPosition_;
}

Quat Transform::rotation() const {
    if (auto* p = parent()) return glm::normalize(p->rotation() * localRotation_);
    return localRotation_;
}

// A plain per-axis product that ignores rotation, so it is only approximate when a rotated child
// sits under a non-uniformly scaled parent.
Vec3 Transform::lossyScale() const {
    if (auto* p = parent()) return p->lossyScale() * localScale_;
    return localScale_;
}

void Transform::setPosition(const Vec3& p) {
    if (auto* par = parent())
        localPosition_ = par->inverseTransformPoint(p);
    else
        localPosition_ = p;
}

void Transform::setRotation(const Quat& q) {
    // World rotation is parent * local, so local is inverse(parent) * world. Normalizing keeps
    // rounding error from building up over repeated turns.
    if (auto* par = parent())
        localRotation_ = glm::normalize(glm::inverse(par->rotation()) * q);
    else
        localRotation_ = glm::normalize(q);
}

void Transform::translate(const Vec3& d, Space space) {
    setPosition(position() + (space == Space::Self ? rotation() * d : d));
}

void Transform::rotate(const Vec3& euler, Space space) {
    // Multiplying on the right turns about the object's own axes, on the left about the world's.
    const Quat r = eulerToQuat(euler);
    if (space == Space::Self)
        setLocalRotation(localRotation_ * r);
    else
        setRotation(r * rotation());
}

void Transform::rotateAround(const Vec3& axis, float degrees, Space space) {
    if (glm::length(axis) < 1e-9f) return;
    const Quat r = glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
    if (space == Space::Self)
        setLocalRotation(localRotation_ * r);
    else
        setRotation(r * rotation());
}

void Transform::rotateAround(const Vec3& point, const Vec3& axis, float degrees) {
    if (glm::length(axis) < 1e-9f) return;
    const Quat r = glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
    // Orbits the offset from the point, then turns the object by the same amount. With the point
    // at the origin, 90 degrees about +Y takes (0, 0, 1) to (1, 0, 0).
    setPosition(point + r * (position() - point));
    setRotation(r * rotation());
}

void Transform::lookAt(const Vec3& target, const Vec3& up) {
    const Vec3 d = target - position();
    if (glm::length(d) < 1e-9f) return;
    setRotation(lookRotation(d, up));
}

void Transform::setParent(Transform* newParent, bool worldPositionStays) {
    SceneObject* np = newParent ? &newParent->owner_ : nullptr;
    // Setting the same parent again changes nothing, sibling order included.
    if (np == owner_.parent_) return;
    // Walks up from the new parent. Meeting this object there, or as the new parent itself, would
    // close a loop and make every parent walk endless.
    for (SceneObject* a = np; a; a = a->parent_)
        if (a == &owner_) {
            log::error("setParent: a transform cannot become its own descendant");
            return;
        }
    // Taken before relinking, because these values depend on the old parent chain.
    const Vec3 wp = position();
    const Quat wr = rotation();
    const Vec3 ws = lossyScale();
    const bool wasActive = owner_.activeInHierarchy();
    owner_.noteSubtreeChanged();  // for the old parents, and once moved for the new ones
    if (auto* old = owner_.parent_) {
        auto& c = old->children_;
        c.erase(std::remove(c.begin(), c.end(), &owner_), c.end());
    }
    owner_.parent_ = np;
    if (np) np->children_.push_back(&owner_);
    owner_.noteSubtreeChanged();
    if (worldPositionStays) {
        setPosition(wp);
        setRotation(wr);
        const Vec3 ps = np ? np->transform_.lossyScale() : Vec3(1);
        // Divides the parent's scale out per axis: world 2 under parent 4 gives local 0.5. A zero
        // parent axis cannot be divided out, so the world value is kept as the local one.
        localScale_ = Vec3(ps.x ? ws.x / ps.x : ws.x, ps.y ? ws.y / ps.y : ws.y, ps.z ? ws.z / ps.z : ws.z);
    }
    if (owner_.building_) return;
    const bool nowActive = owner_.activeInHierarchy();
    if (wasActive && !nowActive) owner_.engine_.objectDeactivated(owner_);
    if (!wasActive && nowActive) owner_.engine_.objectActivated(owner_);
}

int Transform::childCount() const { return static_cast<int>(owner_.children_.size()); }

Transform* Transform::child(int i) const {
    if (i < 0 || i >= childCount()) return nullptr;
    return &owner_.children_[i]->transform_;
}

Transform* Transform::root() { return &owner_.root()->transform_; }

// Follows names down from this object; empty parts and "." are skipped, so "a//./b" equals "a/b"
// and an empty path gives this transform. Inactive children match too. The first live child of a
// name is taken without backtracking: if two children are called "a" and only the second has "b",
// "a/b" gives null.
Transform* Transform::find(std::string_view path) const {
    const SceneObject* cur = &owner_;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        const SceneObject* next = nullptr;
        for (auto* c : cur->children_)
            if (!c->destroyed_ && c->name_ == part) {
                next = c;
                break;
            }
        if (!next) return nullptr;
        cur = next;
    }
    return const_cast<Transform*>(&cur->transform_);
}

// Counts a transform as a child of itself.
bool Transform::isChildOf(const Transform& other) const {
    for (const SceneObject* o = &owner_; o; o = o->parent_)
        if (o == &other.owner_) return true;
    return false;
}

int Transform::siblingIndex() const {
    if (!owner_.parent_) return 0;
    auto& c = owner_.parent_->children_;
    return static_cast<int>(std::find(c.begin(), c.end(), &owner_) - c.begin());
}

// ---- SceneObject -------------------------------------------------------------------------------------

SceneObject::SceneObject(Engine& engine, Scene* scene, std::string name)
    : engine_(engine), scene_(scene), name_(std::move(name)) {}

SceneObject::~SceneObject() = default;

std::string SceneObject::path() const {
    return parent_ ? parent_->path() + "/" + name_ : name_;
}

SceneObject* SceneObject::root() {
    SceneObject* o = this;
    while (o->parent_) o = o->parent_;
    return o;
}

// One inactive or destroyed object anywhere up the chain makes everything below it inactive.
bool SceneObject::activeInHierarchy() const {
    for (const SceneObject* o = this; o; o = o->parent_)
        if (!o->activeSelf_ || o->destroyed_) return false;
    return true;
}

void SceneObject::setActive(bool active) {
    if (activeSelf_ == active) return;
    noteSubtreeChanged();
    if (building_) {
        activeSelf_ = active;
        return;
    }
    // Compared before and after, since under an inactive parent the flag changes but the effective
    // state stays false and the engine is not called.
    const bool was = activeInHierarchy();
    activeSelf_ = active;
    const bool now = activeInHierarchy();
    if (was && !now) engine_.objectDeactivated(*this);
    if (!was && now) engine_.objectActivated(*this);
}

void SceneObject::setTag(std::string t) {
    if (t == tag_) return;
    // Reported once under the old tag and once under the new, as both groups of objects change.
    engine_.tagChanged(tag_);
    tag_ = std::move(t);
    engine_.tagChanged(tag_);
}

void SceneObject::keepAcrossScenes() {
    SceneObject* r = root();
    Scene& persistent = engine_.scenes().persistent();
    if (r->scene_ == &persistent) return;
    engine_.sceneListsChanged();
    Scene* from = r->scene_;
    // The whole tree moves from its root, gathered before any list is edited. Destroyed objects
    // are passed over by visit and stay in their old scene.
    std::vector<SceneObject*> subtree;
    r->visit(true, [&](SceneObject& o) {
        subtree.push_back(&o);
        return true;
    });
    for (auto* o : subtree) {
        if (from) {
            auto& v = from->objects_;
            auto it = std::find_if(v.begin(), v.end(), [o](auto& p) { return p.get() == o; });
            if (it != v.end()) {
                // The flag records that the list is no longer sorted by order_: appending order 5
                // after 9 clears it.
                if (!persistent.objects_.empty() && persistent.objects_.back()->order_ > o->order_)
                    persistent.inOrder_ = false;
                // Copied in before the erase, so the object keeps an owner throughout.
                persistent.objects_.push_back(*it);
                v.erase(it);
            }
        }
        o->scene_ = &persistent;
    }
}

bool SceneObject::keptAcrossScenes() const { return scene_ && scene_->persistent(); }

bool SceneObject::isDead(const Component& c) { return c.destroyed_; }

void SceneObject::attach(std::shared_ptr<Component> c, std::type_index type) {
    // The owner and type must be set before the engine is told, as typeName relies on both.
    c->object_ = this;
    c->type_ = type;
    Component* raw = c.get();
    components_.push_back(std::move(c));
    noteSubtreeChanged();
    if (!building_) engine_.componentAttached(*raw);
}

Component* SceneObject::addComponent(std::shared_ptr<Component> c) {
    Component* raw = c.get();
    // The dynamic type, so a component passed as its base is still recorded as what it really is.
    const std::type_index t = typeid(*raw);
    attach(std::move(c), t);
    return raw;
}

Component* SceneObject::getComponent(std::string_view typeName) const {
    const TypeInfo* t = engine_.registry().find(std::string(typeName));
    for (auto& c : components_) {
        if (c->destroyed_) continue;
        // A registered name matches whatever its cast accepts; an unregistered one needs an equal
        // typeName.
        if (t && t->cast && t->cast(c.get())) return c.get();
        if (!t && c->typeName() == typeName) return c.get();
    }
    return nullptr;
}

// Depth first, parents before children, on an explicit stack so deep trees use no recursion. When
// fn returns false the whole walk ends, not just that branch.
void SceneObject::visit(bool includeInactive, const std::function<bool(SceneObject&)>& fn) {
    if (destroyed_) return;
    if (!includeInactive && !activeInHierarchy()) return;
    std::vector<SceneObject*> stack{this};
    while (!stack.empty()) {
        SceneObject* o = stack.back();
        stack.pop_back();
        // The start's ancestors were checked above and inactive parents are never expanded, so the
        // object's own flag is enough here.
        if (o->destroyed_ || (!includeInactive && !o->activeSelf_)) continue;
        if (!fn(*o)) return;
        // Pushed in reverse so the first child is popped first.
        for (auto it = o->children_.rbegin(); it != o->children_.rend(); ++it) stack.push_back(*it);
    }
}

// ---- Component ---------------------------------------------------------------------------------------

Component::~Component() { log::forgetSpeaker(this); }

const std::string& Component::typeName() const {
    static const std::string empty;
    if (!object_) return empty;
    const TypeInfo* t = object_->engine().registry().find(type_);
    return t ? t->name : empty;
}

void Component::setEnabled(bool e) {
    if (enabled_ == e) return;
    enabled_ = e;
    // A component not yet attached, or on an object being built, only records the flag.
    if (object_ && !object_->building_) object_->engine().componentEnabledChanged(*this);
}

bool Component::isActiveAndEnabled() const {
    return enabled_ && live_ && !destroyed_ && object_ && object_->activeInHierarchy();
}

RoutineHandle Component::startRoutine(Routine r) { return engine().startRoutine(*this, std::move(r)); }
void Component::stopRoutine(RoutineHandle h) { engine().stopRoutine(h); }
void Component::stopAllRoutines() { engine().stopRoutinesOf(*this); }

namespace {
// Parameters are by value because the coroutine outlives the call that starts it; references could
// dangle across the wait.
Routine delayedCall(double seconds, std::function<void()> fn) {
    co_await WaitSeconds{seconds};
    fn();
}
}  // namespace

void Component::invokeLater(std::function<void()> fn, float delaySeconds) {
    RoutineHandle h = startRoutine(delayedCall(delaySeconds, std::move(fn)));
    if (h) invokes_.push_back(h.id);
}

void Component::invoke(std::string_view operation, float delaySeconds) {
    // The operation is checked now, so a wrong name is logged at the call rather than after the
    // delay.
    const TypeInfo* t = engine().registry().find(type_);
    if (!t || !engine().registry().findOperation(*t, std::string(operation))) {
        log::error("invoke: " + typeName() + " has no operation " + std::string(operation));
        return;
    }
    std::string op(operation);
    // The routine holds a Ref and its own copy of the name, then looks the component up again when
    // the delay ends; if it is gone, nothing runs.
    Ref<Component> self(this);
    invokeLater(
        [self, op] {
            if (auto* c = self.get()) c->engine().registry().invoke(*c, op, Value::none());
        },
        delaySeconds);
}

void Component::cancelInvoke() {
    // Ids are not taken off the list when their call runs, so some may belong to finished
    // routines.
    for (auto id : invokes_) engine().stopRoutine(RoutineHandle{id});
    invokes_.clear();
}

Value Value::comp(Component* c) {
    Value x;
    x.kind = Kind::Component;
    x.component = c;
    // The owning object is filled in as well, so the value can also be read as a scene object.
    if (c) x.object = &c->object();
    return x;
}

}  // namespace ms
