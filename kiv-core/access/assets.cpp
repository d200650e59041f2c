#include "kiv-core/access/assets.h"

#include <algorithm>
#include <string>

namespace kiv_core::access {

namespace {

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return out;
}

bool plain_segment(std::string_view segment) {
    if (segment.empty()) return false;
    std::string lower = lower_ascii(segment);
    // A dot may also be written %2e; "." and ".." in any spelling climb or stay.
    std::string dots;
    for (size_t i = 0; i < lower.size();) {
        if (lower[i] == '.') {
            dots += '.';
            ++i;
        } else if (lower.compare(i, 3, "%2e") == 0) {
            dots += '.';
            i += 3;
        } else {
            dots.clear();
            break;
        }
    }
    if (dots == "." || dots == "..") return false;
    if (segment.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos) return false;
    for (const char* encoded : {"%2f", "%5c", "%00", "%3a"})
        if (lower.find(encoded) != std::string::npos) return false;
    return true;
}

}  // namespace

bool is_inside_assets(std::string_view source) {
    if (source.size() < 7 || lower_ascii(source.substr(0, 6)) != "asset:" || source[6] != '/') return false;
    std::string_view rest = source.substr(7);
    while (true) {
        size_t slash = rest.find('/');
        if (!plain_segment(rest.substr(0, slash))) return false;
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

}  // namespace kiv_core::access
