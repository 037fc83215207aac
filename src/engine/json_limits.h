#pragma once
// Nesting bound for JSON read from files: a parse, a merge or a build that recurses once per level would
// run out of stack on a file nested a million deep, so such text is refused before it is parsed.
#include <cstddef>
#include <string_view>

namespace ms {

// Arrays and objects inside one another in scene, template and settings files. Real files stay far below.
inline constexpr int kMaxJsonNesting = 256;

// Scene, template and resource files: the largest is some hundred kilobytes.
inline constexpr std::size_t kMaxDataFileBytes = 16u << 20;

// The deepest nesting of arrays and objects in `text`, counted without parsing (brackets inside strings do
// not count); stops counting once past `limit` and returns limit + 1 then.
inline int jsonNesting(std::string_view text, int limit = kMaxJsonNesting) {
    int depth = 0, deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
            if (deepest > limit) return limit + 1;
        } else if (c == ']' || c == '}') {
            if (depth > 0) --depth;
        }
    }
    return deepest;
}

}  // namespace ms
