#include "kiv-core/classes/engine.h"

#include "kiv-core/classes/parse.h"

namespace kiv_core::classes {

ClassEngine::ClassEngine() : m_theme(Theme::default_theme()) {}

ClassEngine::Cached& ClassEngine::slot(uint64_t hash) {
    if (m_table.empty()) m_table.resize(TABLE_SIZE);
    size_t i = size_t(hash) & (TABLE_SIZE - 1);
    // The table is at most half full, so a free entry is always near.
    while (m_table[i].list && m_table[i].hash != hash) i = (i + 1) & (TABLE_SIZE - 1);
    return m_table[i];
}

void ClassEngine::clear_cache() {
    for (Cached& entry : m_table) entry = Cached{};
    m_texts.clear();
    m_count = 0;
}

void ClassEngine::keep_text(Cached& entry, std::string_view text) {
    entry.offset = uint32_t(m_texts.size());
    entry.length = uint32_t(text.size());
    m_texts.append(text);
}

ClassEngine::Cached& ClassEngine::entry_for(std::string_view classes, bool& fresh) {
    const uint64_t hash = NameHash{}(classes);
    Cached* entry = &slot(hash);
    fresh = !(entry->list && text_of(*entry) == classes);
    if (!fresh) return *entry;
    auto list = std::make_shared<const ClassList>(parse(m_theme, classes));
    if (entry->list) {
        // The old text stays in the buffer until the cache starts over, which bounds the waste.
        keep_text(*entry, classes);
        entry->list = std::move(list);
        return *entry;
    }
    // Wholesale emptying instead of per-entry eviction: a full cache means the strings churn, and
    // starting over is cheaper than tracking recency on every hit.
    if (m_count >= CACHE_LIMIT || m_texts.size() + classes.size() > TEXT_LIMIT) {
        clear_cache();
        entry = &slot(hash);
    }
    entry->hash = hash;
    entry->list = std::move(list);
    keep_text(*entry, classes);
    ++m_count;
    return *entry;
}

ClassEngine::Borrowed ClassEngine::borrow(std::string_view classes) {
    bool fresh = false;
    const Cached& entry = entry_for(classes, fresh);
    return {entry.list.get(), fresh};
}

ClassEngine::Lookup ClassEngine::get(std::string_view classes) {
    bool fresh = false;
    const Cached& entry = entry_for(classes, fresh);
    return {entry.list, fresh};
}

void ClassEngine::set_theme(Theme theme) {
    theme.tokens = m_theme.tokens;
    m_theme = std::move(theme);
    ++m_generation;
    clear_cache();
}

ClassEngine::TokensChange ClassEngine::set_tokens(const element::tokens::Tokens& tokens) {
    return set_tokens(ClassTokens::new_(tokens));
}

ClassEngine::TokensChange ClassEngine::set_tokens(ClassTokens tokens) {
    const ClassTokens& current = m_theme.tokens_in_force();
    if (ClassTokens::same_values(tokens, current)) return {false, 0};
    uint16_t affected;
    if (ClassTokens::same_names(tokens, current)) {
        // Linear probing has no cheap removal: put the lists that stay back into an empty table.
        std::vector<std::pair<std::string, Cached>> kept;
        for (Cached& entry : m_table) {
            if (entry.list && (entry.list->deps & dep::TOKENS) == 0) {
                kept.emplace_back(std::string(text_of(entry)), std::move(entry));
            }
        }
        clear_cache();
        for (auto& [text, entry] : kept) {
            Cached& place = slot(entry.hash);
            place = std::move(entry);
            keep_text(place, text);
            ++m_count;
        }
        affected = dep::TOKENS;
    } else {
        clear_cache();
        affected = dep::ALL;
    }
    m_theme.tokens = std::make_shared<const ClassTokens>(std::move(tokens));
    ++m_generation;
    return {true, affected};
}

}  // namespace kiv_core::classes
