// The utility entry point: rem rewriting, keywords, the prefix walk with its non-negative guard,
// and the bare utilities that take no value.

#include "kiv-core/classes/utilities/parse.h"

#include "kiv-core/classes/utilities/handlers.h"
#include "kiv-core/classes/utilities/prefixes.h"

#include <algorithm>
#include <array>

namespace kiv_core::classes::utilities {
namespace {

#include "kiv-core/classes/utilities/prefixes.inc"

// Keys that can never take a negative length or number; a handler answer that would give one is
// refused whole (this catches negative arbitrary values such as p-[-4px]).
const std::vector<style::StyleKey>& non_negative_keys() {
    static const std::vector<style::StyleKey> keys = [] {
        std::vector<style::StyleKey> out;
        for (std::string_view name :
             {"flexBasis", "width", "height", "minWidth", "minHeight", "maxWidth", "maxHeight", "padding",
              "paddingHorizontal", "paddingVertical", "paddingTop", "paddingRight", "paddingBottom", "paddingLeft",
              "gap", "rowGap", "columnGap", "borderWidth", "borderTopWidth", "borderRightWidth",
              "borderBottomWidth", "borderLeftWidth", "outlineWidth", "paddingStart", "paddingEnd",
              "borderStartWidth", "borderEndWidth", "borderTopStartRadius", "borderTopEndRadius",
              "borderBottomEndRadius", "borderBottomStartRadius", "borderRadius", "borderTopLeftRadius",
              "borderTopRightRadius", "borderBottomRightRadius", "borderBottomLeftRadius", "fontSize",
              "lineHeight"}) {
            out.push_back(key_of(name));
        }
        return out;
    }();
    return keys;
}

bool breaks_non_negative(const Decls& decls) {
    const auto& keys = non_negative_keys();
    for (const Decl& d : decls) {
        const auto* v = std::get_if<decl::Value>(&d);
        if (v && std::find(keys.begin(), keys.end(), v->key) != keys.end() && is_negative(v->value)) return true;
    }
    return false;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Rewrites "<number>rem" into pixels of the theme's rem size, outside quoted runs.
std::string rewrite_rem(std::string_view text, float rem) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\\') {
            out.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        if (c == '"' || c == '\'') {
            size_t close = text.find(c, i + 1);
            size_t end = close == std::string_view::npos ? text.size() : close + 1;
            out.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        if ((c >= '0' && c <= '9') || c == '.') {
            size_t end = i;
            while (end < text.size()) {
                char d = text[end];
                if (!((d >= '0' && d <= '9') || d == '+' || d == '-' || d == '.' || d == 'e' || d == 'E')) break;
                ++end;
            }
            std::string_view token = text.substr(i, end - i);
            bool unit = text.substr(end, 3) == "rem" && (end + 3 >= text.size() || !is_ascii_letter(text[end + 3]));
            if (unit) {
                if (auto n = css_number(token)) {
                    out += css_format_f32(*n * rem);
                    out += "px";
                    i = end + 3;
                    continue;
                }
            }
            out.append(token);
            i = end;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

// The outcome of the walk: no entry answered (absent), or the answering entry's result, which the
// guard may have refused (an absent inner value ends parsing).
std::optional<std::optional<Decls>> walk(const Theme& theme, std::string_view body, bool negative) {
    for (const Prefix& p : TABLE) {
        if (negative && !p.negatable) continue;
        if (body.size() < p.name.size() + 2 || !body.starts_with(p.name) || body[p.name.size()] != '-') continue;
        std::optional<Decls> answer = p.handler(theme, body.substr(p.name.size() + 1), negative);
        if (!answer) continue;
        if (breaks_non_negative(*answer)) return std::optional<Decls>();
        return answer;
    }
    return std::nullopt;
}

std::optional<Decls> bare(const Theme& theme, std::string_view utility) {
    static const style::StyleKey BORDER = key_of("borderWidth"), LEFT = key_of("borderLeftWidth"),
                                 RIGHT = key_of("borderRightWidth"), TOP = key_of("borderTopWidth"),
                                 BOTTOM = key_of("borderBottomWidth"), START = key_of("borderStartWidth"),
                                 END = key_of("borderEndWidth"), RADIUS = key_of("borderRadius");
    auto widths = [](std::initializer_list<style::StyleKey> keys) {
        return border_widths(std::span<const style::StyleKey>(keys.begin(), keys.size()), 1.0f);
    };
    if (utility == "ring") return one_part(Part::of(PartKind::RingWidth, 1.0f));
    if (utility == "inset-ring") return one_part(Part::of(PartKind::InsetRingWidth, 1.0f));
    if (utility == "blur") return blur(theme, "", false);
    if (utility == "backdrop-blur") return blur(theme, "", true);
    if (utility == "shadow" || utility == "inset-shadow") {
        bool inset = utility == "inset-shadow";
        const ShadowList* layers = find_name(inset ? theme.inset_shadows : theme.shadows, "");
        if (!layers) return std::nullopt;
        return one_part(Part{inset ? PartKind::InsetShadowLayers : PartKind::ShadowLayers,
                             Shared<effects::BoxShadow>(*layers)});
    }
    if (utility == "drop-shadow") {
        const ShadowList* layers = find_name(theme.drop_shadows, "");
        if (!layers) return std::nullopt;
        std::vector<effects::Filter> filters;
        for (const auto& layer : *layers) filters.push_back(drop_shadow_of(layer));
        return one_part(Part{PartKind::DropShadowLayers, Shared<effects::Filter>(std::move(filters))});
    }
    if (utility == "border") return widths({BORDER});
    if (utility == "border-x") return widths({LEFT, RIGHT});
    if (utility == "border-y") return widths({TOP, BOTTOM});
    if (utility == "border-t") return widths({TOP});
    if (utility == "border-r") return widths({RIGHT});
    if (utility == "border-b") return widths({BOTTOM});
    if (utility == "border-l") return widths({LEFT});
    if (utility == "border-s") return widths({START});
    if (utility == "border-e") return widths({END});
    if (utility == "outline") return outline_width(1.0f);
    if (utility == "rounded") {
        std::array<style::StyleKey, 1> keys{RADIUS};
        return radius(theme, "sm", keys);
    }
    static constexpr std::array<std::string_view, 14> CORNERS{
        "rounded-t",  "rounded-r",  "rounded-b",  "rounded-l",  "rounded-s",  "rounded-e",  "rounded-tl",
        "rounded-tr", "rounded-br", "rounded-bl", "rounded-ss", "rounded-se", "rounded-ee", "rounded-es"};
    if (std::find(CORNERS.begin(), CORNERS.end(), utility) != CORNERS.end()) {
        return parse(theme, std::string(utility) + "-sm");
    }
    return std::nullopt;
}

}  // namespace

std::span<const Prefix> prefixes() { return TABLE; }
std::span<const std::string_view> negatable() { return NEGATABLE_NAMES; }

std::optional<Decls> parse(const Theme& theme, std::string_view utility) {
    if (theme.rem != 16.0f && utility.find('[') != std::string_view::npos &&
        utility.find("rem") != std::string_view::npos) {
        std::string rewritten = rewrite_rem(utility, theme.rem);
        if (rewritten != utility) return parse(theme, rewritten);
    }
    if (auto decls = keyword(utility)) return decls;
    bool negative = utility.starts_with('-');
    std::string_view body = negative ? utility.substr(1) : utility;
    if (auto outcome = walk(theme, body, negative)) return *outcome;
    if (negative) return std::nullopt;
    return bare(theme, utility);
}

}  // namespace kiv_core::classes::utilities
