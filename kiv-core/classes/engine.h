#pragma once
// The utility-class engine: the theme in force and a cache of parsed class lists, one per distinct
// class string. One per engine core; engine thread only.

#include "kiv-core/classes/class_list.h"
#include "kiv-core/classes/theme.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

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
    // The cache is keyed by the 64-bit hash of the class string, with the string kept beside the
    // list: a hit is one hash of the text, one probe on an integer key and one comparison of the
    // text. Two strings of one hash simply take turns in the entry.
    struct Cached {
        std::string text;
        std::shared_ptr<const ClassList> list;
    };
    struct HashKey {
        size_t operator()(uint64_t hash) const noexcept { return size_t(hash); }
    };

    Theme m_theme;
    std::unordered_map<uint64_t, Cached, HashKey> m_cache;
};

}  // namespace kiv_core::classes
