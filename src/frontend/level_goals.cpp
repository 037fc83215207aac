/*
 * Shows a level button's title and target counts, found by the number in the button's name in a
 * level table inside a scene file. onStart parses the name and asks targetsOf, which reads the
 * table on first use and caches its rows; findTable locates it in the object tree. Without a
 * usable row the title is empty and the counts are zero, which hides the badges.
 */
#include "frontend/level_goals.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/log.h"
#include "presentation/ui.h"

namespace ms {

namespace {

using Json = nlohmann::json;

// Searches depth first, an object's own components before its children, and stops at the first
// match. The result points into the given JSON, which must outlive it.
const Json* findTable(const Json& objects) {
    if (!objects.is_array()) return nullptr;
    for (const Json& o : objects) {
        if (!o.is_object()) continue;
        if (auto comps = o.find("components"); comps != o.end() && comps->is_array())
            for (const Json& c : *comps)
                if (c.is_object() && c.value("type", "") == "GameManager")
                    if (auto t = c.find("levels"); t != c.end() && t->is_array()) return &*t;
        if (auto children = o.find("children"); children != o.end())
            if (const Json* t = findTable(*children)) return t;
    }
    return nullptr;
}

// Missing, non-integer and negative values all become 0: both 2.5 and -3 give 0.
int count(const Json& entry, const char* key) {
    auto it = entry.find(key);
    return it != entry.end() && it->is_number_integer() ? std::max(0, it->get<int>()) : 0;
}

std::string text(const Json& entry, const char* key) {
    auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Keeps the text before the first colon, trimmed of spaces and tabs: " Rush : three cars" gives
// "Rush". Without a colon the whole description is used.
std::string LevelGoals::titleOf(const std::string& description) {
    std::string t = description.substr(0, description.find(':'));
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!t.empty() && blank(t.back())) t.pop_back();
    size_t start = 0;
    while (start < t.size() && blank(t[start])) ++start;
    return t.substr(start);
}

// Numbers start at 1, so level 1 is row 0. An entry that is not an object still takes up an empty
// row, which keeps the later levels on their numbers.
std::optional<LevelGoals::Targets> LevelGoals::targetsOf(Engine& e, const std::string& scene, int number) {
    if (number < 1) return std::nullopt;
    // Ten buttons read one table: it is read once per assets folder and scene (scene files do not change
    // while the game runs).
    static std::map<std::string, std::vector<std::optional<Targets>>> cache;
    const std::string key = e.assets().root() + "\n" + scene;
    auto it = cache.find(key);
    if (it == cache.end()) {
        std::vector<std::optional<Targets>> rows;
        try {
            const Json data = e.assets().readJson("scenes/" + scene + ".json");
            auto objects = data.find("objects");
            if (const Json* table = objects == data.end() ? nullptr : findTable(*objects))
                for (const Json& entry : *table)
                    rows.push_back(entry.is_object() ? std::optional(Targets{count(entry, "targetRobots"),
                                                                             count(entry, "targetCars"),
                                                                             count(entry, "targetJets"),
                                                                             titleOf(text(entry, "levelDesc"))})
                                                     : std::nullopt);
        } catch (const std::exception& ex) {
            log::error("LevelGoals: no level table: " + std::string(ex.what()));
        }
        // A failed read is cached as well, as an empty list, so the error is logged once and not
        // by each button.
        it = cache.emplace(key, std::move(rows)).first;
    }
    if (static_cast<size_t>(number) > it->second.size()) return std::nullopt;
    return it->second[number - 1];
}

void LevelGoals::onStart() {
    // The button's name is its level number (the level manager names its copies "1", "2", ...).
    const std::string& name = object().name();
    int number = 0;
    auto [p, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
    std::optional<Targets> t;
    // The whole name must be a number: "12" is looked up, while "12a" stops early and "Button"
    // does not parse.
    if (ec == std::errc() && p == name.data() + name.size()) t = targetsOf(engine(), tableScene, number);
    const Targets shown = t.value_or(Targets{});
    if (UIText* title = txtTitle.get()) title->text = shown.title;

    struct Badge {
        SceneObject* badge;
        UIText* text;
        int n;
    };
    Badge badges[] = {{robots.get(), txtRobots.get(), shown.robots},
                      {cars.get(), txtCars.get(), shown.cars},
                      {jets.get(), txtJets.get(), shown.jets}};
    // Counted first because the offsets depend on it: with spacing 100, two visible badges sit at
    // -50 and 50, three at -100, 0 and 100.
    int visible = 0;
    for (auto& b : badges) visible += b.badge && b.n > 0;
    int i = 0;
    for (auto& b : badges) {
        if (!b.badge) continue;
        b.badge->setActive(b.n > 0);
        if (b.text) b.text->text = std::to_string(b.n);
        if (b.n <= 0) continue;
        if (auto* r = b.badge->getComponent<UIRect>())
            r->anchoredPosition.x = (static_cast<float>(i) - (visible - 1) * 0.5f) * spacing;
        ++i;
    }
}

}  // namespace ms
