#include "kiv-core/i18n/translations.h"

#include <algorithm>

namespace kiv_core::i18n {

namespace {

// The locale itself, then cut before its last "-" down to the first subtag, then "en".
std::vector<std::string_view> fallback_chain(std::string_view locale) {
    std::vector<std::string_view> chain;
    std::string_view at = locale;
    chain.push_back(at);
    for (size_t dash = at.rfind('-'); dash != std::string_view::npos; dash = at.rfind('-')) {
        at = at.substr(0, dash);
        chain.push_back(at);
    }
    if (locale != "en") chain.push_back("en");
    return chain;
}

// "%{name}" of a given argument becomes its value; any other "%" stays as written.
std::string fill(std::string_view text, std::span<const std::pair<std::string_view, std::string_view>> args) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '{') {
            size_t close = text.find('}', i + 2);
            if (close != std::string_view::npos) {
                std::string_view name = text.substr(i + 2, close - i - 2);
                auto arg =
                    std::find_if(args.begin(), args.end(), [&](const auto& a) { return a.first == name; });
                if (arg != args.end()) {
                    out += arg->second;
                    i = close + 1;
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

}  // namespace

Translations Translations::from_map(std::map<std::string, Table> map) {
    Translations t;
    for (auto& [locale, table] : map) {
        t.m_locales.push_back(locale);
        t.m_texts.emplace(locale, std::move(table));
    }
    // A std::map iterates in byte order already; sorting keeps that promise whatever the source.
    std::sort(t.m_locales.begin(), t.m_locales.end());
    return t;
}

const std::string* Translations::find(std::string_view locale, std::string_view key) const {
    auto table = m_texts.find(std::string(locale));
    if (table == m_texts.end()) return nullptr;
    auto text = table->second.find(std::string(key));
    return text == table->second.end() ? nullptr : &text->second;
}

std::string Translations::translate(
    std::string_view locale, std::string_view key,
    std::span<const std::pair<std::string_view, std::string_view>> args) const {
    for (std::string_view l : fallback_chain(locale)) {
        if (const std::string* text = find(l, key)) return args.empty() ? *text : fill(*text, args);
    }
    std::string missing(locale);
    missing += '.';
    missing += key;
    return missing;
}

std::optional<std::string> Translations::choose(std::span<const std::string> preferred) const {
    std::vector<std::string_view> tags(preferred.begin(), preferred.end());
    return choose_of(tags);
}

std::optional<std::string> Translations::choose(const platform::Languages& preferred) const {
    std::vector<std::string_view> tags;
    for (const platform::Locale& l : preferred) tags.push_back(l.as_str());
    return choose_of(tags);
}

std::optional<std::string> Translations::choose_of(std::span<const std::string_view> preferred) const {
    for (std::string_view tag : preferred) {
        std::string_view at = tag;
        while (true) {
            if (std::binary_search(m_locales.begin(), m_locales.end(), at)) return std::string(at);
            size_t dash = at.rfind('-');
            if (dash == std::string_view::npos) break;
            at = at.substr(0, dash);
        }
    }
    return std::nullopt;
}

}  // namespace kiv_core::i18n
