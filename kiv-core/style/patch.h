#pragma once
// The portable form of a style: an ordered list of declarations that can be replayed onto any style
// record. Built by name from script and JSON style objects (`set`) or from typed declarations (`push`).

#include "kiv-core/style/style.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::style {

StyleResult<void> apply_decl(const StyleDecl& decl, Style& style);

// The binding slot of an animated value driving a style key: what the view draws from it (opacity
// and the background, border and text colours; nothing drawn for other keys) with the key in the
// second byte, which only transform bindings read.
uint32_t live_slot(StyleKey key);

// A patch's declarations in order. Most patches a binding makes hold one declaration (a colour, an
// opacity): that one is kept in the list itself, so that making, reading and dropping such a patch
// takes no storage of its own. Reads as a contiguous range.
class DeclList {
public:
    const StyleDecl* data() const { return m_many.empty() ? (m_one ? &*m_one : nullptr) : m_many.data(); }
    size_t size() const { return m_many.empty() ? (m_one ? 1 : 0) : m_many.size(); }
    bool empty() const { return !m_one && m_many.empty(); }
    const StyleDecl* begin() const { return data(); }
    const StyleDecl* end() const { return data() + size(); }
    std::reverse_iterator<const StyleDecl*> rbegin() const { return std::reverse_iterator(end()); }
    std::reverse_iterator<const StyleDecl*> rend() const { return std::reverse_iterator(begin()); }
    const StyleDecl& front() const { return *begin(); }
    const StyleDecl& back() const { return end()[-1]; }
    const StyleDecl& operator[](size_t i) const { return data()[i]; }
    friend bool operator==(const DeclList& a, const DeclList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

    void push_back(StyleDecl decl);
    void insert(size_t at, StyleDecl decl);
    // Drops the declarations `dead` names, keeping the others in order.
    template <typename F>
    void erase_if(F&& dead) {
        if (m_many.empty()) {
            if (m_one && dead(std::as_const(*m_one))) m_one.reset();
            return;
        }
        std::erase_if(m_many, [&](const StyleDecl& d) { return dead(d); });
    }

private:
    // The only declaration; from two on, `m_many` holds every one and this none.
    std::optional<StyleDecl> m_one;
    std::vector<StyleDecl> m_many;
};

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

    const DeclList& decls() const { return m_decls; }
    bool operator==(const StylePatch&) const = default;

private:
    bool has_value(StyleKey key) const;
    void remove_current_color(StyleKey key);

    DeclList m_decls;
};

}  // namespace kiv_core::style
