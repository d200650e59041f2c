#include "kiv-core/element/asset/image_src_js.h"
#include "kiv-core/element/builder/run_listener.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/renderer/render_place.h"
#include "kiv-core/element/tokens.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kiv_core::element {
namespace {

using json_host::JsonHost;
using value::JsValue;

// A script host that knows one blob.
class BlobHost : public JsonHost {
public:
    std::optional<image::ImageData> image_blob(std::string_view url) const override {
        asked.push_back(std::string(url));
        if (url == "blob:" || url == "blob:known") return bytes;
        return std::nullopt;
    }
    image::ImageData bytes = image::ImageData::from({1, 2, 3});
    mutable std::vector<std::string> asked;
};

Json parse(const char* text) { return Json::parse(text); }

TEST(ImageSrcFromJs, TheEmptyStringIsNoImage) {
    BlobHost host;
    auto got = JsValue<asset::ImageSrc>::from_js(js::JsIn{host, host.value(Json(""))});
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->uri.view().empty());
    EXPECT_FALSE(got->data || got->size);
    EXPECT_EQ(got->scales, 0);
}

TEST(ImageSrcFromJs, AnythingElseThatIsNoSourceNamesWhatWasExpected) {
    BlobHost host;
    auto got = JsValue<asset::ImageSrc>::from_js(js::JsIn{host, host.value(Json(5))});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "expected a URL or an imported image, got 5");
}

TEST(ImageSrcFromJs, AnAddressAndAnImportedImage) {
    BlobHost host;
    auto plain = JsValue<asset::ImageSrc>::from_js(js::JsIn{host, host.value(Json("asset:/logo.png"))});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->uri.view(), "asset:/logo.png");
    auto imported = JsValue<asset::ImageSrc>::from_js(
        js::JsIn{host, host.value(parse(R"({"url": "asset:/a.png", "size": {"width": 4, "height": 2}})"))});
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->size, std::make_pair(4.0f, 2.0f));
    EXPECT_TRUE(host.asked.empty());
}

TEST(ImageSrcFromJs, OnlyBlobAddressesAreLookedUp) {
    BlobHost host;
    auto bare = JsValue<asset::ImageSrc>::from_js(js::JsIn{host, host.value(Json("blob:"))});
    ASSERT_TRUE(bare);
    ASSERT_TRUE(bare->data);
    EXPECT_TRUE(bare->data->same_bytes(host.bytes));
    auto no_colon = JsValue<asset::ImageSrc>::from_js(js::JsIn{host, host.value(Json("blob"))});
    ASSERT_TRUE(no_colon);
    EXPECT_FALSE(no_colon->data);
    auto unknown = JsValue<asset::ImageSrc>::from_js(js::JsIn{host, host.value(Json("blob:other"))});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->uri.view(), "blob:other");
    EXPECT_FALSE(unknown->data);
    EXPECT_EQ(host.asked, (std::vector<std::string>{"blob:", "blob:other"}));
}

TEST(ImageSrcEquality, BytesCompareByIdentity) {
    asset::ImageSrc a = asset::ImageSrc::from_uri(SharedString("blob:x"));
    asset::ImageSrc b = a;
    a.data = image::ImageData::from({1});
    b.data = image::ImageData::from({1});
    EXPECT_FALSE(a == b);
    b.data = a.data;
    EXPECT_TRUE(a == b);
}

TEST(Tokens, SettingAFontTwiceKeepsTheSecond) {
    tokens::Tokens t;
    t.set_font("body", "Inter");
    t.set_font("body", "Noto Sans");
    ASSERT_NE(t.font("body"), nullptr);
    EXPECT_EQ(t.font("body")->view(), "Noto Sans");
}

TEST(Decoding, ANestedDecodingRestoresTheOuterId) {
    EXPECT_EQ(renderer::decoding(), 0u);
    renderer::decoding_props_of(5, [] {
        EXPECT_EQ(renderer::decoding(), 5u);
        try {
            renderer::decoding_props_of(9, []() -> int { throw std::runtime_error("bad prop"); });
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(renderer::decoding(), 5u);
    });
    EXPECT_EQ(renderer::decoding(), 0u);
}

TEST(RunListener, TheHandlerRunsUnderTheListenersOwnerWhichIsRestoredAfterAFailure) {
    reactive::Runtime rt;
    auto entered = rt.enter();
    std::optional<reactive::Owner> seen;
    std::optional<builder::Listener<int>> listener;
    auto [root, _] = reactive::create_root([&] {
        listener = builder::Listener<int>::of_event([&](const int& v) {
            seen = reactive::Owner::current();
            if (v < 0) throw std::runtime_error("handler failed");
        });
        return 0;
    });
    const reactive::Owner before = reactive::Owner::current_or_detached();
    builder::run_listener(*listener, 1);
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, root);
    EXPECT_THROW(builder::run_listener(*listener, -1), std::runtime_error);
    EXPECT_EQ(reactive::Owner::current_or_detached(), before);
    root.dispose();
}

// Set when the closure's captured state is destroyed, and read by the closure after it dropped
// its listener; globals, so the closure reaches them without going through its own captures.
bool g_closure_state_destroyed = false;
bool g_destroyed_during_call = false;

TEST(RunListener, AHandlerThatReplacesTheListenerHoldingItRunsToTheEnd) {
    reactive::Runtime rt;
    auto entered = rt.enter();
    struct State {
        ~State() { g_closure_state_destroyed = true; }
    };
    g_closure_state_destroyed = false;
    g_destroyed_during_call = false;
    std::optional<builder::Listener<int>> holder;
    auto [root, _] = reactive::create_root([&] {
        holder = builder::Listener<int>::of_event([&holder, state = std::make_shared<State>()](const int&) {
            holder.reset();  // the element holding the listener is replaced
            g_destroyed_during_call = g_closure_state_destroyed;
        });
        return 0;
    });
    builder::run_listener(*holder, 1);
    EXPECT_FALSE(g_destroyed_during_call);
    EXPECT_TRUE(g_closure_state_destroyed);  // released once the call returned
    root.dispose();
}

}  // namespace
}  // namespace kiv_core::element
