#pragma once
// The utility-class engine: the theme in force and a cache of parsed class lists, one per distinct
// class string. One per engine core; engine thread only.

#include "kiv-core/classes/class_list.h"
#include "kiv-core/classes/theme.h"

#include <memory>
#include <string>
#include <string_view>

namespace kiv_core::classes {

class ClassEngine {
public:
    struct Lookup {
        std::shared_ptr<const ClassList> list;
        bool fresh = false;  // parsed by this call (its unknown tokens have not been reported yet)
    };
    struct TokensChange {
        bool changed = false;
        uint16_t affected = 0;  // the `deps` bits of the lists whose nodes must be re-classed
    };

    // The cache is emptied whole when it reaches this many entries.
    static constexpr size_t CACHE_LIMIT = 4096;

    ClassEngine();

    Lookup get(std::string_view classes);
    Lookup classes(std::string_view text) { return get(text); }

    // Replaces the theme, keeping the tokens in force; every list is parsed again on its next use.
    void set_theme(Theme theme);
    // Installs the design tokens in force; `affected` tells which lists' nodes to re-class: only
    // those that used tokens when the names stayed the same, else all.
    TokensChange set_tokens(const element::tokens::Tokens& tokens);
    TokensChange set_tokens(ClassTokens tokens);

    const Theme& theme() const { return m_theme; }
    size_t cached() const { return m_cache.size(); }

private:
    Theme m_theme;
    NameMap<std::shared_ptr<const ClassList>> m_cache;
};

}  // namespace kiv_core::classes
