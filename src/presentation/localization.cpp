/*
 * Looks terms up in a JSON table for the current language and writes the result into text
 * components. The first lookup for a pair of assets folder and language reads and parses the file,
 * and later ones use the cached table. Changing the language only changes which table the next
 * lookup selects, so a text already shown keeps its words until its Localize is enabled again or
 * given a term.
 */
#include "presentation/localization.h"

#include <map>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/json_limits.h"
#include "engine/log.h"
#include "io/files.h"
#include "presentation/ui.h"

namespace ms {

namespace {
std::string g_language = "en";
// Terms per "<assets dir>|<language>"; a file that cannot be read leaves an empty table (logged once).
std::map<std::string, std::map<std::string, std::string>> g_tables;

struct LocalizationReset {
    LocalizationReset() {
        Engine::addStaticReset([] {
            g_language = "en";
            g_tables.clear();
        });
    }
} g_localizationReset;

const std::map<std::string, std::string>& table() {
    const std::string root = Engine::exists() ? Engine::current().config().assetsDir : std::string(MS_ASSETS_DIR);
    const std::string key = root + "|" + g_language;
    if (auto it = g_tables.find(key); it != g_tables.end()) return it->second;
    // The entry is created before the read, so a missing or broken file is not tried again until
    // the tables are cleared. A map never moves its elements, so the returned reference survives
    // later insertions.
    auto& terms = g_tables[key];
    const std::string rel = "localization/" + g_language + ".json";
    std::string why;
    const auto text = readText(root + "/" + rel, kMaxDataFileBytes, &why);
    if (!text) {
        log::error(rel + ": " + (pathPresent(root + "/" + rel) ? why : std::string("missing")));
        return terms;
    }
    try {
        const auto j = nlohmann::json::parse(*text);
        if (!j.is_object()) throw std::runtime_error("expected an object of terms");
        for (auto& [term, text] : j.items())
            if (text.is_string()) terms[term] = text.get<std::string>();
    } catch (const std::exception& e) {
        log::error(rel + ": " + e.what());
    }
    return terms;
}
}  // namespace

std::string translate(const std::string& term) {
    const auto& t = table();
    auto it = t.find(term);
    return it == t.end() ? term : it->second;
}

void setLanguage(const std::string& language) { g_language = language.empty() ? std::string("en") : language; }

void Localize::setTerm(const std::string& t) {
    term = t;
    if (auto* text = getComponent<UIText>()) text->text = translate(term);
}

void Localize::onEnable() {
    if (!term.empty()) setTerm(term);
}

}  // namespace ms
