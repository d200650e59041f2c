#include "kiv-core/props/accessibility.h"

#include <variant>

#include "kiv-core/ops/prop.h"

namespace kiv_core::props {

namespace {

// The last code point of a UTF-8 text (the text is not empty).
char32_t last_code_point(std::string_view text) {
    size_t i = text.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = b(i);
    size_t len = text.size() - i;
    if (lead < 0x80 || len == 1) return lead;
    char32_t cp = lead & (lead >= 0xF0 ? 0x07 : lead >= 0xE0 ? 0x0F : 0x1F);
    for (size_t k = i + 1; k < text.size(); ++k) cp = (cp << 6) | (b(k) & 0x3F);
    return cp;
}

std::string_view joint_after(std::string_view text) {
    switch (last_code_point(text)) {
    case U'.':
    case U'!':
    case U'?':
    case U'\u2026': return " ";
    case U'\u3002':
    case U'\uFF01':
    case U'\uFF1F': return "";
    default: return ". ";
    }
}

}  // namespace

std::optional<std::string> Accessibility::help_text(std::optional<std::string_view> extra) const {
    std::optional<std::string> out;
    auto add = [&](std::optional<std::string_view> part) {
        if (!part || part->empty()) return;
        if (!out) {
            out = std::string(*part);
            return;
        }
        out->append(joint_after(*out));
        out->append(*part);
    };
    add(extra);
    add(description ? std::optional<std::string_view>(description->view()) : std::nullopt);
    add(hint ? std::optional<std::string_view>(hint->view()) : std::nullopt);
    return out;
}

void Accessibility::set(const ops::AccessibilityProp& prop) {
    namespace a = ops::accessibility_prop;
    ops::visit(
        [this](const auto& p) {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, a::Accessible>)
                accessible = p.value;
            else if constexpr (std::is_same_v<T, a::Label>)
                label = p.value;
            else if constexpr (std::is_same_v<T, a::Hint>)
                hint = p.value;
            else if constexpr (std::is_same_v<T, a::Description>)
                description = p.value;
            else if constexpr (std::is_same_v<T, a::Role>)
                role = p.value;
            else if constexpr (std::is_same_v<T, a::State>)
                state = p.value;
            else if constexpr (std::is_same_v<T, a::Value>)
                value = p.value;
            else if constexpr (std::is_same_v<T, a::ElementsHidden>)
                elements_hidden = p.value;
            else if constexpr (std::is_same_v<T, a::ImportantForAccessibility>)
                importance = p.value;
            else if constexpr (std::is_same_v<T, a::LiveRegion>)
                live_region = p.value;
            else if constexpr (std::is_same_v<T, a::Actions>)
                actions = p.value;
            else if constexpr (std::is_same_v<T, a::Level>)
                level = p.value;
        },
        prop);
}

}  // namespace kiv_core::props
