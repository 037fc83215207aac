#pragma once
// Scenes, templates and resources, all JSON under assets/.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/math.h"
#include "engine/ref.h"

namespace ms {

class Engine;
class SceneObject;

class Scene {
public:
    Scene(std::string name, int buildIndex, bool persistent = false)
        : name_(std::move(name)), buildIndex_(buildIndex), persistent_(persistent) {}
    const std::string& name() const { return name_; }
    int buildIndex() const { return buildIndex_; }
    bool persistent() const { return persistent_; }
    std::vector<SceneObject*> rootObjects() const;
    // Every live object, in creation order.
    std::vector<SceneObject*> objects() const;
    SceneObject* find(std::string_view path) const;  // "Root/Child"

private:
    friend class Engine;
    friend class SceneManager;
    friend class SceneObject;
    std::string name_;
    int buildIndex_;
    bool persistent_;
    std::vector<std::shared_ptr<SceneObject>> objects_;
    bool inOrder_ = true;  // objects_ is in creation order (objects moved in from another scene may break it)
};

// A template ("prefab"): one object description, copied at a position and rotation.
struct TemplateData : Object {
    std::string name;
    std::string file;
    nlohmann::json root;
};
using TemplateRef = Ref<TemplateData>;

// An asynchronous scene load. Progress climbs to 0.9 while loading and holds there until activation is
// allowed; the switch happens at the end of that frame.
struct SceneLoad {
    std::string scene;
    float progress = 0;
    bool allowSceneActivation = true;
    bool isDone = false;
    bool failed = false;
};

class SceneManager {
public:
    explicit SceneManager(Engine& e);

    // Requests; carried out at the end of the frame. Several in one frame: the last wins.
    void load(const std::string& name);
    void load(int buildIndex);
    std::shared_ptr<SceneLoad> loadAsync(const std::string& name);
    std::shared_ptr<SceneLoad> loadAsync(int buildIndex);
    // Immediately (start-up and tests). Throws LoadError on bad data.
    void loadNow(const std::string& name);
    // From data in memory (tests, tools); `file` names it in error messages.
    void loadNow(const std::string& name, const nlohmann::json& desc, const std::string& file = "<memory>");

    Scene* active() const { return active_.get(); }
    std::string activeName() const;
    int activeIndex() const;
    Scene& persistent() { return *persistent_; }
    const std::vector<std::string>& buildOrder() const { return buildOrder_; }
    int buildIndexOf(const std::string& name) const;
    bool pending() const { return pending_ != nullptr; }

    int addLoadedListener(std::function<void(Scene&)> fn);
    int addUnloadedListener(std::function<void(Scene&)> fn);
    void removeListener(int id);

    // Frame loop: advance async loads (each frame) and carry out a due switch (end of frame).
    void update();
    void endOfFrame();

private:
    struct Request {
        std::string name;
        std::shared_ptr<SceneLoad> op;  // null: plain load
        int framesLoading = 0;
    };
    void activate(const std::string& name);
    void activate(const std::string& name, const nlohmann::json& desc, const std::string& file);
    Engine& engine_;
    std::vector<std::string> buildOrder_;
    std::unique_ptr<Scene> active_;
    std::unique_ptr<Scene> persistent_;
    std::unique_ptr<Request> pending_;
    std::map<int, std::function<void(Scene&)>> loaded_, unloaded_;
    int nextId_ = 1;
};

// Loads and caches templates and resources by name.
class Assets {
public:
    explicit Assets(Engine& e, std::string root);
    const std::string& root() const { return root_; }
    // Template from assets/templates/NAME.json (or a resource template); null when missing (logged).
    TemplateData* templateNamed(const std::string& name);
    // A template made in memory (tests, tools); replaces one of the same name.
    TemplateData* defineTemplate(const std::string& name, nlohmann::json object);
    // Resource from assets/resources/NAME.json: an asset record ({"asset": TYPE, "fields": {...}}) —
    // one shared instance per name — or a template ({"object": {...}}).
    Object* resource(const std::string& name);
    template <class T>
    T* resource(const std::string& name) {
        return dynamic_cast<T*>(resource(name));
    }
    TemplateData* resourceTemplate(const std::string& name);
    nlohmann::json readJson(const std::string& relativePath) const;  // throws LoadError
    bool exists(const std::string& relativePath) const;

private:
    Engine& engine_;
    std::string root_;
    std::map<std::string, std::shared_ptr<TemplateData>> templates_;
    std::map<std::string, std::shared_ptr<Object>> resources_;
};

}  // namespace ms
