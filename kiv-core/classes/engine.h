#pragma once
// The utility-class engine: the theme in force and a cache of parsed class lists, one per distinct
// class string. One per engine core; engine thread only.

#include "kiv-core/classes/class_list.h"
#include "kiv-core/classes/theme.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
    // The same lookup without taking a share of the list: a hit touches neither the list nor its
    // reference count, for callers that only compare it with the list a node holds or read it at
    // once. The pointer is valid until the next call that changes the cache (a miss, a theme or
    // tokens change).
    struct Borrowed {
        const ClassList* list = nullptr;
        bool fresh = false;
    };
    Borrowed borrow(std::string_view classes);
    Lookup classes(std::string_view text) { return get(text); }

    // Replaces the theme, keeping the tokens in force; every list is parsed again on its next use.
    void set_theme(Theme theme);
    // Installs the design tokens in force; `affected` tells which lists' nodes to re-class: only
    // those that used tokens when the names stayed the same, else all.
    TokensChange set_tokens(const element::tokens::Tokens& tokens);
    TokensChange set_tokens(ClassTokens tokens);

    const Theme& theme() const { return m_theme; }
    // Counts the changes of the theme or tokens in force, so that what was resolved against one
    // theme is told apart from what the next one would resolve.
    uint64_t generation() const { return m_generation; }
    size_t cached() const { return m_count; }

private:
    // An open-addressed table of twice the cache limit, keyed by the 64-bit hash of the class
    // string, with the string kept beside the list: a hit is one hash of the text, one probe that
    // usually lands on the entry itself, and one comparison of the text. Two strings of one hash
    // simply take turns in the entry. An entry without a list is free. The texts sit one after
    // another in one buffer, so lists looked up in the order they were made read memory in order.
    struct Cached {
        uint64_t hash = 0;
        uint32_t offset = 0;
        uint32_t length = 0;
        std::shared_ptr<const ClassList> list;
    };
    static constexpr size_t TABLE_SIZE = 2 * CACHE_LIMIT;
    // The text buffer starts over with the cache past this many bytes (offsets are 32-bit).
    static constexpr size_t TEXT_LIMIT = size_t(1) << 26;
    static_assert((TABLE_SIZE & (TABLE_SIZE - 1)) == 0, "the table is probed with a mask");

    // The entry holding `hash`, or the free entry where it would go.
    Cached& slot(uint64_t hash);
    // The entry holding the list of `classes`, parsed and put in when it is not there.
    Cached& entry_for(std::string_view classes, bool& fresh);
    void clear_cache();
    std::string_view text_of(const Cached& entry) const { return {m_texts.data() + entry.offset, entry.length}; }
    void keep_text(Cached& entry, std::string_view text);

    Theme m_theme;
    uint64_t m_generation = 0;
    std::vector<Cached> m_table;
    std::string m_texts;
    size_t m_count = 0;
};

}  // namespace kiv_core::classes
