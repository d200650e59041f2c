#pragma once
// An application's translated texts: for each locale a table from message key to text, looked up
// along a fixed fallback chain that ends at English. Immutable once made; shared by handle.

#include "kiv-core/platform/locale.h"

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_core::i18n {

class Translations {
public:
    using Table = std::unordered_map<std::string, std::string>;

    static Translations from_map(std::map<std::string, Table> map);

    // The text of `key` for `locale` (then its shorter tags, then "en"), with every "%{name}" of an
    // argument replaced by its value; "{locale}.{key}" when no locale of the chain has the key.
    std::string translate(std::string_view locale, std::string_view key,
                          std::span<const std::pair<std::string_view, std::string_view>> args = {}) const;
    // The first preferred language supported, itself or with trailing subtags removed.
    std::optional<std::string> choose(std::span<const std::string> preferred) const;
    std::optional<std::string> choose(const platform::Languages& preferred) const;

    // Sorted in ascending byte order.
    const std::vector<std::string>& locales() const { return m_locales; }

private:
    const std::string* find(std::string_view locale, std::string_view key) const;
    std::optional<std::string> choose_of(std::span<const std::string_view> preferred) const;

    std::vector<std::string> m_locales;
    std::unordered_map<std::string, Table> m_texts;
};

}  // namespace kiv_core::i18n
