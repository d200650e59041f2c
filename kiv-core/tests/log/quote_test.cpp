#include "kiv-core/log/quote.h"

#include <gtest/gtest.h>

namespace kiv_core {
namespace {

TEST(DebugQuote, EscapesQuotesBackslashesAndControlCharacters) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(a\b)", R"("a\\b")"},
        {"tab\tnew\nret\r", R"("tab\tnew\nret\r")"},
        {std::string_view("nul\0x", 5), R"("nul\0x")"},
        {"\x1b[0m\x7f", R"("\u{1b}[0m\u{7f}")"},
        {"caf\xc3\xa9 \xe2\x80\xa6", "\"caf\xc3\xa9 \xe2\x80\xa6\""},
        {"it's", R"("it's")"},
    };
    for (const Case& c : cases) EXPECT_EQ(debug_quote(c.in), c.out) << c.in;
}

TEST(DebugQuote, FormatsThroughFmt) {
    EXPECT_EQ(fmt::format("on_key: {} is not a key", Quoted{"ctrl+\"q"}), R"(on_key: "ctrl+\"q" is not a key)");
}

}  // namespace
}  // namespace kiv_core
