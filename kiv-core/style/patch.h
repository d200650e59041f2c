#pragma once
// The portable form of a style: an ordered list of declarations that can be replayed onto any style
// record. Built by name from script and JSON style objects (`set`) or from typed declarations (`push`).

#include "kiv-core/style/style.h"

#include <string_view>
#include <vector>

namespace kiv_core::style {

StyleResult<void> apply_decl(const StyleDecl& decl, Style& style);

// The binding slot of an animated value driving a style key: what the view draws from it (opacity
// and the background, border and text colours; nothing drawn for other keys) with the key in the
// second byte, which only transform bindings read.
uint32_t live_slot(StyleKey key);

class StylePatch {
public:
    StyleResult<void> push(Style& style, StyleDecl decl);
    StyleResult<void> set(Style& style, std::string_view name, const StyleValue& value);
    // Replays the values, transforms and bindings in order.
    void apply(Style& style) const;
    // Replays the defaults and the current-colour markers.
    void apply_defaults(Style& style, Color current) const;
    bool reads_current_color() const;
    void insert_current_color(StyleKey key);

    const std::vector<StyleDecl>& decls() const { return m_decls; }
    bool operator==(const StylePatch&) const = default;

private:
    bool has_value(StyleKey key) const;
    void remove_current_color(StyleKey key);

    std::vector<StyleDecl> m_decls;
};

}  // namespace kiv_core::style
