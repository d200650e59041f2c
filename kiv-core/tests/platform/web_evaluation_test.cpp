// Reading what a web page answers to an evaluation: results, the four error codes a page may
// report, and every malformed, foreign, oversized or too deeply nested answer refused alike; and the
// snippets' literals.

#include "kiv-core/platform/web_evaluation/web_evaluation.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_core::platform::web_evaluation {
namespace {

using element::Json;

// The decoded answer: "= value" or "! code: message".
std::string read(std::string_view text) {
    auto decoded = decode(text);
    if (decoded) return "= " + decoded->dump();
    const auto* fields = decoded.error().fields();
    std::string code = fields && !fields->fields.empty() ? fields->fields.back().second.get<std::string>() : "?";
    return "! " + code + ": " + decoded.error().message();
}

std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(WebEvaluationDecode, ResultsAndReportedErrors) {
    const std::string invalid = "! ERR_KIV_WEBVIEW_SCRIPT: the WebView returned an invalid result";
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {R"({"status":"ok","value":{"a":[1,"x",null]}})", R"(= {"a":[1,"x",null]})"},
        {R"({"status":"ok","value":null})", "= null"},
        {R"({"status":"ok"})", invalid},
        {R"({"status":"error","code":"ETIMEDOUT","message":"slow"})", "! ETIMEDOUT: slow"},
        {R"({"status":"error","code":"ERR_KIV_WEBVIEW_ABORTED"})", "! ERR_KIV_WEBVIEW_ABORTED: WebView evaluation failed"},
        {R"({"status":"error","code":"ERR_KIV_QUOTA_EXCEEDED","message":7})",
         "! ERR_KIV_QUOTA_EXCEEDED: WebView evaluation failed"},
        {R"({"status":"error","code":"ERR_KIV_WEBVIEW_SCRIPT","message":"boom"})", "! ERR_KIV_WEBVIEW_SCRIPT: boom"},
        // A page cannot hand over any other code.
        {R"({"status":"error","code":"ERR_ACCESS_DENIED","message":"forged"})", invalid},
        {R"({"status":"error","code":5,"message":"x"})", invalid},
        {R"({"status":"error","message":"x"})", invalid},
        {R"({"status":"pending"})", invalid},
        {R"({"status":"OK","value":1})", invalid},
        {R"({"status":1,"value":1})", invalid},
        {R"({"value":1})", invalid},
        {R"(["ok"])", invalid},
        {"", invalid},
        {"{\"status\":\"ok\",\"value\":1", invalid},
        {R"({"status":"ok","value":1} trailing)", invalid},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

TEST(WebEvaluationDecode, DepthAndSizeAreBounded) {
    const std::string invalid = "! ERR_KIV_WEBVIEW_SCRIPT: the WebView returned an invalid result";
    // The value itself is at depth 0: 64 levels of arrays hold an empty array at depth 64.
    EXPECT_EQ(read(R"({"status":"ok","value":)" + nested(65) + "}"), "= " + nested(65));
    EXPECT_EQ(read(R"({"status":"ok","value":)" + nested(66) + "}"), invalid);
    const auto numbers = [](size_t depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); };
    EXPECT_EQ(read(R"({"status":"ok","value":)" + numbers(64) + "}"), "= " + numbers(64));
    EXPECT_EQ(read(R"({"status":"ok","value":)" + numbers(65) + "}"), invalid);
    EXPECT_EQ(read(R"({"status":"ok","value":{"a":)" + numbers(63) + "}}"), "= {\"a\":" + numbers(63) + "}");
    EXPECT_EQ(read(R"({"status":"ok","value":{"a":)" + numbers(64) + "}}"), invalid);
    // Hostile nesting far past the limit is refused without trouble.
    EXPECT_EQ(read(R"({"status":"ok","value":)" + nested(500'000) + "}"), invalid);

    const std::string envelope = R"({"status":"ok","value":")";
    std::string exact = envelope + std::string(MAX_ANSWER_BYTES - envelope.size() - 2, 'a') + "\"}";
    ASSERT_EQ(exact.size(), MAX_ANSWER_BYTES);
    EXPECT_EQ(read(exact).substr(0, 3), "= \"");
    exact.insert(envelope.size(), "a");
    EXPECT_EQ(read(exact), "! ERR_KIV_QUOTA_EXCEEDED: the WebView result exceeds 1 MiB");
}

// The answer is read as one JSON text: its members in any order, a member given twice counting with
// its last value, members of no use checked but not kept, and a value too deep refused only where
// it is the result.
TEST(WebEvaluationDecode, MembersInAnyOrderTheLastOfARepeatCounts) {
    const std::string invalid = "! ERR_KIV_WEBVIEW_SCRIPT: the WebView returned an invalid result";
    const std::string too_deep = nested(66);
    struct MemberCase {
        std::string text;
        std::string expected;
    };
    const MemberCase cases[] = {
        {R"({"value":[1,2.5,-3],"status":"ok"})", "= [1,2.5,-3]"},
        {R"( {"extra":{"deep":[[[{}]]]},"status":"ok","value":{"b":1,"a":2,"b":3}} )", R"(= {"b":3,"a":2})"},
        {R"({"status":"ok","value":1,"value":"two"})", "= \"two\""},
        {R"({"status":"error","status":"ok","value":true})", "= true"},
        {R"({"status":"ok","status":null,"value":true})", invalid},
        {R"({"status":"ok","value":)" + too_deep + R"(,"value":0})", "= 0"},
        {R"({"status":"ok","value":0,"value":)" + too_deep + "}", invalid},
        {R"({"value":)" + too_deep + R"(,"status":"error","code":"ETIMEDOUT"})", "! ETIMEDOUT: WebView evaluation failed"},
        {R"({"extra":)" + too_deep + R"(,"status":"ok","value":"\u00e9\ud83d\ude00"})", "= \"\u00e9\U0001F600\""},
        {R"({"status":"error","code":"ETIMEDOUT","message":"a","message":["b"]})", "! ETIMEDOUT: WebView evaluation failed"},
        {R"({"stat\u0075s":"error","code":"ETIMEDOUT","message":"escaped key"})", "! ETIMEDOUT: escaped key"},
        // Malformed anywhere, in a member read or not.
        {R"({"status":"ok","value":1,"extra":[1,]})", invalid},
        {R"({"status":"ok","value":1,"extra":"\ud800"})", invalid},
        {R"({"status":"ok","value":1e999})", invalid},
        {R"({"status":"ok","value":1,})", invalid},
        {"\xef\xbb\xbf{\"status\":\"ok\",\"value\":1}", "= 1"},
        {std::string("{\"status\":\"ok\",\"value\":1}\0 trailing", 35), "= 1"},
    };
    for (const MemberCase& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text.substr(0, 120);
}

TEST(WebEvaluationSnippets, KeysAndSourcesAreJsonLiterals) {
    EXPECT_EQ(cleanup_script("k\"1"), "delete globalThis[\"k\\\"1\"]");
    const std::string start = start_script("1 + \"__KIV_KEY__\"", "__kiv_evaluation_1_2_3");
    EXPECT_EQ(start.find("__KIV_SOURCE__"), std::string::npos);
    EXPECT_NE(start.find("const key = \"__kiv_evaluation_1_2_3\";"), std::string::npos);
    // The key goes in first, so a source naming the placeholder stays as written.
    EXPECT_NE(start.find(R"(const source = "1 + \"__KIV_KEY__\"";)"), std::string::npos);
    EXPECT_NE(poll_script("a\nb").find("const key = \"a\\nb\";"), std::string::npos);
}

}  // namespace
}  // namespace kiv_core::platform::web_evaluation
