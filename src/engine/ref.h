#pragma once
// Weak handles. Every reference from one scene object or component to another is a Ref: it reads as
// absent once its target has been torn down, never as a dangling pointer.
#include <memory>
#include <type_traits>

namespace ms {

// Base of everything a Ref can point at (scene objects, components, assets).
class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) { reset(target); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : ptr_(other.weak()) {}

    void reset(T* target = nullptr) {
        if (!target) {
            ptr_.reset();
            return;
        }
        auto shared = target->weak_from_this().lock();
        if (!shared) {
            ptr_.reset();
            return;
        }
        ptr_ = std::shared_ptr<T>(shared, target);
    }
    T* get() const { return ptr_.lock().get(); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return !ptr_.expired(); }
    bool alive() const { return !ptr_.expired(); }
    bool operator==(const Ref& other) const { return get() == other.get(); }
    bool operator==(const T* other) const { return get() == other; }
    Ref& operator=(T* target) {
        reset(target);
        return *this;
    }
    const std::weak_ptr<T>& weak() const { return ptr_; }

private:
    std::weak_ptr<T> ptr_;
};

// Whether two handles name the same target, told from their owners alone: no locking, so it is cheap
// when searching long lists. Two empty handles are not the same target.
template <class T, class U>
bool sameTarget(const std::weak_ptr<T>& a, const std::weak_ptr<U>& b) {
    return !a.expired() && !a.owner_before(b) && !b.owner_before(a);
}

// dynamic_cast through a Ref; absent when the target is gone or of another type.
template <class T, class U>
T* refCast(const Ref<U>& r) {
    return dynamic_cast<T*>(r.get());
}

}  // namespace ms
