// Properties of text inputs: the text and placeholder, keyboard and editing behaviour, and the
// selection; and the selection colour of selectable text.

#include "kiv-core/core/props/props_dispatch.h"

#include "kiv-core/ops/command.h"

namespace kiv_core::core {

namespace {

namespace p = ops::prop;

// Stores one of the settings that travel unchanged to the text field; false for other props.
bool store_input_setting(mount::InputConfig& c, const ops::Prop& prop) {
    if (auto* v = prop.get_if<p::InputSetting>())
        c.setting = v->value;
    else if (auto* v = prop.get_if<p::Masked>())
        c.masked = v->value;
    else if (auto* v = prop.get_if<p::KeyboardType>())
        c.keyboard_type = static_cast<uint8_t>(v->value);
    else if (auto* v = prop.get_if<p::KeyboardAppearance>())
        c.keyboard_appearance = static_cast<uint8_t>(v->value);
    else if (auto* v = prop.get_if<p::ReturnKeyType>())
        c.return_key = static_cast<uint8_t>(v->value);
    else if (auto* v = prop.get_if<p::AutoCapitalize>())
        c.auto_capitalize = static_cast<uint8_t>(v->value);
    else if (auto* v = prop.get_if<p::AutoCorrect>())
        c.auto_correct = v->value;
    else if (auto* v = prop.get_if<p::MaxLength>())
        c.max_length = v->value;
    else if (auto* v = prop.get_if<p::Readonly>())
        c.editable = !v->value;
    else if (auto* v = prop.get_if<p::SubmitBehavior>()) {
        c.submit_behavior = v->value ? std::optional<uint8_t>(static_cast<uint8_t>(*v->value)) : std::nullopt;
    } else if (auto* v = prop.get_if<p::PasteBehavior>())
        c.paste_behavior = static_cast<uint8_t>(v->value);
    else if (auto* v = prop.get_if<p::AutoFocus>())
        c.auto_focus = v->value;
    else if (auto* v = prop.get_if<p::Caret>())
        c.caret_hidden = !v->value;
    else if (auto* v = prop.get_if<p::InputAccessoryViewId>())
        c.accessory_id = v->value;
    else if (auto* v = prop.get_if<p::SelectionColor>())
        c.selection_color = v->value;
    else if (auto* v = prop.get_if<p::CaretColor>())
        c.caret_color = v->value;
    else if (auto* v = prop.get_if<p::AutoComplete>())
        c.auto_fill = static_cast<uint8_t>(v->value);
    else
        return false;
    return true;
}

}  // namespace

bool PropDispatch::input(Core& core, Key key, const ops::Prop& prop) {
    Node& n = core.node(key);

    if (auto* color = prop.get_if<p::SelectionColor>(); color && !n.input()) {
        // Selected text in a text block: the colour is part of the laid-out text.
        if (n.extras().selection_color != color->value) {
            n.extras_mut().selection_color = color->value;
            mark_text_block(core, key);
        }
        return true;
    }
    if (auto* value = prop.get_if<p::Value>()) {
        if (!n.input()) return true;
        n.input()->value_set = true;
        if (n.input()->text == value->value) return true;
        n.input()->text = value->value;
        measure_input(core, key);
        core.mark(key, dirty::INPUT_TEXT);
        return true;
    }
    if (auto* value = prop.get_if<p::DefaultValue>()) {
        if (!n.input() || n.input()->value_set) return true;
        n.input()->value_set = true;
        n.input()->text = value->value;
        measure_input(core, key);
        core.mark(key, dirty::INPUT_TEXT);
        return true;
    }
    if (auto* placeholder = prop.get_if<p::Placeholder>()) {
        if (!n.input()) return true;
        n.input()->config.placeholder = placeholder->value;
        measure_input(core, key);
        core.mark(key, dirty::INPUT);
        return true;
    }
    if (auto* multiline = prop.get_if<p::Multiline>()) {
        if (!n.input()) return true;
        n.input()->config.multiline = multiline->value;
        core.pending_scrollbars.push_back(key);
        measure_input(core, key);
        core.mark(key, dirty::INPUT);
        return true;
    }
    if (auto* range = prop.get_if<p::SelectedRange>()) {
        if (n.input())
            core.commands.emplace_back(n.id,
                                       ops::command::SetSelection{range->value.start, range->value.end});
        return true;
    }
    // The other settings are stored without comparing; on other kinds they are dropped.
    mount::InputConfig dropped;
    if (store_input_setting(n.input() ? n.input()->config : dropped, prop)) {
        if (n.input()) core.mark(key, dirty::INPUT);
        return true;
    }
    return false;
}

}  // namespace kiv_core::core
