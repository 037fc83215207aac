/*
 * Turns JSON scene data into object trees and switches between scenes. A load request waits in
 * pending_ until endOfFrame hands it to activate, which reads the file, has Engine::build make the
 * whole tree, runs the fixups, and only then tears down the old scene and awakens the new one.
 * Assets reads and caches the JSON that both scenes and template instances are built from. Because
 * the tree is complete before the switch, bad data leaves the running scene in place. Build errors
 * travel as LoadError; endOfFrame logs them, while loadNow lets them reach its caller.
 */
#include "engine/scenes.h"

#include <filesystem>

#include "engine/engine.h"
#include "engine/file_read.h"
#include "engine/json_limits.h"
#include "engine/log.h"

namespace ms {

namespace fs = std::filesystem;

// ---- Scene -------------------------------------------------------------------------------------------

std::vector<SceneObject*> Scene::rootObjects() const {
    std::vector<SceneObject*> out;
    for (auto& o : objects_)
        if (!o->destroyed() && !o->parent()) out.push_back(o.get());
    return out;
}

// The list is a snapshot of raw pointers, so the caller may create or destroy objects while
// walking it, but must not keep it longer than the objects live.
std::vector<SceneObject*> Scene::objects() const {
    std::vector<SceneObject*> out;
    for (auto& o : objects_)
        if (!o->destroyed()) out.push_back(o.get());
    return out;
}

// Several roots may share a name: for "Yard/Gate" each live root called "Yard" is tried until one
// has a "Gate" below it. Leading slashes are dropped, so "/Yard/Gate" finds the same object.
SceneObject* Scene::find(std::string_view path) const {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    const size_t slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    for (auto* r : rootObjects()) {
        if (r->name() != first) continue;
        if (slash == std::string_view::npos) return r;
        if (auto* t = r->transform().find(path.substr(slash + 1))) return &t->object();
    }
    return nullptr;
}

// ---- Assets ------------------------------------------------------------------------------------------

Assets::Assets(Engine& e, std::string root) : engine_(e), root_(std::move(root)) {}

bool Assets::exists(const std::string& rel) const { return fs::exists(fs::path(root_) / rel); }

// Failures to read, too deep nesting and syntax errors all leave here as LoadError with the file's
// name, so callers need only one handler.
nlohmann::json Assets::readJson(const std::string& rel) const {
    const fs::path p = fs::path(root_) / rel;
    std::string why;
    const auto bytes = readRegularFile(p, kMaxDataFileBytes, &why);
    if (!bytes) throw LoadError(rel + ": cannot be read (" + why + ")");
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // Depth is measured on the raw text, so a document that is nested too deep is refused before
    // the parser builds anything from it.
    if (jsonNesting(text) > kMaxJsonNesting)
        throw LoadError(rel + ": nested deeper than " + std::to_string(kMaxJsonNesting) + " levels");
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        throw LoadError(rel + ": not valid JSON: " + e.what());
    }
}

// Looks in the cache first, then under templates/, then under resources/. A templates/ file that
// exists but fails to load gives null without falling back to the resource. Failures are not
// cached, so the next call tries the disk again.
TemplateData* Assets::templateNamed(const std::string& name) {
    if (auto it = templates_.find(name); it != templates_.end()) return it->second.get();
    const std::string rel = "templates/" + name + ".json";
    if (!exists(rel)) {
        if (auto* t = resourceTemplate(name)) return t;
        log::error("template not found: " + name);
        return nullptr;
    }
    try {
        auto t = std::make_shared<TemplateData>();
        t->name = name;
        t->file = rel;
        t->root = readJson(rel);
        // Root may be replaced by its own child because nlohmann's assignment takes its argument
        // by value: the child is copied out before the old root goes away.
        if (t->root.contains("object")) t->root = t->root["object"];
        templates_[name] = t;
        return t.get();
    } catch (const LoadError& e) {
        log::error(e.what());
        return nullptr;
    }
}

// The cache owns the result and the caller only borrows it. Defining the same name again drops the
// cache's hold on the earlier template.
TemplateData* Assets::defineTemplate(const std::string& name, nlohmann::json object) {
    auto t = std::make_shared<TemplateData>();
    t->name = name;
    t->file = "<memory:" + name + ">";
    t->root = object.contains("object") ? object["object"] : std::move(object);
    templates_[name] = t;
    return t.get();
}

TemplateData* Assets::resourceTemplate(const std::string& name) {
    // The prefix keeps resource templates apart from plain names. Without it, a resource loaded
    // first would hide a templates/ file of the same name from templateNamed.
    const std::string key = "resource:" + name;
    if (auto it = templates_.find(key); it != templates_.end()) return it->second.get();
    const std::string rel = "resources/" + name + ".json";
    if (!exists(rel)) return nullptr;
    try {
        auto j = readJson(rel);
        // An asset record is no error here, just not a template, so null is returned without a log
        // entry.
        if (!j.contains("object")) return nullptr;
        auto t = std::make_shared<TemplateData>();
        t->name = name;
        t->file = rel;
        t->root = j["object"];
        templates_[key] = t;
        return t.get();
    } catch (const LoadError& e) {
        log::error(e.what());
        return nullptr;
    }
}

// A missing file gives null silently, while a file that is present but wrong is logged. An asset
// is stored under its name once it is complete, and later calls return that same instance.
Object* Assets::resource(const std::string& name) {
    if (auto it = resources_.find(name); it != resources_.end()) return it->second.get();
    const std::string rel = "resources/" + name + ".json";
    if (!exists(rel)) return nullptr;
    try {
        auto j = readJson(rel);
        // Templates are cached by resourceTemplate under its own key and get no entry in
        // resources_.
        if (j.contains("object")) return resourceTemplate(name);
        if (!j.contains("asset") || !j["asset"].is_string()) throw LoadError(rel + ": field asset: missing");
        const std::string type = j["asset"].get<std::string>();
        const TypeInfo* t = engine_.registry().find(type);
        if (!t || !t->isAsset) throw LoadError(rel + ": field asset: unknown asset type " + type);
        auto obj = t->factory();
        LoadContext ctx{engine_, rel};
        ctx.objectPath = name;
        if (j.contains("fields")) engine_.registry().readFields(*t, t->cast(obj.get()), j["fields"], ctx);
        // Fixups run before the asset enters the cache, so one that throws leaves no half-linked
        // instance for later callers.
        for (auto& f : ctx.fixups) f();
        resources_[name] = obj;
        return obj.get();
    } catch (const LoadError& e) {
        log::error(e.what());
        return nullptr;
    }
}

// ---- building objects from data ----------------------------------------------------------------------

static const char* kObjectKeys[] = {"name", "tag", "layer", "active", "position", "rotation", "scale",
                                    "components", "children", "template", "keep"};

namespace {
// Children and template instances inside one another, counted across templates; the build recurses once
// per level, so scene data from outside must not choose the depth.
constexpr int kMaxObjectNesting = 100;
thread_local int t_buildDepth = 0;
// Objects made by one load (a scene, or one instance made while playing), templates unfolded: a fan-out of
// templates within the nesting limit still multiplies to billions. The largest scene has a few thousand.
constexpr long kMaxObjectsPerLoad = 200000;
thread_local long t_builtObjects = 0;
// Counts a level for as long as buildObject is on the stack. The destructor also runs when a load
// error unwinds, so the depth returns to zero and the next load starts with a fresh object count.
struct BuildDepth {
    BuildDepth() { ++t_buildDepth; }
    ~BuildDepth() { --t_buildDepth; }
    BuildDepth(const BuildDepth&) = delete;
    BuildDepth& operator=(const BuildDepth&) = delete;
};
}  // namespace

// Accepts one description or an array of them. It is called for whole scenes and again by
// buildObject for each template, which is why the counters live outside it.
std::vector<SceneObject*> Engine::build(Scene* scene, const nlohmann::json& desc, LoadContext& ctx,
                                        SceneObject* parent) {
    // At depth zero no buildObject is running, so this is an outermost call. A template inside a
    // scene arrives with a depth of at least 1 and keeps adding to the scene's count.
    if (t_buildDepth == 0) t_builtObjects = 0;  // a load of its own, not a template inside one
    std::vector<SceneObject*> roots;
    if (desc.is_array()) {
        for (auto& d : desc) roots.push_back(buildObject(scene, d, ctx, parent));
    } else {
        roots.push_back(buildObject(scene, desc, ctx, parent));
    }
    return roots;
}

// Builds one object and, by recursion, everything below it. The order matters: the base object or
// template instance comes first, then the overrides from this description, then components, then
// children. Errors go through ctx.fail, which the code relies on not to return; ctx.field and
// ctx.objectPath are kept current so that the message can name the place.
SceneObject* Engine::buildObject(Scene* scene, const nlohmann::json& d, LoadContext& ctx, SceneObject* parent) {
    const BuildDepth depth;
    // Descriptions are counted, not finished objects: one that instances a template of a root with
    // two children adds 1 + 3 = 4, and the template's root sits one level deeper than the
    // description that names it.
    if (++t_builtObjects > kMaxObjectsPerLoad)
        ctx.fail("more than " + std::to_string(kMaxObjectsPerLoad) +
                 " objects in one load (children and templates)");
    if (t_buildDepth > kMaxObjectNesting)
        ctx.fail("objects nested deeper than " + std::to_string(kMaxObjectNesting) +
                 " levels (children and templates)");
    const std::string parentPath = ctx.objectPath;
    if (!d.is_object()) ctx.fail("expected an object description");
    for (auto& [k, v] : d.items()) {
        bool known = false;
        // Any key outside the list fails the load, so a misspelt key is reported instead of being
        // ignored. A new object key must be added to kObjectKeys as well as read below.
        for (auto* key : kObjectKeys) known |= k == key;
        if (!known) {
            ctx.field = k;
            ctx.fail("unknown object key");
        }
    }
    if (d.contains("name") && !d["name"].is_string()) {
        ctx.field = "name";
        ctx.fail("expected a string");
    }
    SceneObject* o = nullptr;
    if (d.contains("template")) {
        // A template instance with overrides; its internal references resolve within itself.
        if (!d["template"].is_string()) {
            ctx.field = "template";
            ctx.fail("expected a template name");
        }
        const std::string tname = d["template"].get<std::string>();
        TemplateData* tpl = assets_->templateNamed(tname);
        if (!tpl) {
            ctx.field = "template";
            ctx.fail("unknown template " + tname);
        }
        // The instance gets a context of its own, so errors name the template's file and paths
        // start afresh at its root.
        LoadContext sub{*this, tpl->file};
        sub.objectPath = "";
        auto roots = build(scene, tpl->root, sub, nullptr);
        o = roots.front();
        // The template's fixups run here, with only this instance as the unit, before it is
        // attached to a parent. Two instances of one template therefore each link to their own
        // parts.
        sub.unitRoots = {o};
        for (auto& f : sub.fixups) f();
        if (parent) o->transform().setParent(&parent->transform(), false);
    } else {
        auto obj = newObject(scene, d.value("name", std::string("Object")));
        o = obj.get();
        o->building_ = true;
        if (parent) o->transform().setParent(&parent->transform(), false);
    }
    o->building_ = true;
    // The name override must come before the path is made, so that errors and later lookups by
    // path use the final name, as in "Yard/Gate".
    if (d.contains("name")) o->setName(d["name"].get<std::string>());
    ctx.objectPath = parentPath.empty() ? o->name() : parentPath + "/" + o->name();
    // Only parentless objects become roots of the unit. The search prevents a second entry for an
    // object that is already listed.
    if (!parent && std::find(ctx.unitRoots.begin(), ctx.unitRoots.end(), o) == ctx.unitRoots.end())
        ctx.unitRoots.push_back(o);
    // Returns false and leaves the output untouched when the key is absent, so a template instance
    // keeps the template's value. The field is set before reading so that a failed read names the
    // key.
    auto readVal = [&](const char* key, auto& out) {
        if (!d.contains(key)) return false;
        ctx.field = key;
        FieldCodec<std::remove_reference_t<decltype(out)>>::read(d[key], out, ctx);
        return true;
    };
    std::string tag;
    if (readVal("tag", tag)) o->setTag(tag);
    int layer = 0;
    if (readVal("layer", layer)) o->setLayer(layer);
    bool active = true;
    if (readVal("active", active)) {
        o->activeSelf_ = active;
        o->noteSubtreeChanged();
    }
    // One variable can serve all three reads because each setter runs only after its own key was
    // read into it.
    Vec3 v;
    if (readVal("position", v)) o->transform().setLocalPosition(v);
    if (readVal("rotation", v)) o->transform().setLocalEulerAngles(v);
    if (readVal("scale", v)) o->transform().setLocalScale(v);
    bool keep = false;
    readVal("keep", keep);

    if (d.contains("components")) {
        ctx.field = "components";
        if (!d["components"].is_array()) ctx.fail("expected an array");
        for (auto& cd : d["components"]) {
            ctx.field = "components";
            if (!cd.is_object() || !cd.contains("type") || !cd["type"].is_string()) ctx.fail("component without a type");
            const std::string type = cd["type"].get<std::string>();
            const TypeInfo* t = registry_.find(type);
            if (!t || !t->isComponent || !t->factory) {
                ctx.field = "type";
                ctx.fail("unknown component type " + type);
            }
            // The static cast is valid only because isComponent was checked just above.
            auto obj = std::static_pointer_cast<Component>(t->factory());
            Component* c = obj.get();
            // The component is attached, and its owner and type set, before its fields are read.
            // On a template instance it is added to the components the template brought; an
            // existing one of the same type is not altered.
            o->components_.push_back(obj);
            o->noteSubtreeChanged();
            c->object_ = o;
            c->type_ = t->type;
            // From here errors name the component's type, so a message about "enabled" shows which
            // component it belongs to.
            ctx.field = type;
            if (cd.contains("enabled")) {
                if (!cd["enabled"].is_boolean()) ctx.fail("enabled: expected true or false");
                c->enabled_ = cd["enabled"].get<bool>();
            }
            // The path is put back after the fields are read, so the next component and the
            // children start from this object's own path.
            const std::string savedPath = ctx.objectPath;
            registry_.readFields(*t, t->cast(c), cd, ctx, {"type", "enabled"});
            ctx.objectPath = savedPath;
        }
    }
    if (d.contains("children")) {
        ctx.field = "children";
        if (!d["children"].is_array()) ctx.fail("expected an array");
        const std::string myPath = ctx.objectPath;
        // Children are added below this object in file order; on a template instance they join the
        // template's children.
        for (auto& cd : d["children"]) {
            buildObject(scene, cd, ctx, o);
            ctx.objectPath = myPath;
        }
    }
    // Restores the caller's path, so that the next sibling is not named as if it lay inside this
    // object.
    ctx.objectPath = parentPath;
    ctx.field.clear();
    // Kept objects are only noted here and moved later, so a scene that fails to build has moved
    // nothing. The flag has no effect on an object built with a parent.
    if (keep && !parent) keepAcrossScenesAfterBuild_.push_back(o);
    return o;
}

// ---- SceneManager ------------------------------------------------------------------------------------

SceneManager::SceneManager(Engine& e) : engine_(e) {
    // Index -1 marks a scene outside the build order; buildIndexOf gives the same value for names
    // that are not listed.
    persistent_ = std::make_unique<Scene>("DontDestroyOnLoad", -1, true);
    // Without build.json the order stays empty. A bad entry ends the reading with a log line, but
    // the names before it remain. The engine's assets must exist before this constructor runs.
    try {
        if (engine_.assets().exists("build.json")) {
            auto j = engine_.assets().readJson("build.json");
            for (auto& s : j.at("scenes")) buildOrder_.push_back(s.get<std::string>());
        }
    } catch (const std::exception& ex) {
        log::error(std::string("build.json: ") + ex.what());
    }
}

std::string SceneManager::activeName() const { return active_ ? active_->name() : std::string(); }
int SceneManager::activeIndex() const { return active_ ? active_->buildIndex() : -1; }

// If a name is listed twice, the first position wins.
int SceneManager::buildIndexOf(const std::string& name) const {
    for (size_t i = 0; i < buildOrder_.size(); ++i)
        if (buildOrder_[i] == name) return static_cast<int>(i);
    return -1;
}

// There is room for one request, so a newer one replaces the older. The replaced asynchronous load
// is marked failed, so that code polling it does not wait forever.
void SceneManager::load(const std::string& name) {
    if (pending_ && pending_->op) pending_->op->failed = true;  // superseded
    pending_ = std::make_unique<Request>(Request{name, nullptr});
}

void SceneManager::load(int index) {
    if (index < 0 || index >= static_cast<int>(buildOrder_.size())) {
        log::error("no scene at build index " + std::to_string(index));
        return;
    }
    load(buildOrder_[index]);
}

// The caller and the request share the returned record: the caller may change allowSceneActivation
// at any time, and endOfFrame writes progress and the result into it.
std::shared_ptr<SceneLoad> SceneManager::loadAsync(const std::string& name) {
    auto op = std::make_shared<SceneLoad>();
    op->scene = name;
    if (pending_ && pending_->op) pending_->op->failed = true;
    pending_ = std::make_unique<Request>(Request{name, op});
    return op;
}

std::shared_ptr<SceneLoad> SceneManager::loadAsync(int index) {
    if (index < 0 || index >= static_cast<int>(buildOrder_.size())) {
        log::error("no scene at build index " + std::to_string(index));
        // A bad index returns a record that has already failed, not null, so the caller can poll
        // it like any other.
        auto op = std::make_shared<SceneLoad>();
        op->failed = true;
        return op;
    }
    return loadAsync(buildOrder_[index]);
}

// Both kinds of listener draw ids from one counter, so an id belongs to a single map and
// removeListener can erase it from both without knowing its kind.
int SceneManager::addLoadedListener(std::function<void(Scene&)> fn) {
    loaded_[nextId_] = std::move(fn);
    return nextId_++;
}
int SceneManager::addUnloadedListener(std::function<void(Scene&)> fn) {
    unloaded_[nextId_] = std::move(fn);
    return nextId_++;
}
void SceneManager::removeListener(int id) {
    loaded_.erase(id);
    unloaded_.erase(id);
}

void SceneManager::update() {}

void SceneManager::endOfFrame() {
    if (!pending_) return;
    if (pending_->op) {
        auto& op = *pending_->op;
        ++pending_->framesLoading;
        // Progress counts frames, not bytes: 0.3, 0.6, then 0.9 on the third call, the earliest at
        // which the switch can happen. The file itself is not read until activate, so bad data
        // shows up only then.
        op.progress = std::min(0.9f, 0.3f * pending_->framesLoading);
        if (op.progress < 0.9f || !op.allowSceneActivation) return;
    }
    // The request is taken out before activating. A listener or a component that asks for another
    // scene during the switch then fills an empty pending_, and that request is handled at a later
    // end of frame.
    auto req = std::move(pending_);
    try {
        activate(req->name);
        if (req->op) {
            req->op->progress = 1;
            req->op->isDone = true;
        }
    } catch (const LoadError& e) {
        log::error(e.what());
        if (req->op) req->op->failed = true;
    }
}

// A waiting request is dropped first; otherwise it would replace this scene at the end of the
// frame.
void SceneManager::loadNow(const std::string& name) {
    pending_.reset();
    activate(name);
}

void SceneManager::loadNow(const std::string& name, const nlohmann::json& desc, const std::string& file) {
    pending_.reset();
    activate(name, desc, file);
}

void SceneManager::activate(const std::string& name) {
    const std::string rel = "scenes/" + name + ".json";
    activate(name, engine_.assets().readJson(rel), rel);
}

// Everything up to the switch works on a scene nobody else sees yet. The old scene stays active
// until the new one has been built and its fixups have run.
void SceneManager::activate(const std::string& name, const nlohmann::json& desc, const std::string& rel) {
    const int index = buildIndexOf(name);
    auto next = std::make_unique<Scene>(name, index);
    LoadContext ctx{engine_, rel};
    ctx.searchActive = false;
    std::vector<SceneObject*> roots;
    try {
        // The name inside the file is optional, but if present it must match the requested one,
        // which catches a scene file copied under a new name.
        if (desc.contains("name") && desc["name"] != name) {
            ctx.field = "name";
            ctx.fail("scene file names another scene");
        }
        if (!desc.contains("objects")) {
            ctx.field = "objects";
            ctx.fail("missing");
        }
        roots = engine_.build(next.get(), desc["objects"], ctx, nullptr);
        // Fixups wait until all objects exist, so a reference may point to an object that comes
        // later in the file.
        for (auto& f : ctx.fixups) f();
    } catch (...) {
        // The noted objects belong to the scene being dropped; left in the list, they would be
        // dangling pointers at the next switch.
        engine_.keepAcrossScenesAfterBuild_.clear();
        // Nothing of the failed scene ever took part: drop it quietly.
        for (auto& o : next->objects_) {
            o->components_.clear();
            o->children_.clear();
        }
        // A value of a kind no reader checked for is bad scene data like any other: a load error that
        // names its place, not an exception that ends the game.
        try {
            // Rethrowing lets the handlers below sort the error by type: JSON type errors become
            // load errors, and everything else passes on unchanged. The context still holds the
            // path and field where building stopped, since buildObject restores them only on a
            // normal return.
            throw;
        } catch (const nlohmann::json::exception& e) {
            ctx.fail(std::string("unexpected value: ") + e.what());
        }
    }
    // The switch: unload the old scene, then bring the new one to life.
    if (active_) {
        Scene& old = *active_;
        engine_.tearDownScene(old);
        // The loop walks a copy of the map, so a listener may add or remove listeners while it
        // runs. Such changes count from the next round; one removed midway is still called this
        // time. The old scene exists until active_ is replaced below.
        for (auto& [id, fn] : std::map(unloaded_)) fn(old);
        for (auto* s : engine_.systems()) s->onSceneUnloaded();
    }
    active_ = std::move(next);
    engine_.sceneListsChanged();
    auto keep = std::move(engine_.keepAcrossScenesAfterBuild_);
    // A moved-from vector has no guaranteed content, so it is cleared to start the next build
    // empty.
    engine_.keepAcrossScenesAfterBuild_.clear();
    // Kept objects move to their lasting place before awaken. They are still in roots, so they are
    // awakened with the rest.
    for (auto* o : keep) o->keepAcrossScenes();
    // By now active_ is the new scene, so code started here sees it as the current one. Loaded
    // listeners follow last and meet objects that are already awake.
    engine_.awaken(roots);
    for (auto& [id, fn] : std::map(loaded_)) fn(*active_);
}

}  // namespace ms
