#pragma once
// Scene objects, transforms and components.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "engine/math.h"
#include "engine/ref.h"

namespace ms {

class Component;
class Engine;
class Scene;
class SceneObject;
class Collider;
struct Contact;
struct Routine;
struct RoutineHandle {
    unsigned long id = 0;
    explicit operator bool() const { return id != 0; }
};

enum class Space { Self, World };

// Position, rotation and scale relative to the parent; world pose derived on demand.
class Transform {
public:
    explicit Transform(SceneObject& owner) : owner_(owner) {}
    SceneObject& object() const { return owner_; }

    Vec3 localPosition() const { return localPosition_; }
    Quat localRotation() const { return localRotation_; }
    Vec3 localScale() const { return localScale_; }
    void setLocalPosition(const Vec3& p) { localPosition_ = p; }
    void setLocalRotation(const Quat& q) { localRotation_ = glm::normalize(q); }
    void setLocalScale(const Vec3& s) { localScale_ = s; }
    Vec3 localEulerAngles() const { return quatToEuler(localRotation_); }
    void setLocalEulerAngles(const Vec3& e) { localRotation_ = eulerToQuat(e); }

    Vec3 position() const;
    Quat rotation() const;
    Vec3 lossyScale() const;
    void setPosition(const Vec3& p);
    void setRotation(const Quat& q);
    Vec3 eulerAngles() const { return quatToEuler(rotation()); }
    void setEulerAngles(const Vec3& e) { setRotation(eulerToQuat(e)); }
    void setPositionAndRotation(const Vec3& p, const Quat& q) {
        setPosition(p);
        setRotation(q);
    }

    Vec3 forward() const { return rotation() * kForward; }
    Vec3 right() const { return rotation() * kRight; }
    Vec3 up() const { return rotation() * kUp; }
    void setForward(const Vec3& f) { setRotation(lookRotation(f)); }

    Mat4 localToWorld() const;
    Mat4 worldToLocal() const { return glm::inverse(localToWorld()); }
    Vec3 transformPoint(const Vec3& p) const { return Vec3(localToWorld() * Vec4(p, 1)); }
    Vec3 inverseTransformPoint(const Vec3& p) const { return Vec3(worldToLocal() * Vec4(p, 1)); }
    Vec3 transformDirection(const Vec3& d) const { return rotation() * d; }
    Vec3 inverseTransformDirection(const Vec3& d) const { return glm::inverse(rotation()) * d; }

    void translate(const Vec3& delta, Space space = Space::Self);
    void rotate(const Vec3& eulerDegrees, Space space = Space::Self);
    void rotateAround(const Vec3& axis, float degrees, Space space = Space::Self);  // about own origin
    void rotateAround(const Vec3& point, const Vec3& axis, float degrees);           // about a world point
    void lookAt(const Vec3& target, const Vec3& up = kUp);
    void lookAt(const Transform& target, const Vec3& up = kUp) { lookAt(target.position(), up); }

    // Hierarchy.
    Transform* parent() const;
    void setParent(Transform* parent, bool worldPositionStays = true);
    int childCount() const;
    Transform* child(int index) const;
    Transform* root();
    // "A/B/C" below this transform, by names.
    Transform* find(std::string_view path) const;
    bool isChildOf(const Transform& other) const;
    int siblingIndex() const;

private:
    SceneObject& owner_;
    Vec3 localPosition_{0, 0, 0};
    Quat localRotation_{1, 0, 0, 0};
    Vec3 localScale_{1, 1, 1};
};

class SceneObject : public Object {
public:
    SceneObject(Engine& engine, Scene* scene, std::string name);
    ~SceneObject() override;

    Engine& engine() const { return engine_; }
    Scene* scene() const { return scene_; }
    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    const std::string& tag() const { return tag_; }
    void setTag(std::string t);
    bool compareTag(std::string_view t) const { return tag_ == t; }
    int layer() const { return layer_; }
    void setLayer(int l) { layer_ = l; }
    // Path from the scene root, "Root/Child/Grandchild".
    std::string path() const;

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }
    SceneObject* parent() const { return parent_; }
    const std::vector<SceneObject*>& children() const { return children_; }
    SceneObject* root();

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const;
    void setActive(bool active);

    bool destroyed() const { return destroyed_; }
    // Changes whenever what a search of this object and its children for components may find could have
    // changed (components added or destroyed, objects shown, hidden, moved in or out, destroyed), so a
    // search's result can be kept until then. Changes below an object count for it and its parents.
    unsigned long subtreeVersion() const { return subtreeVersion_; }
    void noteSubtreeChanged() {
        for (SceneObject* o = this; o; o = o->parent_) ++o->subtreeVersion_;
    }
    // Survives scene changes (moved to the persistent scene). Root objects only, as children follow their root.
    void keepAcrossScenes();
    bool keptAcrossScenes() const;

    // Components.
    template <class T, class... Args>
    T* addComponent(Args&&... args) {
        auto c = std::make_shared<T>(std::forward<Args>(args)...);
        T* raw = c.get();
        attach(std::move(c), std::type_index(typeid(T)));
        return raw;
    }
    Component* addComponent(std::shared_ptr<Component> c);
    template <class T>
    T* getComponent() const {
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !isDead(*c)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> getComponents() const {
        std::vector<T*> out;
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !isDead(*c)) out.push_back(t);
        return out;
    }
    // Depth first, this object first. Inactive objects are skipped unless includeInactive.
    template <class T>
    T* getComponentInChildren(bool includeInactive = false) {
        T* found = nullptr;
        visit(includeInactive, [&](SceneObject& o) {
            if (!found) found = o.getComponent<T>();
            return found == nullptr;
        });
        return found;
    }
    template <class T>
    std::vector<T*> getComponentsInChildren(bool includeInactive = false) {
        std::vector<T*> out;
        visit(includeInactive, [&](SceneObject& o) {
            for (auto* t : o.getComponents<T>()) out.push_back(t);
            return true;
        });
        return out;
    }
    template <class T>
    T* getComponentInParent() {
        for (SceneObject* o = this; o; o = o->parent_)
            if (auto* t = o->getComponent<T>()) return t;
        return nullptr;
    }
    Component* getComponent(std::string_view typeName) const;
    const std::vector<std::shared_ptr<Component>>& components() const { return components_; }

    // Walks this object and its descendants; fn returns false to stop.
    void visit(bool includeInactive, const std::function<bool(SceneObject&)>& fn);

private:
    friend class Transform;
    friend class Engine;
    friend class Scene;
    friend class SceneManager;
    friend class Component;
    static bool isDead(const Component& c);
    void attach(std::shared_ptr<Component> c, std::type_index type);

    Engine& engine_;
    Scene* scene_;
    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    bool destroyed_ = false;
    bool building_ = false;    // being built from data: no lifecycle yet
    long long order_ = 0;      // creation order
    unsigned long subtreeVersion_ = 0;
    Transform transform_{*this};
    SceneObject* parent_ = nullptr;
    std::vector<SceneObject*> children_;
    std::vector<std::shared_ptr<Component>> components_;
};

// Inline: the physics sync walks every moved collider's parents each step.
inline Transform* Transform::parent() const { return owner_.parent_ ? &owner_.parent_->transform_ : nullptr; }

// Behaviour attached to a scene object. The frame loop calls the hooks below (see loop.h for the order).
class Component : public Object {
public:
    Component() = default;
    ~Component() override;

    SceneObject& object() const { return *object_; }
    Transform& transform() const { return object_->transform(); }
    Engine& engine() const { return object_->engine(); }
    const std::string& name() const { return object_->name(); }
    const std::string& tag() const { return object_->tag(); }
    // The name the registry knows this type by ("" when unregistered).
    const std::string& typeName() const;

    bool enabled() const { return enabled_; }
    void setEnabled(bool e);
    bool isActiveAndEnabled() const;
    bool destroyed() const { return destroyed_ || (object_ && object_->destroyed()); }
    bool started() const { return started_; }
    // False once this component's type has shown that it does nothing on a trigger stay.
    bool hearsTriggerStay() const { return !(idle_ & kIdleTriggerStay); }

    virtual void onCreate() {}
    virtual void onEnable() {}
    virtual void onStart() {}
    // The empty defaults note that they ran, so the frame loop stops calling a type that has no such step.
    virtual void onFrame() { noteIdle(kIdleFrame); }
    virtual void onLateFrame() { noteIdle(kIdleLateFrame); }
    virtual void onPhysicsStep() { noteIdle(kIdlePhysicsStep); }
    virtual void onDisable() {}
    virtual void onDestroy() {}
    virtual void onTriggerEnter(Collider&) {}
    // Noted too: the physics stops telling a type that has no use for stays.
    virtual void onTriggerStay(Collider&) { noteIdle(kIdleTriggerStay); }
    virtual void onTriggerExit(Collider&) {}
    virtual void onCollision(const Contact&) {}

    // Timed routines: the first step runs inside this call; later steps when their wait is over.
    // Refused (logged) when the object is inactive. Routines stop when the object is hidden or destroyed.
    RoutineHandle startRoutine(Routine routine);
    void stopRoutine(RoutineHandle h);
    void stopAllRoutines();
    // Delayed calls: a registered operation of this component by name, or a plain function.
    void invoke(std::string_view operation, float delaySeconds);
    void invokeLater(std::function<void()> fn, float delaySeconds);
    void cancelInvoke();  // every pending delayed call of this component

    template <class T>
    T* getComponent() const {
        return object_->getComponent<T>();
    }
    template <class T>
    T* getComponentInChildren(bool includeInactive = false) const {
        return object_->getComponentInChildren<T>(includeInactive);
    }
    template <class T>
    T* getComponentInParent() const {
        return object_->getComponentInParent<T>();
    }

private:
    friend class SceneObject;
    friend class Engine;
    SceneObject* object_ = nullptr;
    std::type_index type_{typeid(void)};
    bool enabled_ = true;
    bool created_ = false;   // onCreate ran
    bool live_ = false;      // onEnable ran and onDisable has not
    bool started_ = false;
    bool destroyed_ = false;
    static constexpr unsigned char kIdleFrame = 1, kIdleLateFrame = 2, kIdlePhysicsStep = 4;
    static constexpr unsigned char kIdleTriggerStay = 8;
    long long attachOrder_ = 0;  // place in the engine's lists of live components (0: not in them)
    unsigned char idle_ = 0;  // the steps (and kIdleTriggerStay) this component's type leaves empty
    void noteIdle(unsigned char step) { idle_ |= step; }
    std::vector<unsigned long> invokes_;   // routine ids of delayed calls
    std::vector<unsigned long> routines_;  // routine ids started on this component
};

}  // namespace ms
