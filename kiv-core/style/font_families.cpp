#include "kiv-core/style/font_families.h"

namespace kiv_core::style {

namespace {

bool is_css_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim_css_space(std::string_view s) {
    while (!s.empty() && is_css_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_css_space(s.back())) s.remove_suffix(1);
    return s;
}

FamilyName classify(std::string_view name) {
    using Kind = FamilyName::Kind;
    if (name == "system-ui" || name == "sans-serif" || name == "ui-sans-serif" || name == "-apple-system" ||
        name == "BlinkMacSystemFont")
        return {Kind::System, {}};
    if (name == "serif" || name == "ui-serif") return {Kind::Serif, {}};
    if (name == "monospace" || name == "ui-monospace") return {Kind::Monospace, {}};
    if (name == "ui-rounded") return {Kind::Rounded, {}};
    return {Kind::Named, std::string(name)};
}

}  // namespace

std::vector<FamilyName> font_families(std::string_view list) {
    std::vector<FamilyName> out;
    size_t i = 0;
    while (i <= list.size()) {
        // A quoted name runs to its closing quote, commas included.
        size_t j = i;
        while (j < list.size() && is_css_space(list[j])) ++j;
        if (j < list.size() && (list[j] == '"' || list[j] == '\'')) {
            char quote = list[j];
            size_t close = list.find(quote, j + 1);
            if (close == std::string_view::npos) close = list.size();
            std::string_view name = list.substr(j + 1, close - j - 1);
            if (!name.empty()) out.push_back({FamilyName::Kind::Named, std::string(name)});
            size_t comma = list.find(',', close == list.size() ? close : close + 1);
            if (comma == std::string_view::npos) break;
            i = comma + 1;
            continue;
        }
        size_t comma = list.find(',', i);
        std::string_view name = trim_css_space(list.substr(i, comma == std::string_view::npos ? list.npos : comma - i));
        if (!name.empty()) out.push_back(classify(name));
        if (comma == std::string_view::npos) break;
        i = comma + 1;
    }
    return out;
}

}  // namespace kiv_core::style
