/*
 * Collects the engine's state into one JSON document and writes it to a file. writeDump calls
 * dumpState, which nests scenes, objects and components as they are in the engine, with objectJson
 * calling itself for the children. The UI is listed a second time as a flat list keyed by path, so
 * a reader need not search the tree. The store and the sound counts follow as plain maps.
 */
#include "shell/session/dump.h"

#include <map>

#include "presentation/audio.h"
#include "engine/engine.h"
#include "io/files.h"
#include "io/store.h"
#include "presentation/ui.h"

namespace ms::shell {

namespace {
using Json = nlohmann::json;

Json vec(const Vec3& v) { return Json::array({v.x, v.y, v.z}); }

Json componentJson(const Registry& reg, const Component& c) {
    Json j;
    const TypeInfo* t = reg.find(std::type_index(typeid(c)));
    // The registered name comes first, then the name the component itself gives, then a fixed
    // marker, so the type is filled in either way. Without a registry entry there is no field
    // list, and "fields" is left out.
    j["type"] = t ? t->name : (c.typeName().empty() ? std::string("(unregistered)") : c.typeName());
    j["enabled"] = c.enabled();
    if (t) j["fields"] = reg.writeFields(*t, t->cast(const_cast<Component*>(&c)));
    return j;
}

Json objectJson(const Registry& reg, const SceneObject& o) {
    Json j;
    j["name"] = o.name();
    j["path"] = o.path();
    j["tag"] = o.tag();
    j["activeSelf"] = o.activeSelf();
    j["activeInHierarchy"] = o.activeInHierarchy();
    j["position"] = vec(o.transform().position());
    j["localPosition"] = vec(o.transform().localPosition());
    j["localEulerAngles"] = vec(o.transform().localEulerAngles());
    j["localScale"] = vec(o.transform().localScale());
    Json comps = Json::array();
    // Destroyed components can still be in the list and are skipped, as are destroyed children
    // below, together with everything under them.
    for (auto& c : o.components())
        if (!c->destroyed()) comps.push_back(componentJson(reg, *c));
    j["components"] = std::move(comps);
    Json children = Json::array();
    for (auto* child : o.children())
        if (!child->destroyed()) children.push_back(objectJson(reg, *child));
    j["children"] = std::move(children);
    return j;
}

Json sceneJson(const Registry& reg, const Scene& s) {
    Json j;
    j["name"] = s.name();
    j["buildIndex"] = s.buildIndex();
    j["persistent"] = s.persistent();
    Json roots = Json::array();
    for (auto* r : s.rootObjects()) roots.push_back(objectJson(reg, *r));
    j["objects"] = std::move(roots);
    return j;
}

// One entry per UI object (inactive ones too, marked), in scene order: what a player would read and press.
Json uiJson(Engine& e) {
    Json out = Json::array();
    auto add = [&](Scene* s) {
        if (!s) return;
        for (auto* o : s->objects()) {
            auto* text = o->getComponent<UIText>();
            auto* image = o->getComponent<UIImage>();
            auto* button = o->getComponent<UIButton>();
            auto* slider = o->getComponent<UISlider>();
            // One object may carry several of these components; it still gets a single entry, with
            // the keys of those it has.
            if (!text && !image && !button && !slider) continue;
            Json j;
            j["path"] = o->path();
            j["shown"] = o->activeInHierarchy();
            if (text) j["text"] = text->text;
            if (image) {
                j["fillAmount"] = image->fillAmount;
                j["filled"] = image->filled;
                if (!image->sprite.empty()) j["sprite"] = image->sprite;
            }
            // True only if both the button's own flag and the component are on; whether the object
            // is active is told by "shown".
            if (button) j["interactable"] = button->interactable && button->enabled();
            if (slider) j["value"] = slider->value;
            out.push_back(std::move(j));
        }
    };
    // There may be no active scene, so add takes a pointer and skips null; the persistent scene
    // comes as a reference.
    add(e.scenes().active());
    add(&e.scenes().persistent());
    return out;
}

Json storeJson() {
    // Starts as an object so that an empty store is written as {} and not as null.
    Json j = Json::object();
    // The values are variants; the generic lambda hands each one over in its own type, so a number
    // stays a number in the JSON.
    for (auto& entry : store().entries())
        std::visit([&](const auto& v) { j[entry.key] = v; }, entry.value);
    return j;
}

}  // namespace

nlohmann::json dumpState(Engine& e) {
    Json j;
    const Time& t = e.time();
    j["frame"] = t.frameCount;
    j["time"] = t.time;
    j["unscaledTime"] = t.unscaledTime;
    j["timeScale"] = t.timeScale;
    j["activeScene"] = e.scenes().activeName();
    j["activeBuildIndex"] = e.scenes().activeIndex();
    j["buildOrder"] = e.scenes().buildOrder();
    Json scenes = Json::array();
    if (auto* s = e.scenes().active()) scenes.push_back(sceneJson(e.registry(), *s));
    scenes.push_back(sceneJson(e.registry(), e.scenes().persistent()));
    j["scenes"] = std::move(scenes);
    j["ui"] = uiJson(e);
    j["store"] = storeJson();
    Json sounds = Json::object();
    // Without an audio service "soundsPlayed" stays an empty object, and the key is still there.
    if (auto* audio = e.findService<AudioOutput>()) {
        for (auto& [clip, n] : audio->playCounts()) sounds[clip] = n;
    }
    j["soundsPlayed"] = std::move(sounds);
    return j;
}

bool writeDump(Engine& e, const std::filesystem::path& file, const nlohmann::json& extra) {
    Json j = dumpState(e);
    // Entries of extra are merged at the top level and replace equal names: an extra "frame" would
    // overwrite the frame count.
    for (auto& [k, v] : extra.items()) j[k] = v;
    return writeFileAtomic(file, j.dump(2) + "\n");
}

}  // namespace ms::shell
