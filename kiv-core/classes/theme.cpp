#include "kiv-core/classes/theme.h"

#include "kiv-core/element/tokens.h"

#include <fmt/format.h>
#include "kiv-core/element/json.h"
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cmath>

namespace kiv_core::classes {
namespace {

using Json = kiv_core::element::Json;

struct NamedColor {
    const char* name;
    uint32_t rgba;
};

constexpr NamedColor PALETTE[] = {
#include "kiv-core/classes/palette.inc"
};

ShadowList shadows_of(std::string_view css) {
    auto layers = css_box_shadows(css);
    return layers ? *layers : ShadowList{};
}

TextShadowList text_shadows_of(std::string_view css) {
    TextShadowList out;
    for (const effects::BoxShadow& layer : shadows_of(css)) out.push_back(text_shadow_of(layer));
    return out;
}

std::optional<float> json_number(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    return float(value.get<double>());
}

std::string hex_color(Color color) { return fmt::format("#{:08x}", rgba_of(color)); }

std::string family_text(std::string_view family) {
    std::string out(family);
    std::replace(out.begin(), out.end(), ' ', '_');
    return out;
}

std::string number_text(float value) { return css_format_f32(value); }

// Reads "theme key → object of name → number" entries into one scale.
template <typename Store>
void read_numbers(const Json& object, std::string_view key, std::string_view path_word,
                  std::vector<std::string>& warnings, Store store) {
    if (!object.is_object()) {
        warnings.push_back(fmt::format("`{}` must be an object", key));
        return;
    }
    for (const auto& [name, value] : object.items()) {
        if (auto number = json_number(value)) {
            store(name, *number);
        } else {
            warnings.push_back(fmt::format("{} must be a number", fmt::format("{} `{}`", path_word, name)));
        }
    }
}

}  // namespace

size_t NameHash::operator()(std::string_view text) const noexcept {
    // XXH3 reads eight bytes and more at a time: class strings run to a hundred bytes and more, and
    // every restyle looks them up again.
    return size_t(XXH3_64bits(text.data(), text.size()));
}

const std::shared_ptr<const ClassTokens>& default_tokens() {
    static const std::shared_ptr<const ClassTokens> tokens = std::make_shared<const ClassTokens>();
    return tokens;
}

ClassTokens ClassTokens::new_(const element::tokens::Tokens& tokens) {
    ClassTokens out;
    out.colors.reserve(tokens.colors().size());
    for (const auto& [name, color] : tokens.colors()) out.colors.emplace(name, color);
    out.numbers.reserve(tokens.numbers().size());
    for (const auto& [name, number] : tokens.numbers()) out.numbers.emplace(name, number);
    out.fonts.reserve(tokens.fonts().size());
    for (const auto& [name, family] : tokens.fonts()) out.fonts.emplace(name, family);
    return out;
}

bool ClassTokens::same_names(const ClassTokens& a, const ClassTokens& b) {
    auto same = [](const auto& x, const auto& y) {
        if (x.size() != y.size()) return false;
        for (const auto& entry : x) {
            if (!y.contains(entry.first)) return false;
        }
        return true;
    };
    return same(a.colors, b.colors) && same(a.numbers, b.numbers) && same(a.fonts, b.fonts);
}

bool ClassTokens::same_values(const ClassTokens& a, const ClassTokens& b) {
    if (a.colors != b.colors || a.numbers.size() != b.numbers.size() || a.fonts.size() != b.fonts.size()) {
        return false;
    }
    for (const auto& [name, value] : a.numbers) {
        auto it = b.numbers.find(name);
        if (it == b.numbers.end() || it->second != value) return false;
    }
    for (const auto& [name, value] : a.fonts) {
        auto it = b.fonts.find(name);
        if (it == b.fonts.end() || it->second != value) return false;
    }
    return true;
}

std::optional<std::string> ClassTokens::substitute(const ClassTokens& tokens, std::string_view utility, bool dark) {
    auto color_text = [&](const element::style::AdaptiveColor& c) { return hex_color(c.packed(dark)); };
    if (const auto* font = find_name(tokens.fonts, utility)) {
        return fmt::format("font-[family-name:{}]", family_text(*font));
    }
    if (utility.find('(') != std::string_view::npos) {
        std::string out;
        size_t i = 0;
        while (i < utility.size()) {
            size_t open = utility.find('(', i);
            if (open == std::string_view::npos) {
                out.append(utility.substr(i));
                break;
            }
            out.append(utility.substr(i, open - i));
            size_t close = utility.find(')', open + 1);
            if (close == std::string_view::npos) return std::nullopt;
            std::string_view group = utility.substr(open + 1, close - open - 1);
            std::optional<std::string_view> type;
            if (auto colon = group.find(':'); colon != std::string_view::npos) {
                type = group.substr(0, colon);
                group = group.substr(colon + 1);
            }
            if (!group.starts_with("--")) return std::nullopt;
            std::string_view name = group.substr(2);
            std::optional<std::string> value;
            if (!type || *type == "color") {
                if (const auto* c = find_name(tokens.colors, name)) value = color_text(*c);
            }
            if (!value && type && *type == "family-name") {
                if (const auto* f = find_name(tokens.fonts, name)) value = family_text(*f);
            }
            if (!value) {
                if (const auto* n = find_name(tokens.numbers, name)) {
                    value = type && *type == "number" ? number_text(*n) : number_text(*n) + "px";
                }
            }
            if (!value) return std::nullopt;
            out.push_back('[');
            if (type) {
                out.append(*type);
                out.push_back(':');
            }
            out.append(*value);
            out.push_back(']');
            i = close + 1;
        }
        return out;
    }
    for (size_t dash = utility.find('-', 1); dash != std::string_view::npos; dash = utility.find('-', dash + 1)) {
        std::string_view rest = utility.substr(dash + 1);
        size_t slash = rest.find('/');
        std::string_view name = rest.substr(0, slash);
        if (const auto* c = find_name(tokens.colors, name)) {
            std::string out(utility.substr(0, dash + 1));
            out += "[color:" + color_text(*c) + "]";
            if (slash != std::string_view::npos) out.append(rest.substr(slash));
            return out;
        }
    }
    return std::nullopt;
}

Theme Theme::default_theme() {
    Theme t;
    t.breakpoints = {{"sm", 640, true}, {"md", 768, true}, {"lg", 1024, true}, {"xl", 1280, true}, {"2xl", 1536, true}};
    t.colors.emplace("black", color_of(0x000000FFu));
    t.colors.emplace("white", color_of(0xFFFFFFFFu));
    t.colors.emplace("transparent", color_of(0x00000000u));
    for (const NamedColor& c : PALETTE) t.colors.emplace(c.name, color_of(c.rgba));
    t.containers = {{"3xs", 256}, {"2xs", 288}, {"xs", 320}, {"sm", 384}, {"md", 448}, {"lg", 512}, {"xl", 576},
                    {"2xl", 672}, {"3xl", 768}, {"4xl", 896}, {"5xl", 1024}, {"6xl", 1152}, {"7xl", 1280}};
    t.font_sizes = {{"xs", {12, 4.0f / 3.0f}},   {"sm", {14, 10.0f / 7.0f}}, {"base", {16, 1.5f}},
                    {"lg", {18, 14.0f / 9.0f}},  {"xl", {20, 1.4f}},         {"2xl", {24, 4.0f / 3.0f}},
                    {"3xl", {30, 1.2f}},         {"4xl", {36, 10.0f / 9.0f}}, {"5xl", {48, 1.0f}},
                    {"6xl", {60, 1.0f}},         {"7xl", {72, 1.0f}},        {"8xl", {96, 1.0f}},
                    {"9xl", {128, 1.0f}}};
    t.font_weights = {{"thin", 100},   {"extralight", 200}, {"light", 300},    {"normal", 400}, {"medium", 500},
                      {"semibold", 600}, {"bold", 700},     {"extrabold", 800}, {"black", 900}};
    t.font_families = {{"sans", std::nullopt}, {"serif", "serif"}, {"mono", "monospace"}};
    t.tracking = {{"tighter", -0.05f}, {"tight", -0.025f}, {"normal", 0.0f},
                  {"wide", 0.025f},    {"wider", 0.05f},   {"widest", 0.1f}};
    t.leading = {{"none", 1.0f},   {"tight", 1.25f},   {"snug", 1.375f},
                 {"normal", 1.5f}, {"relaxed", 1.625f}, {"loose", 2.0f}};
    t.radii = {{"xs", 2}, {"sm", 4}, {"md", 6}, {"lg", 8}, {"xl", 12}, {"2xl", 16}, {"3xl", 24}, {"4xl", 32}};
    const char* sm_shadow = "0 1px 3px 0 rgb(0 0 0 / 0.1), 0 1px 2px -1px rgb(0 0 0 / 0.1)";
    for (auto [name, css] : std::initializer_list<std::pair<const char*, const char*>>{
             {"2xs", "0 1px rgb(0 0 0 / 0.05)"},
             {"xs", "0 1px 2px 0 rgb(0 0 0 / 0.05)"},
             {"sm", sm_shadow},
             {"md", "0 4px 6px -1px rgb(0 0 0 / 0.1), 0 2px 4px -2px rgb(0 0 0 / 0.1)"},
             {"lg", "0 10px 15px -3px rgb(0 0 0 / 0.1), 0 4px 6px -4px rgb(0 0 0 / 0.1)"},
             {"xl", "0 20px 25px -5px rgb(0 0 0 / 0.1), 0 8px 10px -6px rgb(0 0 0 / 0.1)"},
             {"2xl", "0 25px 50px -12px rgb(0 0 0 / 0.25)"},
             {"", sm_shadow}}) {
        t.shadows.emplace(name, shadows_of(css));
    }
    for (auto [name, css] : std::initializer_list<std::pair<const char*, const char*>>{
             {"2xs", "inset 0 1px rgb(0 0 0 / 0.05)"},
             {"xs", "inset 0 1px 1px rgb(0 0 0 / 0.05)"},
             {"sm", "inset 0 2px 4px rgb(0 0 0 / 0.05)"}}) {
        t.inset_shadows.emplace(name, shadows_of(css));
    }
    for (auto [name, css] : std::initializer_list<std::pair<const char*, const char*>>{
             {"xs", "0 1px 1px rgb(0 0 0 / 0.05)"},
             {"sm", "0 1px 2px rgb(0 0 0 / 0.15)"},
             {"md", "0 3px 3px rgb(0 0 0 / 0.12)"},
             {"lg", "0 4px 4px rgb(0 0 0 / 0.15)"},
             {"xl", "0 9px 7px rgb(0 0 0 / 0.1)"},
             {"2xl", "0 25px 25px rgb(0 0 0 / 0.15)"},
             {"", "0 1px 2px rgb(0 0 0 / 0.1), 0 1px 1px rgb(0 0 0 / 0.06)"}}) {
        t.drop_shadows.emplace(name, shadows_of(css));
    }
    for (auto [name, css] : std::initializer_list<std::pair<const char*, const char*>>{
             {"2xs", "0px 1px 0px rgb(0 0 0 / 0.15)"},
             {"xs", "0px 1px 1px rgb(0 0 0 / 0.2)"},
             {"sm", "0px 1px 0px rgb(0 0 0 / 0.075), 0px 1px 1px rgb(0 0 0 / 0.075), 0px 2px 2px rgb(0 0 0 / 0.075)"},
             {"md", "0px 1px 1px rgb(0 0 0 / 0.1), 0px 1px 2px rgb(0 0 0 / 0.1), 0px 2px 4px rgb(0 0 0 / 0.1)"},
             {"lg", "0px 1px 2px rgb(0 0 0 / 0.1), 0px 3px 2px rgb(0 0 0 / 0.1), 0px 4px 8px rgb(0 0 0 / 0.1)"}}) {
        t.text_shadows.emplace(name, text_shadows_of(css));
    }
    t.blur = {{"xs", 4}, {"sm", 8}, {"md", 12}, {"lg", 16}, {"xl", 24}, {"2xl", 40}, {"3xl", 64}, {"", 8}};
    t.perspective = {{"dramatic", 100}, {"near", 300}, {"normal", 500}, {"midrange", 800}, {"distant", 1200}};
    t.aspect = {{"square", 1.0f}, {"video", 16.0f / 9.0f}};
    t.ease = {{"linear", {0, 0, 1, 1}}, {"in", {0.4f, 0, 1, 1}}, {"out", {0, 0, 0.2f, 1}}, {"in-out", {0.4f, 0, 0.2f, 1}}};
    return t;
}

std::optional<Color> Theme::color(std::string_view name) const {
    if (const Color* c = find_name(colors, name)) return *c;
    return std::nullopt;
}

const Breakpoint* Theme::breakpoint(std::string_view name) const {
    for (const Breakpoint& b : breakpoints) {
        if (b.name == name) return &b;
    }
    return nullptr;
}

const ClassTokens& Theme::tokens_in_force() const { return tokens ? *tokens : *default_tokens(); }

tl::expected<Theme::Extended, ThemeError> Theme::from_json_lenient(std::string_view text) {
    Json root;
    try {
        root = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        // Not only syntax errors: a number outside the range of a double is refused as well.
        return tl::make_unexpected(ThemeError{e.what()});
    }
    Extended out{default_theme(), {}};
    Theme& t = out.theme;
    std::vector<std::string>& warnings = out.warnings;
    if (!root.is_object()) {
        warnings.emplace_back("the theme is not an object");
        return out;
    }
    auto must_be_object = [&](const Json& value, std::string_view key) {
        if (value.is_object()) return true;
        warnings.push_back(fmt::format("`{}` must be an object", key));
        return false;
    };
    auto read_shadows = [&](const Json& value, const std::string& key, NameMap<ShadowList>& store) {
        if (!must_be_object(value, key)) return;
        for (const auto& [name, entry] : value.items()) {
            std::optional<ShadowList> layers;
            if (entry.is_string()) layers = css_box_shadows(entry.get<std::string>());
            if (layers) {
                store[name] = *layers;
            } else {
                warnings.push_back(fmt::format("{} `{}` must be a CSS box-shadow", key, name));
            }
        }
    };
    auto scale_of = [&](std::string_view key) -> NameMap<float>* {
        if (key == "tracking") return &t.tracking;
        if (key == "leading") return &t.leading;
        if (key == "radius") return &t.radii;
        if (key == "blur") return &t.blur;
        if (key == "perspective") return &t.perspective;
        if (key == "aspect") return &t.aspect;
        return nullptr;
    };
    for (const auto& [key, value] : root.items()) {
        if (key == "spacing" || key == "rem") {
            if (auto n = json_number(value)) {
                (key == "spacing" ? t.spacing : t.rem) = *n;
            } else {
                warnings.push_back(fmt::format("{} must be a number", fmt::format("`{}`", key)));
            }
        } else if (key == "colors") {
            if (!must_be_object(value, key)) continue;
            for (const auto& [name, entry] : value.items()) {
                if (entry.is_object()) {
                    std::optional<std::string> bad;
                    for (const auto& [shade, css_text] : entry.items()) {
                        std::optional<Color> c;
                        if (css_text.is_string()) c = css_color(css_text.get<std::string>());
                        std::string full = shade == "DEFAULT" ? name : fmt::format("{}-{}", name, shade);
                        if (c) {
                            t.colors[full] = *c;
                        } else {
                            // One warning per colour object: the last bad shade names it.
                            bad = fmt::format("color `{}-{}`", name, shade);
                        }
                    }
                    if (bad) warnings.push_back(fmt::format("{} must be a CSS color", *bad));
                } else {
                    std::optional<Color> c;
                    if (entry.is_string()) c = css_color(entry.get<std::string>());
                    if (c) {
                        t.colors[name] = *c;
                    } else {
                        warnings.push_back(fmt::format("{} must be a CSS color", fmt::format("color `{}`", name)));
                    }
                }
            }
        } else if (key == "breakpoints") {
            read_numbers(value, key, "breakpoint", warnings, [&](const std::string& name, float width) {
                std::erase_if(t.breakpoints, [&](const Breakpoint& b) { return b.name == name; });
                t.breakpoints.push_back({name, width, false});
            });
            // Total order on the widths, negative first; equal widths keep their order.
            std::stable_sort(t.breakpoints.begin(), t.breakpoints.end(), [](const Breakpoint& a, const Breakpoint& b) {
                return std::strong_order(a.width, b.width) < 0;
            });
        } else if (key == "container") {
            read_numbers(value, key, "container", warnings,
                         [&](const std::string& name, float width) { t.containers[name] = width; });
        } else if (key == "fontSize") {
            if (!must_be_object(value, key)) continue;
            for (const auto& [name, entry] : value.items()) {
                if (auto n = json_number(entry)) {
                    t.font_sizes[name] = {*n, std::nullopt};
                } else if (entry.is_array() && entry.size() == 2 && entry[0].is_number() && entry[1].is_number()) {
                    t.font_sizes[name] = {*json_number(entry[0]), *json_number(entry[1])};
                } else {
                    warnings.push_back(fmt::format("{} must be a number", fmt::format("font size `{}`", name)));
                }
            }
        } else if (key == "fontWeight") {
            read_numbers(value, key, "font weight", warnings, [&](const std::string& name, float weight) {
                float clamped = std::isnan(weight) ? 1.0f : std::clamp(weight, 1.0f, 1000.0f);
                t.font_weights[name] = uint16_t(std::trunc(clamped));
            });
        } else if (key == "fontFamily") {
            if (!must_be_object(value, key)) continue;
            for (const auto& [name, entry] : value.items()) {
                if (entry.is_string()) {
                    t.font_families[name] = entry.get<std::string>();
                } else {
                    warnings.push_back(fmt::format("font family `{}` must be a string", name));
                }
            }
        } else if (NameMap<float>* scale = scale_of(key)) {
            read_numbers(value, key, key, warnings, [&](const std::string& name, float n) { (*scale)[name] = n; });
        } else if (key == "shadow") {
            read_shadows(value, key, t.shadows);
        } else if (key == "insetShadow") {
            read_shadows(value, key, t.inset_shadows);
        } else if (key == "dropShadow") {
            read_shadows(value, key, t.drop_shadows);
        } else if (key == "ease") {
            if (!must_be_object(value, key)) continue;
            for (const auto& [name, entry] : value.items()) {
                std::vector<float> numbers;
                if (entry.is_array()) {
                    for (const Json& element : entry) {
                        if (auto n = json_number(element)) numbers.push_back(*n);
                    }
                }
                if (numbers.size() == 4) {
                    t.ease[name] = {numbers[0], numbers[1], numbers[2], numbers[3]};
                } else {
                    warnings.push_back(fmt::format("ease `{}` must be [x1, y1, x2, y2]", name));
                }
            }
        } else {
            warnings.push_back(fmt::format("unknown key `{}`", key));
        }
    }
    return out;
}

}  // namespace kiv_core::classes
