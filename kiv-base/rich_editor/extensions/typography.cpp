#include "kiv-base/rich_editor/extensions/typography.h"


namespace kiv_base::rich_editor::extensions::typography {

namespace {

constexpr std::string_view kTypographyOpenDouble = "(?:^|[\\s{\\[(<'\"\\u{2018}\\u{201C}])(\")$";
constexpr std::string_view kTypographyOpenSingle = "(?:^|[\\s{\\[(<'\"\\u{2018}\\u{201C}])(')$";

// Compiled once per process, in table order.
const std::vector<pattern::Pattern>& typography_patterns() {
    static const std::vector<pattern::Pattern> compiled = [] {
        std::vector<pattern::Pattern> out;
        for (const TypographyRuleSpec& spec : typography_table()) out.push_back(pattern::Pattern::builtin(spec.pattern));
        return out;
    }();
    return compiled;
}

}  // namespace

const std::array<TypographyRuleSpec, kTypographyRuleCount>& typography_table() {
    static const std::array<TypographyRuleSpec, kTypographyRuleCount> table = {{
        {"emDash", "--$", "\xE2\x80\x94"},
        {"ellipsis", "\\.\\.\\.$", "\xE2\x80\xA6"},
        {"openDoubleQuote", kTypographyOpenDouble, "\xE2\x80\x9C"},
        {"closeDoubleQuote", "\"$", "\xE2\x80\x9D"},
        {"openSingleQuote", kTypographyOpenSingle, "\xE2\x80\x98"},
        {"closeSingleQuote", "'$", "\xE2\x80\x99"},
        {"leftArrow", "<-$", "\xE2\x86\x90"},
        {"rightArrow", "->$", "\xE2\x86\x92"},
        {"copyright", "\\(c\\)$", "\xC2\xA9"},
        {"trademark", "\\(tm\\)$", "\xE2\x84\xA2"},
        {"servicemark", "\\(sm\\)$", "\xE2\x84\xA0"},
        {"registeredTrademark", "\\(r\\)$", "\xC2\xAE"},
        {"oneHalf", "(?:^|\\s)(1/2)\\s$", "\xC2\xBD"},
        {"plusMinus", "\\+/-$", "\xC2\xB1"},
        {"notEqual", "!=$", "\xE2\x89\xA0"},
        {"laquo", "<<$", "\xC2\xAB"},
        {"raquo", ">>$", "\xC2\xBB"},
        {"multiplication", "\\d+\\s?([*x])\\s?\\d+$", "\xC3\x97"},
        {"superscriptTwo", "\\^2$", "\xC2\xB2"},
        {"superscriptThree", "\\^3$", "\xC2\xB3"},
        {"oneQuarter", "(?:^|\\s)(1/4)\\s$", "\xC2\xBC"},
        {"threeQuarters", "(?:^|\\s)(3/4)\\s$", "\xC2\xBE"},
    }};
    return table;
}

TypographyOptions TypographyOptions::defaults() {
    TypographyOptions out;
    for (size_t i = 0; i < kTypographyRuleCount; ++i) out.replacements[i] = std::string(typography_table()[i].replacement);
    return out;
}

std::optional<std::string>* TypographyOptions::option(std::string_view key) {
    for (size_t i = 0; i < kTypographyRuleCount; ++i) {
        if (typography_table()[i].key == key) return &replacements[i];
    }
    return nullptr;
}

std::vector<input_rules::InputRule> typography(const TypographyOptions& options) {
    std::vector<input_rules::InputRule> out;
    const std::vector<pattern::Pattern>& patterns = typography_patterns();
    for (size_t i = 0; i < kTypographyRuleCount; ++i) {
        if (!options.replacements[i]) continue;
        out.push_back(input_rules::InputRule::text(patterns[i], *options.replacements[i]));
    }
    return out;
}

}  // namespace kiv_base::rich_editor::extensions::typography
