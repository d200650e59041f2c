#include "kiv-core/classes/engine.h"

#include "kiv-core/classes/parse.h"

namespace kiv_core::classes {

ClassEngine::ClassEngine() : m_theme(Theme::default_theme()) {}

ClassEngine::Lookup ClassEngine::get(std::string_view classes) {
    const uint64_t hash = NameHash{}(classes);
    auto it = m_cache.find(hash);
    if (it != m_cache.end() && it->second.text == classes) return {it->second.list, false};
    auto list = std::make_shared<const ClassList>(parse(m_theme, classes));
    if (it != m_cache.end()) {
        it->second = Cached{std::string(classes), list};
        return {std::move(list), true};
    }
    // Wholesale emptying instead of per-entry eviction: a full cache means the strings churn, and
    // starting over is cheaper than tracking recency on every hit.
    if (m_cache.size() >= CACHE_LIMIT) m_cache.clear();
    m_cache.emplace(hash, Cached{std::string(classes), list});
    return {std::move(list), true};
}

void ClassEngine::set_theme(Theme theme) {
    theme.tokens = m_theme.tokens;
    m_theme = std::move(theme);
    m_cache.clear();
}

ClassEngine::TokensChange ClassEngine::set_tokens(const element::tokens::Tokens& tokens) {
    return set_tokens(ClassTokens::new_(tokens));
}

ClassEngine::TokensChange ClassEngine::set_tokens(ClassTokens tokens) {
    const ClassTokens& current = m_theme.tokens_in_force();
    if (ClassTokens::same_values(tokens, current)) return {false, 0};
    uint16_t affected;
    if (ClassTokens::same_names(tokens, current)) {
        std::erase_if(m_cache, [](const auto& entry) { return (entry.second.list->deps & dep::TOKENS) != 0; });
        affected = dep::TOKENS;
    } else {
        m_cache.clear();
        affected = dep::ALL;
    }
    m_theme.tokens = std::make_shared<const ClassTokens>(std::move(tokens));
    return {true, affected};
}

}  // namespace kiv_core::classes
