#include "kiv-core/element/keyboard.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/image_value.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/ops/command.h"

namespace kiv_core::element {
namespace {

// A JSON host that can refuse to store one field and remembers which handles were released.
class FailingHost : public JsonHost {
public:
    explicit FailingHost(std::string refused, std::string error = "the heap is full")
        : m_refused(std::move(refused)), m_error(std::move(error)) {}

    js::Result<void> set_field(JsRaw object, std::string_view name, JsRaw value) const override {
        if (name == m_refused) return tl::make_unexpected(m_error);
        return JsonHost::set_field(object, name, value);
    }
    js::Result<JsRaw> new_object() const override {
        auto made = JsonHost::new_object();
        if (made) objects.push_back(made->a);
        return made;
    }
    void free(JsRaw value) const override { freed.insert(value.a); }

    mutable std::vector<uint64_t> objects;
    mutable std::multiset<uint64_t> freed;

private:
    std::string m_refused;
    std::string m_error;
};

template <class T>
Json js_of(const T& value) {
    JsonHost host;
    auto made = value::to_js(value, host);
    EXPECT_TRUE(made) << made.error();
    return *host.to_json(made->raw());
}

TEST(ImageSizeToJs, IsAnObjectOfWidthAndHeight) {
    EXPECT_EQ(js_of(task::ImageSize{640, 480}), Json::parse(R"({"width":640,"height":480})"));
    EXPECT_EQ(js_of(task::ImageSize{-1, 0}), Json::parse(R"({"width":-1,"height":0})"));
}

TEST(ClipboardImageToJs, CarriesTheUrlAndTheSizeInItsOwnForm) {
    ambient::ClipboardImage image{"data:image/png;base64,AAAA",
                                  {geometry::DevicePixels(32), geometry::DevicePixels(16)}};
    EXPECT_EQ(js_of(image), Json::parse(R"({"url":"data:image/png;base64,AAAA","size":{"width":32,"height":16}})"));
    EXPECT_EQ(js_of(image.size), Json::parse(R"({"width":32,"height":16})"));
    EXPECT_EQ(js_of(std::optional<ambient::ClipboardImage>(image)), js_of(image));
}

TEST(ClipboardImageToJs, AnAbsentImageIsNull) {
    EXPECT_EQ(js_of(std::optional<ambient::ClipboardImage>()), Json(nullptr));
}

// Each step of building that can fail: the whole object built so far is released and the host's
// error comes back unchanged.
TEST(ClipboardImageToJs, AHostFailureReleasesTheHalfBuiltObjectAndPassesTheErrorOn) {
    ambient::ClipboardImage image{"data:,", {geometry::DevicePixels(1), geometry::DevicePixels(2)}};
    for (const char* refused : {"url", "size", "width", "height"}) {
        SCOPED_TRACE(refused);
        FailingHost host(refused);
        auto made = value::to_js(image, host);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error(), "the heap is full");
        ASSERT_FALSE(host.objects.empty());
        for (uint64_t object : host.objects) EXPECT_EQ(host.freed.count(object), 1u) << object;
    }
}

TEST(ImageSizeToJs, AHostFailureReleasesTheObject) {
    for (const char* refused : {"width", "height"}) {
        SCOPED_TRACE(refused);
        FailingHost host(refused, "out of memory");
        auto made = value::to_js(task::ImageSize{3, 4}, host);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error(), "out of memory");
        ASSERT_EQ(host.objects.size(), 1u);
        EXPECT_EQ(host.freed.count(host.objects[0]), 1u);
    }
}

TEST(ImageSizeToJs, ASuccessfulBuildReleasesNothingItHandsBack) {
    FailingHost host("none");
    auto made = value::to_js(task::ImageSize{3, 4}, host);
    ASSERT_TRUE(made);
    EXPECT_EQ(host.freed.count(made->raw().a), 0u);
}

TEST(KeyboardModule, DeclaresOneFunctionDismissWithoutAResult) {
    auto spec = module::ModuleSpec::of<keyboard::Keyboard>();
    EXPECT_EQ(spec->name, "Keyboard");
    ASSERT_EQ(spec->functions.size(), 1u);
    const module::FunctionSpec& dismiss = spec->functions[0];
    EXPECT_EQ(dismiss.name, "dismiss");
    EXPECT_EQ(dismiss.length(), 0u);
    EXPECT_FALSE(dismiss.returns_promise());
    EXPECT_TRUE(spec->constants.empty());
    EXPECT_EQ(module::function_label(*spec, "dismiss"), "Keyboard.dismiss");
}

TEST(KeyboardModule, DismissQueuesABlurForTheRootAndReturnsUndefined) {
    auto spec = module::ModuleSpec::of<keyboard::Keyboard>();
    const auto* native = std::get_if<module::NativeOp>(&spec->functions[0].call);
    ASSERT_NE(native, nullptr);
    JsonHost host;
    auto operation = native->call(host);
    ASSERT_TRUE(operation);
    module::ModuleCx cx;
    auto result = (*operation)(cx);
    ASSERT_TRUE(result);

    auto actions = cx.take_actions();
    ASSERT_EQ(actions.size(), 1u);
    auto* command = actions[0].as<ambient::action::NodeCommand>();
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->node, 1u);
    EXPECT_TRUE(std::holds_alternative<ops::command::Blur>(command->command));

    auto value = std::move(**result).to_js_value(host);
    ASSERT_TRUE(value);
    EXPECT_EQ(host.kind(value->raw()), js::JsKind::Undefined);
}

}  // namespace
}  // namespace kiv_core::element
