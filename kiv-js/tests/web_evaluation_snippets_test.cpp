// The page side of web view evaluations, run in a script engine on page objects of the tests: the
// bounded copy of results with each refusal's message, promises kept under their key and polled
// once, an occupied key, cleanup, and what the engine side then reads from the answers.

#include "kiv-js/tests/js_vm.h"

#include "kiv-core/platform/web_evaluation/web_evaluation.h"

#include <gtest/gtest.h>

namespace kiv_js::testing {
namespace {

namespace evaluation = kiv_core::platform::web_evaluation;

constexpr const char* KEY = "__kiv_evaluation_1_2_3";

struct Page : JsVm {
    std::string start(std::string_view source) { return text(evaluation::start_script(source, KEY)); }
    std::string poll() { return text(evaluation::poll_script(KEY)); }
};

TEST(WebEvaluationSnippets, FinishedValuesAreCopiedWithinTheirBounds) {
    Page page;
    struct Case {
        const char* source;
        std::string expected;
    };
    const std::string script = R"({"status":"error","code":"ERR_KIV_WEBVIEW_SCRIPT","message":)";
    const Case cases[] = {
        {"1 + 2", R"({"status":"ok","value":3})"},
        {"({b: [true, null, 'x'], a: 1.5})", R"({"status":"ok","value":{"b":[true,null,"x"],"a":1.5}})"},
        {"var shared = {}; [shared, shared]", R"({"status":"ok","value":[{},{}]})"},
        {"var seen = 'page global'; seen", R"({"status":"ok","value":"page global"})"},
        {"throw new TypeError('nope')", script + R"("nope"})"},
        {"throw 'plain text'", script + R"("plain text"})"},
        {"undefined", script + R"("result contains a non-JSON value"})"},
        {"[1, () => 2]", script + R"("result contains a non-JSON value"})"},
        {"1 / 0", script + R"("result contains a non-JSON value"})"},
        {"new Date(0)", script + R"("result contains a non-plain object"})"},
        {"var loop = {}; loop.self = loop; loop", script + R"("result contains a circular value"})"},
        {"var deep = 1; for (let i = 0; i < 65; i++) deep = [deep]; deep", script + R"("result exceeds depth 64"})"},
        {"'x'.repeat(1048576)", R"({"status":"error","code":"ERR_KIV_QUOTA_EXCEEDED","message":"result exceeds 1 MiB"})"},
        {"new Array(2000000)", R"({"status":"error","code":"ERR_KIV_QUOTA_EXCEEDED","message":"result exceeds 1 MiB"})"},
        {"'é'.repeat(600000)", R"({"status":"error","code":"ERR_KIV_QUOTA_EXCEEDED","message":"result exceeds 1 MiB"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(page.start(c.source), c.expected) << c.source;
    // 64 levels pass.
    EXPECT_EQ(evaluation::decode(page.start("var ok = 1; for (let i = 0; i < 64; i++) ok = [ok]; ok")).has_value(), true);
    // A long message is cut to 512 code units.
    const std::string cut = page.start("throw new Error('m'.repeat(600))");
    EXPECT_EQ(cut, script + "\"" + std::string(512, 'm') + "\"}");
}

TEST(WebEvaluationSnippets, APromiseIsKeptUnderItsKeyAndHandedOverOnce) {
    Page page;
    EXPECT_EQ(page.start("Promise.resolve({n: 5})"), R"({"status":"pending"})");
    EXPECT_EQ(page.poll(), R"({"status":"pending"})");
    EXPECT_EQ(page.start("Promise.resolve(1)"),
              R"({"status":"error","code":"ERR_KIV_WEBVIEW_SCRIPT","message":"evaluation key is occupied"})");
    EXPECT_EQ(page.drain(), "");
    EXPECT_EQ(page.poll(), R"({"status":"ok","value":{"n":5}})");
    EXPECT_EQ(page.poll(),
              R"({"status":"error","code":"ERR_KIV_WEBVIEW_SCRIPT","message":"evaluation context was lost"})");

    EXPECT_EQ(page.start("Promise.reject(new Error('late'))"), R"({"status":"pending"})");
    EXPECT_EQ(page.drain(), "");
    auto decoded = evaluation::decode(page.poll());
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message(), "late");

    // Cleaned up before it settles: the settlement changes nothing and nothing is left behind.
    EXPECT_EQ(page.start("new Promise(r => { globalThis.finish = r; })"), R"({"status":"pending"})");
    EXPECT_EQ(page.text(evaluation::cleanup_script(KEY)), "true");
    EXPECT_EQ(page.text("finish(1); Object.getOwnPropertyNames(globalThis).includes('__kiv_evaluation_1_2_3')"),
              "false");
    EXPECT_EQ(page.drain(), "");
    EXPECT_EQ(page.text("Object.getOwnPropertyNames(globalThis).includes('__kiv_evaluation_1_2_3')"), "false");
}

}  // namespace
}  // namespace kiv_js::testing
