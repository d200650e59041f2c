// The fast JSON reader against the library's parser: the same texts accepted and refused, and the
// same values read from them, kind for kind (unsigned, signed and floating-point numbers, key order
// and repeated keys); reading to a depth and checking without building.

#include "kiv-core/element/json_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kiv_core::element {
namespace {

// A value written out with the kind of every number, so that 1, 1u and 1.0 differ.
std::string kinds_of(const Json& v) {
    switch (v.type()) {
    case Json::value_t::number_unsigned: return "u" + v.dump();
    case Json::value_t::number_integer: return "i" + v.dump();
    case Json::value_t::number_float: return "f" + v.dump();
    case Json::value_t::array: {
        std::string out = "[";
        for (const Json& item : v) out += kinds_of(item) + ",";
        return out + "]";
    }
    case Json::value_t::object: {
        std::string out = "{";
        for (auto it = v.begin(); it != v.end(); ++it) out += Json(it.key()).dump() + ":" + kinds_of(it.value()) + ",";
        return out + "}";
    }
    default: return v.dump();
    }
}

// What the library's parser makes of the text, in the same form: "refused" when it refuses it.
std::string by_parser(std::string_view text) {
    const Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    return parsed.is_discarded() ? "refused" : kinds_of(parsed);
}

std::string by_reader(std::string_view text) {
    const std::optional<Json> read = read_json(text);
    return read ? kinds_of(*read) : "refused";
}

TEST(JsonReader, ReadsAndRefusesAsTheParserDoes) {
    // Deep enough to show the reader keeps no stack of its own calls, shallow enough for the
    // parser's writer, which recurses.
    const std::string deep = std::string(2'000, '[') + std::string(2'000, ']');
    std::string wide = "{";
    for (int k = 0; k < 30; ++k) wide += "\"k" + std::to_string(k % 20) + "\":" + std::to_string(k) + ",";
    wide += "\"last\":{\"k3\":[true,false,null]}}";
    const std::vector<std::string> texts = {
        // Numbers: the kinds, the ranges of the integers, and floating point past them.
        "0", "-0", "7", "-7", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
        "-9223372036854775809", "1.5", "-0.0", "1e2", "1E+2", "-1e-2", "0.1", "1e-400", "5e-324",
        "2.2250738585072014e-308", "123456789012345678901234567890", "1" + std::string(400, '0'), "1e400",
        "-1e400", "01", "1.", ".5", "-", "+1", "1e", "1e+", "0x10", "- 1", "1.5e3.2", "NaN", "Infinity",
        // Strings: escapes, surrogate pairs, control characters, UTF-8 as the parser checks it.
        R"("")", R"("plain")", R"("\"\\\/\b\f\n\r\t")", R"("\u00e9\u00E9")", R"("\ud83d\ude00")",
        R"("\ud83d")", R"("\ude00")", R"("\ud83d\u0041")", R"("\ud83dx")", R"("\u0000")", R"("\u12")",
        R"("\x")", R"("\U0041")", "\"a\x01\"", "\"\x7f\"", "\"\xc3\xa9\"", "\"\xc0\x80\"", "\"\xc1\xbf\"",
        "\"\xe0\x9f\x80\"", "\"\xed\xa0\x80\"", "\"\xef\xbf\xbf\"", "\"\xf0\x9f\x98\x80\"", "\"\xf4\x8f\xbf\xbf\"",
        "\"\xf4\x90\x80\x80\"", "\"\xf5\x80\x80\x80\"", "\"\x80\"", "\"\xe2\x82\"", "\"unterminated",
        std::string("\"nul\0inside\"", 12), "\"a long text of more than eight bytes with é and \\n in it\"",
        // Structures, white space, literals and what may follow a value.
        "[]", "{}", " [ 1 , 2 ]\r\n\t", "[1,]", "[,1]", "[1 2]", "{\"a\":1,}", "{\"a\" 1}", "{1:2}",
        "{\"a\":1,\"a\":2}", "{\"a\":1,\"b\":2,\"a\":{\"c\":3}}", "{\"a\":[1,{\"b\":null}],\"c\":\"d\"}", wide,
        deep, deep + "]", "[" + deep, "true", "false", "null", "nul", "truex", "[1]x", "\"a\"\"b\"",
        // The parser takes a NUL byte where a token would start for the end of the text.
        std::string("1\0", 2), std::string("[1] \0 x", 7), std::string("[1,\0]", 5), std::string("\0", 1),
        std::string("{\"a\"\0:1}", 8), "", "   ", "1 2", "[1]]", "{\"a\":1}}",
        // A byte-order mark only at the very start, and only whole.
        "\xef\xbb\xbf{\"a\":1}", "\xef\xbb\xbf", "\xef\xbb 1", " \xef\xbb\xbf" "1", "\xef\xbb\xbf \t[2]",
    };
    for (const std::string& text : texts) EXPECT_EQ(by_reader(text), by_parser(text)) << text.substr(0, 80);

    // Far deeper than any call stack would take.
    const std::string deeper = std::string(500'000, '[') + std::string(500'000, ']');
    EXPECT_TRUE(read_json(deeper).has_value());
    EXPECT_FALSE(read_json(deeper + "]").has_value());
    EXPECT_FALSE(read_json(deeper.substr(1)).has_value());
}

// Random values written with random white space, then damaged a byte at a time: every text read as
// the parser reads it.
TEST(JsonReader, AgreesWithTheParserOnRandomAndDamagedTexts) {
    std::mt19937 rng(20261229);
    const auto pick = [&](size_t n) { return size_t(rng() % n); };
    const char* const atoms[] = {"0",    "-0",         "12",   "-12",  "3.25", "-1e-3", "1E5", "18446744073709551616",
                                 "true", "false",      "null", "\"\"", "\"a\"", "\"\\u00e9x\"", "\"\\ud834\\udd1e\"",
                                 "\"é\"", "\"tab\\t\""};
    const char* const spaces[] = {"", "", " ", "\n", "\t ", "\r\n"};
    std::function<std::string(int)> value = [&](int depth) -> std::string {
        const size_t kind = depth > 5 ? 0 : pick(4);
        const std::string s = spaces[pick(6)];
        if (kind <= 1) return s + atoms[pick(std::size(atoms))] + s;
        std::string out = s + (kind == 2 ? "[" : "{");
        const size_t n = pick(5);
        for (size_t k = 0; k < n; ++k) {
            if (k) out += ",";
            if (kind == 3) out += s + "\"" + std::string(1, char('a' + pick(4))) + "\"" + s + ":";
            out += value(depth + 1);
        }
        return out + (kind == 2 ? "]" : "}") + s;
    };
    std::string damage = "[]{},:\"\\ 0-.eE+tfnu\x01\xc3\xa9\xff";
    damage.push_back('\0');
    for (int round = 0; round < 4000; ++round) {
        std::string text = value(0);
        ASSERT_EQ(by_reader(text), by_parser(text)) << text;
        for (int hurt = 0; hurt < 3; ++hurt) {
            const size_t at = pick(text.size() + 1);
            switch (pick(3)) {
            case 0: text.insert(at, 1, damage[pick(damage.size())]); break;
            case 1:
                if (at < text.size()) text.erase(at, 1);
                break;
            default:
                if (at < text.size()) text[at] = damage[pick(damage.size())];
            }
            ASSERT_EQ(by_reader(text), by_parser(text)) << text;
        }
    }
}

TEST(JsonReader, ReadsToADepthAndChecksWithoutBuilding) {
    struct DepthCase {
        std::string text;
        size_t max_depth;
        bool reads;
        bool too_deep;
        std::string value;  // kinds_of the value read, when it is not too deep
    };
    const std::vector<DepthCase> cases = {
        {"[[1]] ,", 2, true, false, "[[u1,],]"},
        {"[[1]] ,", 1, true, true, ""},
        {"[[]] ,", 1, true, false, "[[],]"},
        {"{\"a\":{\"b\":2}}", 1, true, true, ""},
        {"{\"a\":{}}", 1, true, false, "{\"a\":{},}"},
        // Past the depth the rest is still checked.
        {"[[1 2]]", 0, false, true, ""},
        {"[[1e999]]", 0, false, true, ""},
        {"7", 0, true, false, "u7"},
    };
    for (const DepthCase& c : cases) {
        JsonReader in(c.text);
        Json out = 5;
        bool too_deep = false;
        EXPECT_EQ(in.value(out, c.max_depth, too_deep), c.reads) << c.text;
        EXPECT_EQ(too_deep, c.too_deep) << c.text;
        if (c.reads && !c.too_deep) {
            EXPECT_EQ(kinds_of(out), c.value) << c.text;
        }
        if (c.reads && c.too_deep) {
            EXPECT_TRUE(out.is_null()) << c.text;
        }
    }

    // Checking a value reads it to its end and no further; a malformed one is refused.
    JsonReader in(R"( {"a":[1,{"b":"\u00e9"}]} , "next")");
    EXPECT_TRUE(in.skip());
    EXPECT_TRUE(in.take(','));
    std::string next;
    EXPECT_TRUE(in.string(next));
    EXPECT_EQ(next, "next");
    EXPECT_TRUE(in.at_end());
    JsonReader bad(R"({"a":[1,}])");
    EXPECT_FALSE(bad.skip());
    EXPECT_FALSE(JsonReader("\xef\xbb").started());
}

}  // namespace
}  // namespace kiv_core::element
