// The platform's answers as the core reads them: clipboard answers from their named values, what
// each kind of clipboard read receives, and host replies nobody waits for any more.

#include "kiv-core/tests/events/events_fixture.h"

#include "kiv-core/element/ambient_requests.h"

#include <optional>

namespace kiv_core::core::events_test {
namespace {

namespace amb = element::ambient::action;
using element::task::Action;
using element::task::Answer;
using events::ClipboardAnswer;
using events::ClipboardImageAnswer;

TEST(ClipboardAnswers, AreReadFromTheirNamedValues) {
    struct Case {
        const char* name;
        EventPayload payload;
        ClipboardAnswer expected;
    };
    const auto image = [](std::string url, int32_t w, int32_t h) {
        ClipboardAnswer a;
        a.image = ClipboardImageAnswer{std::move(url), w, h};
        return a;
    };
    ClipboardAnswer files;
    files.files = {"a", "b"};
    ClipboardAnswer text;
    text.text = "second";
    text.has = true;
    ClipboardAnswer large;
    large.too_large = 50'331'649;
    const Case cases[] = {
        {"not named values", number(3), ClipboardAnswer{}},
        {"a data URL is kept", fields({{"uri", PayloadValue::text("data:image/png;base64,AAAA")}}),
         image("data:image/png;base64,AAAA", 0, 0)},
        {"another URL is dropped", fields({{"uri", PayloadValue::text("https://x/a.png")}}), ClipboardAnswer{}},
        {"too short to be a data URL", fields({{"uri", PayloadValue::text("data")}}), ClipboardAnswer{}},
        {"sizes round halves away from zero",
         fields({{"uri", PayloadValue::text("data:,")}, {"width", PayloadValue::number(2.5)},
                 {"height", PayloadValue::number(-2.5)}}),
         image("data:,", 3, -3)},
        {"files are the lines that are not empty", fields({{"files", PayloadValue::text("a\n\nb\r\n")}}), files},
        {"the last fitting pair wins",
         fields({{"text", PayloadValue::text("first")}, {"text", PayloadValue::number(1)},
                 {"text", PayloadValue::text("second")}, {"has", PayloadValue::boolean(true)}}),
         text},
        {"too large", fields({{"tooLarge", PayloadValue::number(50'331'649.7)}}), large},
    };
    for (const Case& c : cases) EXPECT_EQ(ClipboardAnswer::from_payload(c.payload), c.expected) << c.name;
}

TEST(ClipboardAnswers, ADataUrlThatDecodesPastTheLimitIsTooLargeAndStillKept) {
    // 67,108,868 base64 characters decode to 50,331,651 bytes; two of padding leave 50,331,649.
    std::string url = "data:;base64," + std::string(67'108'866, 'A') + "==";
    ClipboardAnswer answer = ClipboardAnswer::from_payload(fields({{"uri", PayloadValue::text(url)}}));
    EXPECT_EQ(answer.too_large, std::optional<uint64_t>(50'331'649));
    ASSERT_TRUE(answer.image);
    EXPECT_EQ(answer.image->url.size(), url.size());
}

TEST_F(EventsTest, EachClipboardReadReceivesItsPartOfTheAnswer) {
    using Checked = tl::expected<std::optional<element::ambient::ClipboardImage>, size_t>;
    Answer<Checked> empty_image, too_large;
    Answer<std::vector<std::string>> files;
    h.core.apply_action(Action::of(amb::ClipboardCheckedImage{empty_image}));
    h.core.apply_action(Action::of(amb::ClipboardCheckedImage{too_large}));
    h.core.apply_action(Action::of(amb::ClipboardFiles{files}));
    ASSERT_EQ(ev.clipboard_reads.size(), 3u);
    const uint32_t first = ev.clipboard_reads.next() - 3;

    ClipboardAnswer zero;
    zero.image = ClipboardImageAnswer{"data:,", 0, 0};
    h.core.answer_clipboard(first, zero);
    EXPECT_EQ(take(empty_image), opt(Checked(std::nullopt))) << "an image of no size is none";

    ClipboardAnswer large;
    large.too_large = 50'331'649;
    large.image = ClipboardImageAnswer{"data:,", 4, 4};
    h.core.answer_clipboard(first + 1, large);
    EXPECT_EQ(take(too_large), opt(Checked(tl::unexpected(size_t{50'331'649}))));

    ClipboardAnswer paths;
    paths.files = {"/a"};
    h.core.answer_clipboard(first + 2, paths);
    EXPECT_EQ(take(files), opt(std::vector<std::string>{"/a"}));
    h.core.answer_clipboard(first + 2, paths);  // answered already: dropped
    EXPECT_EQ(ev.clipboard_reads.size(), 0u);
}

TEST_F(EventsTest, AHostAnswerForACallNobodyAwaitsIsDroppedWithADebugLine) {
    const uint64_t id = ev.host_calls.file(std::make_shared<element::task::Output<
                                               tl::expected<element::Json, element::system::JsError>>>());
    const log::Level was = log::max_level();
    log::set_max_level(log::Level::Debug);
    log::Capture capture;
    h.core.answer_host(id, element::Json(1));
    log::set_max_level(was);
    EXPECT_FALSE(ev.host_calls.contains(id));
    EXPECT_EQ(capture.messages("js"),
              std::vector<std::string>{"kiv/host: dropped the answer to call " + std::to_string(id) +
                                       ", which no longer waits"});
}

}  // namespace
}  // namespace kiv_core::core::events_test
