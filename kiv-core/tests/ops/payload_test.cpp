#include "kiv-core/ops/payload.h"

#include <gtest/gtest.h>

#include "kiv-core/element/desktop/live_windows.h"
#include "kiv-core/element/json.h"
#include "kiv-core/ops/keywords.h"
#include "kiv-core/speech/speech.h"

namespace kiv_core::ops {
namespace {

using element::Json;
using geometry::Points;

PageBounds rect(float x, float y, float w, float h) {
    return PageBounds{PagePoint{Points(x), Points(y)}, PageSize{Points(w), Points(h)}};
}

PayloadField named(const char* name, PayloadValue value) {
    return PayloadField{SharedString::from_static(name), std::move(value)};
}

TEST(PayloadValue, WholeNumbersReachScriptsAsIntegers) {
    struct Case {
        double value;
        std::optional<int32_t> integer;
    };
    const Case cases[] = {
        {3.0, 3},
        {3.5, std::nullopt},
        {-2147483648.0, INT32_MIN},
        {2147483647.0, INT32_MAX},
        {2147483648.0, std::nullopt},
        {4294967296.0, std::nullopt},
        {-0.0, 0},
        {std::nan(""), std::nullopt},
        {INFINITY, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PayloadValue::number(c.value).script_integer(), c.integer) << c.value;
    }
    EXPECT_EQ(PayloadValue::text("3").script_integer(), std::nullopt);
    EXPECT_EQ(PayloadValue::boolean(true).script_integer(), std::nullopt);
}

TEST(PayloadValue, KindsKeepTheirOrderAndReadOnlyAsThemselves) {
    EXPECT_EQ(PayloadValue::number(1).kind(), PayloadValue::Kind::Number);
    EXPECT_EQ(PayloadValue::boolean(true).kind(), PayloadValue::Kind::Bool);
    EXPECT_EQ(PayloadValue::text("a").kind(), PayloadValue::Kind::Text);
    EXPECT_EQ(PayloadValue().kind(), PayloadValue::Kind::Null);
    EXPECT_EQ(PayloadValue::point({}).kind(), PayloadValue::Kind::Point);
    EXPECT_EQ(PayloadValue::size({}).kind(), PayloadValue::Kind::Size);
    EXPECT_EQ(PayloadValue::bounds({}).kind(), PayloadValue::Kind::Bounds);
    EXPECT_EQ(static_cast<int>(PayloadValue::Kind::Bounds), 6);

    // A boolean is never read as a number, nor a number as a boolean.
    EXPECT_EQ(PayloadValue::boolean(true).as_number(), std::nullopt);
    EXPECT_EQ(PayloadValue::number(1).as_bool(), std::nullopt);
    EXPECT_EQ(PayloadValue::number(1).as_text(), nullptr);
    EXPECT_EQ(PayloadValue::bounds(rect(1, 2, 3, 4)).as_bounds(), rect(1, 2, 3, 4));
    EXPECT_EQ(PayloadValue::bounds(rect(1, 2, 3, 4)).as_point(), std::nullopt);
    EXPECT_NE(PayloadValue::number(std::nan("")), PayloadValue::number(std::nan("")));
}

TEST(EventPayload, EmptyIsTheFirstFormAndTheDefault) {
    EventPayload p;
    EXPECT_EQ(p.kind(), EventPayload::Kind::Empty);
    EXPECT_EQ(p.form().index(), 0u);
    EXPECT_EQ(p, EventPayload(payload::Empty{}));
}

TEST(EventPayload, FieldLookupSeesOnlyTheFirstPairOfAName) {
    EventPayload p = EventPayload::fields({named("start", PayloadValue::text("x")),
                                           named("start", PayloadValue::number(4)),
                                           named("end", PayloadValue::number(9))});
    ASSERT_NE(p.field("start"), nullptr);
    EXPECT_EQ(p.field("start")->kind(), PayloadValue::Kind::Text);
    EXPECT_EQ(p.field("end")->as_number(), 9.0);
    EXPECT_EQ(p.field("End"), nullptr);
    EXPECT_EQ(p.field("en"), nullptr);
    EXPECT_EQ(EventPayload(payload::Text{"start"}).field("start"), nullptr);
}

TEST(EventPayload, AddingAFieldTurnsAnEmptyPayloadIntoNamedValues) {
    EventPayload p;
    EXPECT_TRUE(p.add_field(SharedString::from_static("pageBounds"), PayloadValue::bounds(rect(0, 0, 1, 1))));
    EXPECT_EQ(p.kind(), EventPayload::Kind::Fields);
    EXPECT_EQ(p.field_list()->size(), 1u);

    EventPayload text = payload::Text{"t"};
    EXPECT_FALSE(text.add_field(SharedString::from_static("x"), PayloadValue::number(1)));
    EXPECT_EQ(text, EventPayload(payload::Text{"t"}));
}

TEST(EventPayload, CaretIsTheSingleNamedRectangleBounds) {
    EventPayload p = EventPayload::caret(rect(1, 2, 1, 14));
    ASSERT_EQ(p.kind(), EventPayload::Kind::Fields);
    ASSERT_EQ(p.field_list()->size(), 1u);
    EXPECT_EQ(p.field_list()->front().name.view(), "bounds");
    EXPECT_EQ(p.field("bounds")->as_bounds(), rect(1, 2, 1, 14));
}

TEST(EventPayload, IntoPasteOfNothingIsAnEmptyPaste) {
    EventPayload p = EventPayload().into_paste();
    auto* paste = p.get_if<payload::Paste>();
    ASSERT_NE(paste, nullptr);
    EXPECT_EQ(*paste->event, PasteEvent{});
}

TEST(EventPayload, IntoPasteKeepsTheLastTextOfEachNameAndDropsTheRest) {
    EventPayload p =
        EventPayload::fields(
            {named("text", PayloadValue::text("first")), named("html", PayloadValue::text("<b>x</b>")),
             named("text", PayloadValue::text("second")), named("text", PayloadValue::number(3)),
             named("uris", PayloadValue::text("file:///a"))})
            .into_paste();
    auto* paste = p.get_if<payload::Paste>();
    ASSERT_NE(paste, nullptr);
    EXPECT_EQ(paste->event->text, "second");
    EXPECT_EQ(paste->event->html, "<b>x</b>");
    EXPECT_TRUE(paste->event->files.empty());
    EXPECT_TRUE(paste->event->uris.empty());
}

TEST(EventPayload, IntoPasteLeavesOtherPayloadsUnchanged) {
    EventPayload key = EventPayload::fields({});
    key = payload::Text{"Enter"};
    EXPECT_EQ(EventPayload(key).into_paste(), key);

    EventPayload already = EventPayload::paste(PasteEvent{"a", "", {}, {"u"}});
    auto* before = already.get_if<payload::Paste>()->event.get();
    EventPayload after = std::move(already).into_paste();
    EXPECT_EQ(after.get_if<payload::Paste>()->event.get(), before);
}

TEST(EventPayload, EqualityComparesJsonStrictlyAndBoxesByContent) {
    EXPECT_EQ(EventPayload::native("tap", Json::parse(R"({"a":1,"b":2})")),
              EventPayload::native("tap", Json::parse(R"({"b":2,"a":1})")));
    EXPECT_NE(EventPayload::native("tap", Json::parse("1")), EventPayload::native("tap", Json::parse("1.0")));
    EXPECT_NE(EventPayload::native("tap", Json::parse("1")), EventPayload::native("tip", Json::parse("1")));
    EXPECT_EQ(EventPayload::json(Json::parse("[1]")), EventPayload::json(Json::parse("[1]")));
    EXPECT_EQ(EventPayload::paste(PasteEvent{"a", "", {}, {}}),
              EventPayload::paste(PasteEvent{"a", "", {}, {}}));
    EXPECT_NE(EventPayload::paste(PasteEvent{"a", "", {}, {}}),
              EventPayload::paste(PasteEvent{"b", "", {}, {}}));
    speech::SpeechEvent heard = speech::event::Result{"hi", true};
    EXPECT_EQ(EventPayload::speech(2, heard), EventPayload::speech(2, heard));
    EXPECT_NE(EventPayload::speech(2, heard), EventPayload::speech(3, heard));
    // Pan and cancelled pan carry the same fields but are different forms.
    EXPECT_NE(EventPayload(payload::Pan{}), EventPayload(payload::PanCancel{}));
}

TEST(EventPayload, WindowEventSubKindsFollowTheirOrder) {
    using element::desktop::CloseReason;
    using element::desktop::WindowCloseCause;
    EXPECT_EQ(WindowEvent{desktop::window_state::WindowState{}}.sub_kind(), 0);
    EXPECT_EQ(WindowEvent{geometry::Edges<Points>::all(Points(28))}.sub_kind(), 1);
    EXPECT_EQ(WindowEvent{CloseReason::Shortcut}.sub_kind(), 2);
    EXPECT_EQ(WindowEvent{WindowCloseCause::Escape}.sub_kind(), 3);
    EXPECT_NE(EventPayload(payload::Window{WindowEvent{CloseReason::Shortcut}}),
              EventPayload(payload::Window{WindowEvent{CloseReason::Menu}}));
}

TEST(EventPayload, PressAndMouseDefaultsAreAllZeroWithoutButtons) {
    PressEvent press;
    EXPECT_EQ(press.click_count, 0u);
    EXPECT_EQ(press.modifiers, Modifiers{});
    MouseEvent mouse;
    EXPECT_EQ(mouse.pressed_button, std::nullopt);
    EXPECT_EQ(mouse.button, std::nullopt);
    EXPECT_EQ(mouse.position, PagePoint{});
}

TEST(EventPayload, ScriptNamesOfButtonsPointersDeltasAndPhases) {
    EXPECT_EQ(mouse_button_name(MouseButton::Left), "left");
    EXPECT_EQ(mouse_button_name(MouseButton::Forward), "forward");
    EXPECT_EQ(pointer_type_name(PointerType::Pen), "pen");
    EXPECT_EQ(delta_mode_name(DeltaMode::Lines), "lines");
    EXPECT_EQ(delta_mode_name(DeltaMode::Points), "points");
    EXPECT_EQ(touch_phase_name(TouchPhase::Cancel), "cancel");
}

TEST(EventPayload, DebugTextNamesTheFormAndItsContent) {
    EXPECT_EQ(debug_text(EventPayload()), "Empty");
    EXPECT_EQ(debug_text(EventPayload::caret(rect(1, 2, 3, 4))), "Fields {bounds: (1, 2, 3, 4)}");
    EXPECT_EQ(debug_text(EventPayload(payload::Text{"a\"b"})), "Text(\"a\\\"b\")");
    EXPECT_EQ(debug_text(EventPayload(payload::Value{PayloadValue::boolean(true)})), "Value(true)");
}

// Touch coalescing ------------------------------------------------------------------------------

TouchPoint touch(uint32_t id, float x, bool changed) {
    TouchPoint p;
    p.identifier = id;
    p.pageX = x;
    p.changed = changed;
    return p;
}

TEST(TouchEvent, MergingKeepsATouchChangedWhenEitherMoveChangedIt) {
    TouchEvent pending;
    pending.touches = {touch(1, 10, true), touch(2, 20, false), touch(3, 30, true)};
    pending.timestamp = 100;
    pending.phase = TouchPhase::Move;
    TouchEvent newer;
    newer.touches = {touch(1, 11, false), touch(2, 22, true)};
    newer.timestamp = 116;
    newer.phase = TouchPhase::Move;

    pending.merge_move(newer);
    ASSERT_EQ(pending.touches.size(), 2u);  // touch 3 only the older move had: dropped
    EXPECT_EQ(pending.touches[0].pageX, 11);
    EXPECT_TRUE(pending.touches[0].changed);
    EXPECT_TRUE(pending.touches[1].changed);
    EXPECT_EQ(pending.timestamp, 116);
}

TEST(TouchEvent, MergingKeepsAClaimEitherMoveHad) {
    TouchEvent pending;
    pending.claimed = 7;
    TouchEvent newer;
    pending.merge_move(newer);
    EXPECT_EQ(pending.claimed, 7u);

    TouchEvent newer_claim;
    newer_claim.claimed = 9;
    pending.merge_move(newer_claim);
    EXPECT_EQ(pending.claimed, 9u);
}

// Pasted images ---------------------------------------------------------------------------------

std::vector<uint8_t> bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(PastedFile, ImageTypeComesFromTheFirstBytes) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view data;
        const char* mime;
        const char* name;
    };
    const Case cases[] = {
        {"\xFF\xD8\xFF\xE0"sv, "image/jpeg", "image.jpg"},
        {"GIF89a"sv, "image/gif", "image.gif"},
        {"RIFF\0\0\0\0WEBPVP8"sv, "image/webp", "image.webp"},
        {"RIFF\0\0\0\0WEBP"sv, "image/webp", "image.webp"},
        {"RIFF\0\0\0\0WEB"sv, "image/png", "image.png"},
        {"\0\0\0\x18"
         "ftypheic"sv,
         "image/heic", "image.heic"},
        {"\0\0\0\x18"
         "ftypheix"sv,
         "image/heic", "image.heic"},
        {"\0\0\0\x18"
         "ftypheim"sv,
         "image/png", "image.png"},
        {"II\x2A\0"sv, "image/tiff", "image.tiff"},
        {"MM\0\x2A"sv, "image/tiff", "image.tiff"},
        {"II\0\x2A"sv, "image/png", "image.png"},
        {"MM\x2A\0"sv, "image/png", "image.png"},
        {"BM"sv, "image/bmp", "image.bmp"},
        {"BX"sv, "image/png", "image.png"},
        {"B"sv, "image/png", "image.png"},
        {""sv, "image/png", "image.png"},
        {"\x89PNG"sv, "image/png", "image.png"},
    };
    for (const Case& c : cases) {
        PastedFile f = PastedFile::image(bytes(c.data));
        EXPECT_EQ(f.mime_type, c.mime) << c.name << " " << c.data.size();
        EXPECT_EQ(f.name, c.name);
        EXPECT_EQ(f.bytes, bytes(c.data));
    }
}

}  // namespace
}  // namespace kiv_core::ops

namespace kiv_core::ops {
namespace {

TEST(AutoFill, EveryTokenOfTheTableAndNothingElse) {
    const std::pair<int, std::vector<const char*>> table[] = {
        {1, {"off", "none"}},
        {2, {"username", "username-new"}},
        {3, {"password", "current-password"}},
        {4, {"newPassword", "new-password", "password-new"}},
        {5, {"sms-otp", "oneTimeCode", "one-time-code"}},
        {6, {"email", "emailAddress"}},
        {7, {"tel", "tel-device", "tel-national", "tel-country-code", "telephoneNumber"}},
        {8, {"name", "name-full"}},
        {9, {"givenName", "given-name", "name-given"}},
        {10, {"familyName", "family-name", "name-family"}},
        {11, {"middleName", "name-middle", "additional-name"}},
        {12, {"nickname"}},
        {13, {"organization", "organizationName"}},
        {14, {"street-address", "postal-address", "fullStreetAddress"}},
        {15, {"address-line1", "streetAddressLine1"}},
        {16, {"address-line2", "streetAddressLine2"}},
        {17, {"addressCity", "address-level2", "postal-address-locality"}},
        {18, {"addressState", "address-level1", "postal-address-region"}},
        {19, {"postalCode", "postal-code"}},
        {20, {"country", "countryName", "postal-address-country"}},
        {21, {"cc-number", "creditCardNumber"}},
        {22, {"cc-exp", "cc-exp-month", "cc-exp-year", "creditCardExpiration"}},
        {23, {"cc-csc", "creditCardSecurityCode"}},
        {24, {"cc-name", "creditCardName"}},
        {25, {"url", "URL"}},
        {26, {"birthdate", "birthdate-day", "birthdate-month", "birthdate-year", "birthdate-full"}},
    };
    for (const auto& [value, tokens] : table) {
        for (const char* token : tokens) {
            auto parsed = parse_keyword<AutoFill>(token);
            ASSERT_TRUE(parsed) << token;
            EXPECT_EQ(static_cast<int>(*parsed), value) << token;
        }
    }
    for (const char* token : {"Email", "e-mail", "Url", "", "unspecified", "email ", "tel-", "OFF"}) {
        EXPECT_EQ(parse_keyword<AutoFill>(token), std::nullopt) << token;
    }
}

}  // namespace
}  // namespace kiv_core::ops
