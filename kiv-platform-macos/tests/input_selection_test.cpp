// The press tracker with selectable text, links, pressed looks and pan activation rules: a drag over
// selectable text selects it and is no click, the keys copy, select all and clear it, a link inside
// a text takes presses and hover for its own node, and a rule decides when a guarded pan is claimed.

#include "input_support.h"
#include "text/support.h"

#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/text/draw.h"
#include "kiv-platform-macos/text/engine.h"
#include "kiv-platform-macos/text_input/state.h"
#include "kiv-core/mount/records.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos::testing {
namespace {

using kiv_core::ops::EventKind;
using kiv_host::window::EventType;
namespace key = kiv_host::window::key;
namespace modifier = kiv_host::window::modifier;
using Strings = std::vector<std::string>;

constexpr std::initializer_list<EventKind> PRESSABLE = {EventKind::Press, EventKind::PressDown, EventKind::PressUp};

class SelectionInputTest : public InputTest {
protected:
    // Puts "hello world" into `view` (a text view placed at its parent's origin), laid out by the
    // real text engine; `selectable` lets the pointer select it.
    void set_text(view::KivView& view, std::optional<bool> selectable,
                  std::vector<kiv_core::text::TextLink> links = {}) {
        auto t = kiv_test::text_of("hello world");
        t->selectable = selectable;
        t->links = std::move(links);
        prepared = engine.prepare_aligned(t, {});
        text::set(view, t, engine.layout(*prepared, 300, 40), {0, 0, 300, 40});
    }
    bool press_key(uint16_t code, uint32_t flags, std::string chars) {
        kiv_host::window::Event e;
        e.type = EventType::KeyDown;
        e.key_code = code;
        e.modifier_flags = flags;
        e.characters = e.characters_ignoring_modifiers = std::move(chars);
        return surface->host.inject(*surface->window, e);
    }
    std::string clipboard_text() {
        auto bytes = surface->pasteboard.read(kiv_host::system::TEXT_TYPE);
        return bytes ? std::string(bytes->begin(), bytes->end()) : "";
    }
    static double x_at(std::u16string_view prefix) { return kiv_test::width_of(prefix); }

    text::CoreTextEngine engine;
    std::unique_ptr<kiv_core::text::Prepared> prepared;
};

TEST_F(SelectionInputTest, DraggingOverSelectableTextSelectsItAndIsNoClick) {
    auto button = add(2, *surface->root, 0, 0, 300, 40, PRESSABLE);
    auto label = add(3, *button, 0, 0, 300, 40, {}, kiv_core::ops::Tag::Text);
    set_text(*label, true);

    // A click that does not move still presses the button around the text.
    send(EventType::LeftMouseDown, 2, 8);
    send(EventType::LeftMouseUp, 2, 8, 0, 40);
    EXPECT_EQ(posted(), (Strings{"2 onPressIn", "2 onPressOut", "2 onPress"}));

    // Past the larger threshold of text on a pressable node the drag selects, and the press ends
    // without a click.
    send(EventType::LeftMouseDown, 2, 8);
    send(EventType::LeftMouseDragged, x_at(u"hello") + 1, 8, 0, 20);
    send(EventType::LeftMouseUp, x_at(u"hello") + 1, 8, 0, 40);
    EXPECT_EQ(posted(), (Strings{"2 onPressIn", "2 onPressOut"}));
    const auto& sel = *label->state().text->selection;
    EXPECT_TRUE(sel.active);
    EXPECT_EQ(std::pair(sel.start, sel.end), std::pair(0u, 5u));
}

TEST_F(SelectionInputTest, KeysCopySelectAllAndClearThePointersSelection) {
    auto label = add(3, *surface->root, 0, 0, 300, 40, {}, kiv_core::ops::Tag::Text);
    set_text(*label, true);
    // Nothing selected: the keys travel on and the clipboard is left alone.
    EXPECT_FALSE(press_key(key::C, modifier::PRIMARY, "c"));
    EXPECT_EQ(clipboard_text(), "");

    send(EventType::LeftMouseDown, 2, 8);
    send(EventType::LeftMouseDragged, x_at(u"hello") + 1, 8, 0, 20);
    send(EventType::LeftMouseUp, x_at(u"hello") + 1, 8, 0, 40);
    EXPECT_TRUE(press_key(key::C, modifier::PRIMARY, "c"));
    EXPECT_EQ(clipboard_text(), "hello");
    // Super is no primary modifier on this desktop: its chords select and copy nothing.
    EXPECT_FALSE(press_key(key::A, modifier::COMMAND, "a"));
    EXPECT_FALSE(press_key(key::C, modifier::COMMAND, "c"));

    EXPECT_TRUE(press_key(key::A, modifier::PRIMARY, "a"));
    EXPECT_TRUE(press_key(key::C, modifier::PRIMARY, "c"));
    EXPECT_EQ(clipboard_text(), "hello world");

    EXPECT_TRUE(press_key(key::ESCAPE, 0, "\x1b"));
    EXPECT_FALSE(label->state().text->selection->active);
    EXPECT_FALSE(press_key(key::ESCAPE, 0, "\x1b"));

    // Escape forgot the view: select all needs a press on the text first. A press elsewhere ends
    // the selection too.
    EXPECT_FALSE(press_key(key::A, modifier::PRIMARY, "a"));
    send(EventType::LeftMouseDown, 2, 8);
    send(EventType::LeftMouseUp, 2, 8);
    EXPECT_TRUE(press_key(key::A, modifier::PRIMARY, "a"));
    EXPECT_TRUE(label->state().text->selection->active);
    send(EventType::LeftMouseDown, 350, 200);
    send(EventType::LeftMouseUp, 350, 200);
    EXPECT_FALSE(label->state().text->selection->active);
}

// An input's editor copies the selected text around it when nothing is selected in the input, and a
// paste there can take the clipboard's files when the input listens for pastes.
TEST_F(SelectionInputTest, AnEmptyCopyInAnInputTakesTheTextAroundAndPastesMayTakeFiles) {
    namespace item = kiv_core::mount::item;
    surface->input_for_mounter = input.get();
    auto label = add(3, *surface->root, 0, 0, 300, 40, {}, kiv_core::ops::Tag::Text);
    set_text(*label, true);
    kiv_core::mount::EventSet events;
    events.set(EventKind::Paste, true);
    surface->apply({{item::Create{4, uint8_t(view::ViewKind::Input), kiv_core::ops::Tag::Input},
                     item::Insert{std::nullopt, 1, 4}, item::Frame{0, 60, 200, 30, 4}, item::Listeners{events, 4},
                     item::InputConfig{std::make_shared<const kiv_core::mount::InputConfig>(), 4}}});
    auto editor = text_input::state_of(*surface->view(4))->editor.view->host();
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->copies_around());
    EXPECT_FALSE(editor->on_copy());
    EXPECT_EQ(clipboard_text(), "");

    send(EventType::LeftMouseDown, 2, 8);
    send(EventType::LeftMouseDragged, x_at(u"hello") + 1, 8, 0, 20);
    send(EventType::LeftMouseUp, x_at(u"hello") + 1, 8, 0, 40);
    EXPECT_TRUE(editor->copies_around());
    EXPECT_TRUE(editor->on_copy());
    EXPECT_EQ(clipboard_text(), "hello");

    EXPECT_FALSE(editor->pastes_more()) << "text alone is the editor's own paste";
    surface->pasteboard.write({{"text/uri-list", {'f', 'i', 'l', 'e', ':', '/', '/', '/', 'a', '\n'}}});
    EXPECT_TRUE(editor->pastes_more());
    surface->apply({{item::Listeners{kiv_core::mount::EventSet{}, 4}}});
    EXPECT_FALSE(editor->pastes_more()) << "an input that does not listen for pastes takes only text";
}

TEST_F(SelectionInputTest, ThePressedLookFollowsThePressAndEndsWhenTheDragGivesItUp) {
    auto card = add(2, *surface->root, 0, 0, 300, 200, PRESSABLE);
    input->track_states(*card, input::state_bit::PRESSED);
    // The click also focuses the card; only the pressed bit matters here.
    auto pressed = [&] {
        std::vector<std::pair<uint32_t, uint16_t>> out;
        for (auto [node, bits] : surface->states) out.emplace_back(node, bits & input::state_bit::PRESSED);
        surface->states.clear();
        return out;
    };
    send(EventType::LeftMouseDown, 20, 20);
    send(EventType::LeftMouseUp, 20, 20, 0, 30);
    EXPECT_EQ(pressed(), (std::vector<std::pair<uint32_t, uint16_t>>{{2, 0}, {2, 1}, {2, 0}}));

    send(EventType::LeftMouseDown, 20, 20);
    send(EventType::LeftMouseDragged, 25, 20, 0, 10);  // within the press's reach: still pressed
    EXPECT_EQ(pressed(), (std::vector<std::pair<uint32_t, uint16_t>>{{2, 1}}));
    send(EventType::LeftMouseDragged, 40, 20, 0, 20);  // beyond it: the look goes at once
    EXPECT_EQ(pressed(), (std::vector<std::pair<uint32_t, uint16_t>>{{2, 0}}));
    send(EventType::LeftMouseUp, 40, 20, 0, 30);
    EXPECT_EQ(pressed(), (std::vector<std::pair<uint32_t, uint16_t>>{}));
}

TEST_F(SelectionInputTest, ALinkInsideATextTakesPressesAndHoverForItsOwnNode) {
    kiv_core::mount::EventSet mask;
    for (auto k : {EventKind::Press, EventKind::PressUp, EventKind::MouseEnter, EventKind::MouseLeave})
        mask.set(k, true);
    auto card = add(2, *surface->root, 0, 0, 300, 40, PRESSABLE);
    auto label = add(3, *card, 0, 0, 300, 40, {}, kiv_core::ops::Tag::Text);
    // "world" (UTF-16 6..11) is a link of node 9.
    set_text(*label, false, {kiv_core::text::TextLink{mask.words, 6, 11, 9, 0}});
    const double on_link = x_at(u"hello w"), off_link = 4;

    // Hover: enter and leave go to the link's node; a pressable link shows the pointing hand.
    send(EventType::MouseMoved, on_link, 8);
    EXPECT_EQ(posted(), (Strings{"9 onMouseEnter"}));
    EXPECT_EQ(input->cursor_code(), 2);
    send(EventType::MouseMoved, on_link + 3, 8);
    EXPECT_EQ(posted(), Strings{});
    send(EventType::MouseMoved, off_link, 8);
    EXPECT_EQ(posted(), (Strings{"9 onMouseLeave"}));
    EXPECT_EQ(input->cursor_code(), 1);

    // A press on the link is the link's (it has no press-in listener); beside it, the card's. The
    // cursor and the hovered link are looked at again after each release.
    send(EventType::LeftMouseDown, on_link, 8);
    send(EventType::LeftMouseUp, on_link, 8, 0, 30);
    EXPECT_EQ(posted(), (Strings{"9 onPressOut", "9 onPress", "9 onMouseEnter"}));
    send(EventType::LeftMouseDown, off_link, 8);
    send(EventType::LeftMouseUp, off_link, 8, 0, 30);
    EXPECT_EQ(posted(), (Strings{"2 onPressIn", "2 onPressOut", "2 onPress", "9 onMouseLeave"}));

    // An explicit cursor on the text wins over the link.
    label->state().style.edit().cursor = kiv_core::effects::Cursor::Crosshair;
    send(EventType::MouseMoved, on_link, 8);
    EXPECT_EQ(input->cursor_code(), 7);
}

TEST_F(SelectionInputTest, APanActivationRuleClaimsTheTouchAndKeepsOuterPansOut) {
    auto outer = add(2, *surface->root, 0, 0, 400, 300, {EventKind::PanStart, EventKind::PanEnd});
    auto inner = add(3, *outer, 0, 0, 200, 200, {EventKind::Touch});
    inner->state().props.edit().pan_activation = kiv_core::ops::PanActivation{.active_offset_x = 20.f};
    auto claims = [&] {
        std::vector<std::optional<uint32_t>> out;
        for (const auto& p : surface->payloads)
            if (auto* touch = p.get_if<kiv_core::ops::payload::Touch>()) out.push_back(touch->event.claimed);
        posted();
        return out;
    };
    send(EventType::LeftMouseDown, 50, 50);
    send(EventType::LeftMouseDragged, 58, 50, 0, 10);   // the rule waits: the outer view may not pan yet
    send(EventType::LeftMouseDragged, 62, 50, 0, 20);
    send(EventType::LeftMouseDragged, 75, 50, 0, 30);   // beyond 20 points: activated, claimed for 3
    send(EventType::LeftMouseDragged, 120, 50, 0, 40);  // the outer pan was dropped for good
    send(EventType::LeftMouseUp, 120, 50, 0, 50);
    EXPECT_EQ(claims(), (std::vector<std::optional<uint32_t>>{std::nullopt, std::nullopt, std::nullopt, 3u,
                                                               std::nullopt, std::nullopt}));

    // Without the rule the outer view pans at the first step past the decision distance.
    inner->state().props.edit().pan_activation.reset();
    send(EventType::LeftMouseDown, 50, 50);
    send(EventType::LeftMouseDragged, 58, 50, 0, 10);
    send(EventType::LeftMouseDragged, 62, 50, 0, 20);
    send(EventType::LeftMouseUp, 62, 50, 0, 30);
    EXPECT_EQ(posted(), (Strings{"1 onTouch", "1 onTouch", "1 onTouch", "2 onPanStart", "1 onTouch", "2 onPanEnd"}));
}

TEST_F(SelectionInputTest, ADragAcrossASelectableAreaSelectsItsTextsAsOne) {
    auto area = add(2, *surface->root, 0, 0, 400, 200, {EventKind::SelectionChange});
    area->state().props.edit().selectable = true;
    auto first = add(3, *area, 0, 0, 300, 40, {}, kiv_core::ops::Tag::Text);
    auto second = add(4, *area, 0, 50, 300, 40, {}, kiv_core::ops::Tag::Text);
    // Texts whose user-select is "auto" are selected through their area.
    set_text(*first, std::nullopt);
    set_text(*second, std::nullopt);
    auto selections = [&] {
        std::vector<std::string> out;
        for (size_t i = 0; i < surface->events.size(); ++i) {
            if (surface->events[i].second != EventKind::SelectionChange) continue;
            const auto& fields = surface->payloads[i].get_if<kiv_core::ops::payload::Fields>()->fields;
            std::string line = *fields[0].value.as_text() + " @" + std::to_string(int(*fields[1].value.as_number()));
            if (fields.size() > 2) line += " bounds";
            out.push_back(line);
        }
        posted();
        return out;
    };

    send(EventType::LeftMouseDown, 2, 8);
    send(EventType::LeftMouseDragged, 3, 8, 0, 10);  // within the threshold: nothing yet
    EXPECT_EQ(selections(), Strings{});
    send(EventType::LeftMouseDragged, x_at(u"hello") + 1, 8, 0, 20);
    send(EventType::LeftMouseDragged, x_at(u"hello w") + 1, 58, 0, 30);
    send(EventType::LeftMouseUp, x_at(u"hello w") + 1, 58, 0, 40);
    EXPECT_EQ(selections(), (Strings{"hello @0 bounds", "hello world\nhello w @0 bounds"}));
    EXPECT_EQ(first->state().text->area, (std::pair{0u, 11u}));
    EXPECT_EQ(second->state().text->area, (std::pair{0u, 7u}));

    EXPECT_TRUE(press_key(key::C, modifier::PRIMARY, "c"));
    EXPECT_EQ(clipboard_text(), "hello world\nhello w");
    EXPECT_TRUE(press_key(key::A, modifier::PRIMARY, "a"));
    EXPECT_EQ(selections(), (Strings{"hello world\nhello world @0 bounds"}));

    // Escape ends it: the highlights go and the area hears an empty selection.
    EXPECT_TRUE(press_key(key::ESCAPE, 0, "\x1b"));
    EXPECT_EQ(selections(), (Strings{" @0"}));
    EXPECT_EQ(first->state().text->area, std::nullopt);
    EXPECT_FALSE(press_key(key::ESCAPE, 0, "\x1b"));
}

}  // namespace
}  // namespace kiv_platform_macos::testing
