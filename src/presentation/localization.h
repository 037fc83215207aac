#pragma once
// Localised texts: terms looked up in assets/localization/<language>.json ({"term": "text"}).
#include <string>

#include "engine/object.h"

namespace ms {

std::string translate(const std::string& term);  // the term itself when unknown
void setLanguage(const std::string& language);   // default "en"; a language without a file translates nothing

// Keeps the UIText of its object showing the translation of `term`.
class Localize : public Component {
public:
    std::string term;
    void setTerm(const std::string& t);  // writes the translation into the UIText now
    void onEnable() override;
};

}  // namespace ms
