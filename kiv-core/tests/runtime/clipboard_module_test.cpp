// The `Clipboard` module through the engine: the capability refusal, writes queued to the root node
// at once, reads waiting for the platform's answer, and the image limit's message.

#include "kiv-core/runtime/clipboard/clipboard.h"
#include "kiv-core/tests/runtime/module_stage.h"

#include <gtest/gtest.h>

namespace kiv_core::runtime::clipboard {
namespace {

using element::Json;
using testing::ModuleStage;

class ClipboardModule : public ModuleStage {
public:
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        for (const auto& [node, command] : h.core.commands) out.push_back(fmt::format("{} {}", node, ops::debug_text(command)));
        return out;
    }
};

TEST_F(ClipboardModule, WithoutTheCapabilityEveryFunctionIsRejectedAndNothingIsAsked) {
    rules = std::make_shared<const access::Access>(access::Capabilities{}, std::nullopt);
    const std::string refused =
        "! Error: the clipboard is not granted: add `\"clipboard\": true` to capabilities in kiv.json "
        "[code=ERR_ACCESS_DENIED] [permission=clipboard] [resource=]";
    for (const auto& f : Clipboard::FUNCTIONS) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(call(Clipboard::FUNCTIONS, f.name, {Json("data:image/png;base64,AA==")}).state(), refused);
    }
    EXPECT_TRUE(commands().empty());
}

TEST_F(ClipboardModule, ArgumentsAreRefusedByName) {
    EXPECT_EQ(call(Clipboard::FUNCTIONS, "writeText", {Json(1)}).state(),
              "thrown TypeError: Clipboard.writeText: `text`: expected a string, got 1");
    EXPECT_EQ(call(Clipboard::FUNCTIONS, "writeImage", {}).state(),
              "thrown TypeError: Clipboard.writeImage: `src`: expected a string, got undefined");
}

TEST_F(ClipboardModule, WritesResolveOnceQueuedAndReadsWaitForTheAnswer) {
    EXPECT_EQ(call(Clipboard::FUNCTIONS, "writeText", {Json("hello")}).state(), "= undefined");
    EXPECT_EQ(call(Clipboard::FUNCTIONS, "writeImage", {Json("data:image/png;base64,AA==")}).state(), "= undefined");
    EXPECT_EQ(commands(), (std::vector<std::string>{"1 SetClipboard(\"hello\")",
                                                    "1 SetClipboardImage(\"data:image/png;base64,AA==\")"}));
    h.core.commands.clear();
    for (const char* read : {"readText", "hasText", "readImage", "hasImage", "readFiles"})
        EXPECT_EQ(call(Clipboard::FUNCTIONS, read, {}).state(), "pending") << read;
    EXPECT_EQ(commands().size(), 5u);
}

TEST_F(ClipboardModule, WhereTheClipboardHoldsTextOnlyImagesAreRefused) {
    os = 1;
    EXPECT_EQ(call(Clipboard::FUNCTIONS, "readImage", {}).state(),
              "! Error: Clipboard.readImage: the clipboard holds text only on android "
              "[code=ERR_FEATURE_UNAVAILABLE_ON_PLATFORM]");
    EXPECT_EQ(call(Clipboard::FUNCTIONS, "writeImage", {Json("data:,")}).state(),
              "! Error: Clipboard.writeImage: the clipboard holds text only on android "
              "[code=ERR_FEATURE_UNAVAILABLE_ON_PLATFORM]");
    EXPECT_EQ(call(Clipboard::FUNCTIONS, "hasImage", {}).state(), "pending");
    EXPECT_EQ(commands().size(), 1u);
}

TEST(ClipboardLimit, TheRefusalNamesBytesAndWholeMegabytesRoundedUp) {
    struct Case {
        uint64_t bytes;
        const char* megabytes;
    };
    for (const Case& c : {Case{50'331'649, "49"}, Case{52'428'800, "50"}, Case{52'428'801, "51"}}) {
        auto error = too_large(c.bytes);
        EXPECT_EQ(error.message(), fmt::format("Clipboard.readImage: the clipboard's image is {} bytes ({} MB), over "
                                               "the 48 MB an app reads",
                                               c.bytes, c.megabytes));
        EXPECT_EQ(testing::described(error).ends_with("[code=ERR_KIV_QUOTA_EXCEEDED]"), true);
    }
}

}  // namespace
}  // namespace kiv_core::runtime::clipboard
