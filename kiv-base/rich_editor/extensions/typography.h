#pragma once
// Typography: typed sequences become dashes, the ellipsis, curly quotes, arrows, legal symbols,
// fractions and a few mathematical signs, as text input rules (undoable with Backspace, never in
// code blocks). Each rule has a replacement text; an absent one leaves the rule out.

#include "kiv-base/rich_editor/extensions/input_rules.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::rich_editor::extensions::typography {

inline constexpr size_t kTypographyRuleCount = 22;

struct TypographyRuleSpec {
    std::string_view key;
    std::string_view pattern;
    std::string_view replacement;
};

// The rules in their order: key, pattern, default replacement.
const std::array<TypographyRuleSpec, kTypographyRuleCount>& typography_table();

struct TypographyOptions {
    std::array<std::optional<std::string>, kTypographyRuleCount> replacements;
    // Every rule on with its default text.
    static TypographyOptions defaults();
    // The option of a key, for configurations; null for an unknown key.
    std::optional<std::string>* option(std::string_view key);
};

std::vector<input_rules::InputRule> typography(const TypographyOptions& options);

}  // namespace kiv_base::rich_editor::extensions::typography
