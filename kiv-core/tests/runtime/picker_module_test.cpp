// The `Picker` module through the engine: the decoding of options with nested messages, the check
// order (decoding, limit, values, capability), the requests the core sends and the answers'
// script form.

#include "kiv-core/runtime/picker/picker.h"
#include "kiv-core/tests/runtime/module_stage.h"

#include <fmt/ranges.h>
#include <gtest/gtest.h>

namespace kiv_core::runtime::picker {
namespace {

using element::Json;
using testing::ModuleStage;
namespace core_picker = kiv_core::picker;

class PickerModule : public ModuleStage {
public:
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (const auto& [node, command] : h.core.commands) {
            const auto& variant = static_cast<const ops::CommandVariant&>(command);
            if (auto* f = std::get_if<ops::command::PickFiles>(&variant)) {
                std::string filters;
                for (const auto& filter : f->request->filters)
                    filters += " " + filter.name + ":" + fmt::format("{}", fmt::join(filter.extensions, ","));
                out.push_back(fmt::format("files {} limit={}{}", f->id, f->request->limit, filters));
            } else if (auto* i = std::get_if<ops::command::PickImages>(&variant)) {
                out.push_back(fmt::format("images {} limit={} max={} quality={} current={}", i->id, i->request->limit,
                                          i->request->max_dimension ? i->request->max_dimension->value : -1,
                                          i->request->quality.value_or(-1),
                                          i->request->format == core_picker::PickFormat::Current));
            }
        }
        return out;
    }
};

TEST_F(PickerModule, OptionsAreDecodedWithNestedMessages) {
    const std::string files = "thrown TypeError: Picker.pickFiles: `options`: ";
    const std::string images = "thrown TypeError: Picker.pickImages: `options`: ";
    struct Case {
        const char* function;
        Json options;
        std::string expected;
    };
    const Case cases[] = {
        {"pickFiles", Json(3), files + "expected an object, got 3"},
        {"pickFiles", Json{{"limit", 0}, {"many", true}}, files + "unknown field `many`"},
        {"pickFiles", Json{{"multiple", "yes"}}, files + "`multiple`: expected a boolean, got \"yes\""},
        {"pickFiles", Json{{"filters", "png"}}, files + "`filters`: expected an array, got \"png\""},
        {"pickFiles", Json{{"filters", {Json{{"extensions", {"png"}}}}}}, files + "`filters`: [0]: `name` is missing"},
        {"pickFiles", Json{{"filters", {Json{{"name", "A"}, {"extensions", {"a"}}}, Json{{"name", "B"}}}}},
         files + "`filters`: [1]: `extensions` is missing"},
        {"pickFiles", Json{{"filters", {Json{{"name", "A"}, {"extensions", {"a"}}, {"x", 1}}}}},
         files + "`filters`: [0]: unknown field `x`"},
        {"pickImages", Json{{"format", "heic"}}, images + "`format`: expected one of \"compatible\" | \"current\", got \"heic\""},
        {"pickImages", Json{{"quality", "high"}}, images + "`quality`: expected a number, got \"high\""},
    };
    for (const Case& c : cases) EXPECT_EQ(call(Picker::FUNCTIONS, c.function, {c.options}).state(), c.expected);
    EXPECT_TRUE(sent().empty());
}

TEST_F(PickerModule, ChecksRunInOrderBeforeAnyPanelShows) {
    rules = std::make_shared<const access::Access>(access::Capabilities{}, std::nullopt);
    const std::string refused =
        "! Error: the picker is not granted: add `\"picker\": true` to capabilities in kiv.json [code=ERR_ACCESS_DENIED] "
        "[permission=picker] [resource=]";
    struct Case {
        const char* function;
        Json options;
        std::string expected;
    };
    const Case cases[] = {
        // The limit before the capability, even when `multiple` is not set.
        {"pickFiles", Json{{"limit", 0}}, "! RangeError: `limit` must be at least 1"},
        {"pickFiles", Json{{"multiple", true}, {"filters", {Json{{"name", "A"}, {"extensions", {"*", " . "}}}}}},
         "! RangeError: a filter's `extensions` must name at least one extension"},
        {"pickImages", Json{{"maxDimension", 0}}, "! RangeError: `maxDimension` must be at least 1"},
        {"pickImages", Json{{"quality", 1.01}}, "! RangeError: `quality` must be from 0 to 1"},
        {"pickImages", Json{{"limit", 0}, {"quality", 7}}, "! RangeError: `limit` must be at least 1"},
        {"pickImages", Json{{"quality", 1}}, refused},
        {"pickFiles", Json(nullptr), refused},
    };
    for (const Case& c : cases) EXPECT_EQ(call(Picker::FUNCTIONS, c.function, {c.options}).state(), c.expected);
    EXPECT_TRUE(sent().empty());
}

TEST_F(PickerModule, TheCoreSendsTheRequestTheOptionsAskFor) {
    call(Picker::FUNCTIONS, "pickFiles", {});
    call(Picker::FUNCTIONS, "pickFiles", {Json{{"limit", 7}}});
    call(Picker::FUNCTIONS, "pickFiles", {Json{{"multiple", true}, {"limit", 500}}});
    call(Picker::FUNCTIONS, "pickFiles",
         {Json{{"multiple", true}, {"filters", {Json{{"name", "Pictures"}, {"extensions", {"*.PNG", ".png", "Jpg"}}}}}}});
    call(Picker::FUNCTIONS, "pickImages", {});
    call(Picker::FUNCTIONS, "pickImages",
         {Json{{"multiple", true}, {"limit", 3}, {"maxDimension", 800}, {"quality", 0.5}, {"format", "current"}}});
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "files 0 limit=1",
                          "files 1 limit=1",
                          "files 2 limit=100",
                          "files 3 limit=100 Pictures:png,jpg",
                          "images 4 limit=1 max=-1 quality=-1 current=false",
                          "images 5 limit=3 max=800 quality=0.5 current=true",
                      }));
}

TEST_F(PickerModule, TheAnswerIsFinishedForThePickAndNeedsAHostThatMakesFiles) {
    auto picked = call(Picker::FUNCTIONS, "pickImages", {Json{{"multiple", true}, {"limit", 1}}});
    auto none = call(Picker::FUNCTIONS, "pickFiles", {});
    auto pending = ev.picks.take(0);
    ASSERT_TRUE(pending);
    // The platform answered more than the limit: the core cuts and fills in the list.
    std::vector<core_picker::PickedFile> files(2);
    files[0].name = "IMG.HEIC";
    pending->second->deliver(pending->first.finish(files));
    auto empty = ev.picks.take(1);
    ASSERT_TRUE(empty);
    empty->second->deliver({});
    settle();
    EXPECT_EQ(picked.state(), "unconverted a `File` cannot be made here");
    EXPECT_EQ(none.state(), "= []");
}

}  // namespace
}  // namespace kiv_core::runtime::picker
