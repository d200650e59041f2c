// `registerFont` through the engine: the source's decoding, bytes the text engine refuses, and a
// URL fetched first with its refusals, failures and statuses at the edges of success.

#include "kiv-core/runtime/fonts/fonts.h"
#include "kiv-core/tests/runtime/module_stage.h"

#include <gtest/gtest.h>

namespace kiv_core::runtime::fonts {
namespace {

using element::Json;
using element::services::FetchFailure;
using element::services::HttpResponse;
using testing::ModuleStage;

class FontsModule : public ModuleStage {
public:
    // Answers the oldest fetch the core queued and lets the call go on; the fetched URL.
    std::string answer_fetch(tl::expected<HttpResponse, FetchFailure> result) {
        if (ev.fetch_queue.empty()) return "no fetch";
        auto [id, request] = std::move(ev.fetch_queue.front());
        ev.fetch_queue.erase(ev.fetch_queue.begin());
        auto pending = ev.fetches.take(id);
        if (!pending) return "no pending fetch";
        pending->answer->deliver(std::move(result));
        settle();
        return request.url;
    }
    static HttpResponse response(uint16_t status, std::vector<uint8_t> body) {
        HttpResponse r;
        r.head.status = status;
        r.body = std::move(body);
        return r;
    }
};

TEST_F(FontsModule, TheSourceIsAUrlOrBytes) {
    for (const Json& bad : {Json(3), Json::object(), Json(nullptr), Json(true), Json::array({1, 300})}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_TRUE(call(Fonts::FUNCTIONS, "registerFont", {bad})
                        .state()
                        .starts_with("thrown TypeError: registerFont: `source`: expected a URL or a Uint8Array, got "));
    }
    EXPECT_EQ(call(Fonts::FUNCTIONS, "registerFont", {}).state(),
              "thrown TypeError: registerFont: `source`: expected a URL or a Uint8Array, got undefined");
}

TEST_F(FontsModule, BytesThatAreNoFontAreRejectedWithTheTextEnginesText) {
    auto registered = call(Fonts::FUNCTIONS, "registerFont", {Json::array({1, 2, 3, 4})});
    EXPECT_TRUE(registered.state().starts_with("! Error: registerFont: ")) << registered.state();
    EXPECT_TRUE(ev.fetch_queue.empty());
}

TEST_F(FontsModule, AUrlIsFetchedFirstAndOnlyASuccessfulStatusRegistersItsBody) {
    const std::string url = "https://fonts.example/brand.ttf";
    struct Case {
        tl::expected<HttpResponse, FetchFailure> answer;
        std::string expected;
    };
    const Case cases[] = {
        {response(404, {}), "! Error: registerFont: https://fonts.example/brand.ttf: status 404"},
        {response(300, {1, 2}), "! Error: registerFont: https://fonts.example/brand.ttf: status 300"},
        {response(199, {1, 2}), "! Error: registerFont: https://fonts.example/brand.ttf: status 199"},
        {tl::unexpected(FetchFailure{FetchFailure::Network{"connection refused"}}),
         "! Error: registerFont: https://fonts.example/brand.ttf: connection refused"},
        {tl::unexpected(FetchFailure{FetchFailure::Refused{"fonts.example is not granted", url}}),
         "! Error: registerFont: fonts.example is not granted [code=ERR_ACCESS_DENIED] [permission=network] "
         "[resource=https://fonts.example/brand.ttf]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        auto registered = call(Fonts::FUNCTIONS, "registerFont", {Json(url)});
        EXPECT_EQ(registered.state(), "pending");
        EXPECT_EQ(answer_fetch(c.answer), url);
        EXPECT_EQ(registered.state(), c.expected);
    }
    // 299 succeeds: its body goes to the text engine, which refuses these bytes as no font.
    auto registered = call(Fonts::FUNCTIONS, "registerFont", {Json(url)});
    answer_fetch(response(299, {1, 2, 3}));
    EXPECT_TRUE(registered.state().starts_with("! Error: registerFont: ")) << registered.state();
    EXPECT_EQ(registered.state().find("status"), std::string::npos) << registered.state();
}

}  // namespace
}  // namespace kiv_core::runtime::fonts
