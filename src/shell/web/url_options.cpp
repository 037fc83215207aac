/*
 * Translates a browser query string into the flag list the desktop command line parser takes, so
 * both share its checks. Items are cut at '&' and at their first '=', decoded, then matched to
 * known keys. The first item refused ends the work with just an error set. The autoplay level
 * count travels beside the list and is put on the parsed result last.
 */
#include "shell/web/url_options.h"

#include <charconv>
#include <vector>

namespace ms::shell {

std::string decodeQueryPart(std::string_view part) {
    std::string out;
    out.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < part.size()) {
            int v = 0;
            const char* b = part.data() + i + 1;
            auto [p, ec] = std::from_chars(b, b + 2, v, 16);
            // Both digits must be consumed: for "%4g" the parse stops after the 4, so the '%' is
            // kept and "4g" follows as plain text.
            if (ec == std::errc() && p == b + 2) {
                out += static_cast<char>(v);
                i += 2;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}

ParsedArgs optionsFromQuery(std::string_view query, const std::string& scriptPath) {
    if (!query.empty() && query.front() == '?') query.remove_prefix(1);
    std::vector<std::string> args;
    int levels = 0;
    ParsedArgs bad;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (item.empty()) continue;
        const auto eq = item.find('=');
        // Decoding comes after the splitting, so an escaped "%26" or "%3D" inside a value does not
        // act as a separator.
        const std::string key = decodeQueryPart(item.substr(0, eq));
        const bool hasValue = eq != std::string_view::npos;
        const std::string value = hasValue ? decodeQueryPart(item.substr(eq + 1)) : std::string();
        if (key == "autoplay") {
            args.push_back("--autoplay");
            if (!value.empty()) {
                auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), levels);
                // The end pointer check refuses "3x", which would otherwise pass as 3. A bare
                // "autoplay" skips this and leaves the count at 0.
                if (ec != std::errc() || p != value.data() + value.size() || levels < 1) {
                    bad.error = "autoplay expects a number of levels above 0, not '" + value + "'";
                    return bad;
                }
            }
        } else if (key == "scene" || key == "seed" || key == "frames" || key == "seconds") {
            if (value.empty()) {
                bad.error = key + " needs a value";
                return bad;
            }
            args.push_back("--" + key);
            args.push_back(value);
        } else if (key == "input") {
            if (value.empty()) {
                bad.error = "input needs a value";
                return bad;
            }
            args.push_back("--input");
            // The given name is only checked for being there; the script is read from the caller's
            // path.
            args.push_back(scriptPath);
        } else {
            bad.error = "unknown page option '" + key + "'";
            return bad;
        }
    }
    ParsedArgs parsed = parseArgs(args);
    parsed.options.autoplayLevels = levels;
    return parsed;
}

}  // namespace ms::shell
