#include "kiv-platform-macos/text_input/text_input.h"

#include "kiv-core/log/log.h"
#include "kiv-host/text/unicode.h"
#include "kiv-host/window/host_window.h"
#include "kiv-platform-macos/input/input.h"
#include "kiv-platform-macos/input/keyboard.h"
#include "kiv-platform-macos/navigation/nav.h"
#include "kiv-platform-macos/text/font_cache.h"
#include "kiv-platform-macos/text_input/state.h"
#include "kiv-platform-macos/view/kiv_view.h"
#include "kiv-platform-macos/view/responder.h"
#include "kiv-platform-macos/view/surface_link.h"

#include <algorithm>
#include <cmath>

namespace kiv_platform_macos::text_input {

using kiv_host::geometry::Point;
using kiv_host::geometry::Rect;
using kiv_host::text::utf16_from_utf8;
using kiv_host::text::utf8_from_utf16;

namespace {

// Auto-focus waits at most this many drawn frames for the input to reach a window.
constexpr uint32_t AUTO_FOCUS_FRAMES = 120;
// Tab movement gives up after this many views.
constexpr int TAB_STEPS = 512;

float non_negative(double v) { return v > 0 ? float(v) : 0.0f; }

uint32_t rgba(kiv_core::style::Color c) { return c.value; }

// The host's alignment (0 natural, 1 left, 2 right, 3 centre) for the input's; the host has no
// justified single text, so justify reads as natural.
uint8_t host_alignment(uint8_t align, bool right_to_left) {
    switch (align) {
        case 1: return 1;
        case 2: return 3;
        case 3: return 2;
        default: return right_to_left ? 2 : 0;
    }
}

std::shared_ptr<InputState> input_of(KivView& v) { return v.state().parts().input; }

KivView* top_node_view(view::NativeView& v) {
    KivView* top = nullptr;
    for (view::NativeView* up = &v; up; up = up->superview())
        if (auto* node = KivView::from(up)) top = node;
    return top;
}

// The editor view a view is or holds, for views that stand for an input.
EditorView* editor_of(view::NativeView& v) {
    if (auto* e = dynamic_cast<EditorView*>(&v)) return e;
    if (auto* node = KivView::from(&v); node && node->state().parts().input) return node->state().parts().input->editor.view.get();
    return nullptr;
}

// Every view of the tree under `root` in the order keys visit them: a view, then its subviews.
void key_order(view::NativeView& root, std::vector<view::NativeView*>& out) {
    out.push_back(&root);
    for (auto& sub : root.subviews()) key_order(*sub, out);
}

}  // namespace

InputConfig InputConfig::from(const kiv_core::mount::InputConfig& m) {
    InputConfig c;
    c.placeholder = m.placeholder;
    c.max_length = m.max_length;
    c.selection_color = m.selection_color;
    c.caret_color = m.caret_color;
    c.masked = m.masked;
    c.auto_correct = m.auto_correct;
    c.multiline = m.multiline;
    c.editable = m.editable;
    c.report_paste = m.paste_behavior == uint8_t(kiv_core::ops::PasteBehavior::Report);
    c.auto_focus = m.auto_focus;
    c.caret_hidden = m.caret_hidden;
    c.submit_behavior = m.submit_behavior;
    c.auto_fill = m.auto_fill;
    c.style = m.style;
    c.placeholder_color = m.placeholder_color;
    c.text_align = m.text_align;
    c.right_to_left = m.right_to_left;
    return c;
}

// The input state --------------------------------------------------------------------------------------

uint32_t InputState::text_color() const { return animated_color.value_or(rgba(config.style.color)); }

uint32_t InputState::placeholder_color() const {
    if (config.placeholder_color) return *config.placeholder_color;
    return rgba(config.style.color.with_alpha(0.5f));
}

void InputState::replace_text(const std::string& text) {
    last_text = text;
    auto v = editor.view;
    const uint32_t old = uint32_t(v->text().size());
    const TextRange selection = v->selection();
    const uint32_t end = selection.start + selection.length;
    const std::u16string next = utf16_from_utf8(text);
    replacing = true;
    v->set_text(next);
    // The caret keeps its place when it was inside the old text and still fits; else it ends the text.
    const uint32_t caret = end < old && end < next.size() ? end : uint32_t(next.size());
    v->set_selection({caret, 0});
    replacing = false;
    update_placeholder();
    ctx.selection_changed();
}

void InputState::apply_value(const std::string& text, uint32_t value_revision) {
    if (value_revision < revision) return;  // the user typed since the engine made the value
    if (utf8_from_utf16(editor.text()) == text) return;
    replace_text(text);
}

void InputState::style_editor() {
    auto style = editor.view->style();
    style.caret_rgba = config.caret_hidden ? 0 : config.caret_color.value_or(text_color());
    style.selection_rgba = config.selection_color ? rgba(kiv_core::style::Color(*config.selection_color).with_alpha(0.3f))
                                                  : kiv_host::window::EditorStyle{}.selection_rgba;
    editor.view->set_style(style);
}

void InputState::update_placeholder() {
    // The host's editors draw their placeholder themselves, only while their text is empty.
    editor.view->set_placeholder(utf16_from_utf8(config.placeholder));
}

// Operations -------------------------------------------------------------------------------------------

void create(KivView& v) {
    auto state = std::make_shared<InputState>();
    state->ctx = Ctx{std::static_pointer_cast<KivView>(v.shared_from_this()), state};
    state->pad = std::make_shared<InputPad>(state->ctx);
    // Every input starts as a plain single-line field.
    state->editor.view = new_editor(state->ctx, false, false);
    if (auto old = v.state().parts().input) {
        if (old->pad) v.remove_native(old->pad.get());
    }
    v.state().parts_mut().input = std::move(state);
}

std::shared_ptr<InputState> state_of(KivView& v) { return input_of(v); }

void config(view::SurfaceLink* surface, KivView& v, const InputConfig& next) {
    auto st = input_of(v);
    if (!st) return;
    auto old = st->editor.view;
    const bool rebuild = old->multi_line() ? !next.multiline : (next.multiline || old->masked() != next.masked);
    if (rebuild) {
        const std::u16string text = st->editor.text();
        const bool was_focused = st->focused;
        if (was_focused) st->ctx.unfocus();
        old->remove_from_superview();
        st->editor.view = new_editor(st->ctx, next.multiline, next.masked);
        st->editor.view->set_style(old->style());
        st->replace_text(utf8_from_utf16(text));
        st->config = next;
        place(v, *st);
        if (was_focused) st->editor.focus();
    }

    // Font, colours, alignment.
    const auto font = text::make_font(next.style);
    kiv_host::window::EditorStyle style = st->editor.view->style();
    style.font_family = font ? font->family_name() : std::string();
    style.font_size = text::font_size(next.style);
    style.font_weight = next.style.font_weight;
    style.italic = next.style.italic;
    style.text_rgba = st->animated_color.value_or(rgba(next.style.color));
    style.alignment = host_alignment(next.text_align, next.right_to_left);
    // Multi-line inputs take the style's line height; fields keep their font's own.
    style.line_height = next.multiline && next.style.line_height > 0 ? next.style.line_height : 0;
    st->config = next;
    style.placeholder_rgba = st->placeholder_color();
    st->editor.view->set_style(style);
    st->editor.view->set_editable(next.editable);

    if (st->editor.focused()) {
        st->style_editor();
        if (next.multiline) st->editor.view->reveal(st->editor.view->selection());
    }
    st->update_placeholder();
    const bool first = !st->configured;
    st->configured = true;
    if (first && next.auto_focus) {
        if (surface) {
            std::weak_ptr<InputState> weak = st;
            surface->add_frame_callback([weak](double) {
                auto s = weak.lock();
                if (!s) return view::Next::finished();
                ++s->auto_focus_attempts;
                if (s->editor.view->window()) {
                    s->editor.focus();
                    return view::Next::finished();
                }
                return s->auto_focus_attempts < AUTO_FOCUS_FRAMES ? view::Next::again() : view::Next::finished();
            });
        }
    }
    place(v, *st);
    st->ctx.scrolled();
}

void content(KivView& v, float x, float y, float width, float height) {
    auto st = input_of(v);
    if (!st) return;
    st->content_rect = std::array<float, 4>{x, y, width, height};
    st->content_insets.reset();
    place(v, *st);
    st->ctx.caret_moved();
}

void content_insets(KivView& v, std::array<float, 4> insets) {
    auto st = input_of(v);
    if (!st) return;
    st->content_insets = insets;
    st->content_rect.reset();
    place(v, *st);
    st->ctx.caret_moved();
}

void value(KivView& v, const std::string& text, uint32_t revision) {
    auto st = input_of(v);
    if (!st) return;
    if (!st->composition && !st->editor.marked_text()) {
        st->deferred_value.reset();
        st->apply_value(text, revision);
    } else {
        // Writing into a composition would break the input method: the value waits for its end.
        st->deferred_value = std::pair{text, revision};
    }
}

void set_selection(KivView& v, uint32_t start, uint32_t end) {
    auto st = input_of(v);
    if (!st) return;
    if (!st->editor.select(start, end)) st->pending_selection = std::pair{start, end};
}

void focus(KivView& v) {
    if (auto st = input_of(v)) st->editor.focus();
}

void blur(KivView& v) {
    if (auto st = input_of(v)) st->ctx.unfocus();
}

void blur_all(view::SurfaceLink& surface) {
    std::vector<std::shared_ptr<KivView>> roots{surface.root_view()};
    if (auto key = surface.key_root(); key && key != roots.front()) roots.push_back(key);
    for (auto& root : roots) {
        if (!root || !editing_in(*root)) continue;
        auto* e = dynamic_cast<EditorView*>(root->first_responder().get());
        if (e) e->host_unfocus();
        root->make_first_responder(nullptr);
        if (auto* top = top_node_view(*root)) root->make_first_responder(top->shared_from_this());
    }
}

void scroll_to(KivView& v, bool /*animated*/, float y) {
    auto st = input_of(v);
    if (!st || !st->editor.multi_line()) return;
    auto e = st->editor.view;
    // The host scrolls at once: there is no animated scroll of a native editor here.
    const double room = std::max(e->content_height() - e->frame().height, 0.0);
    const double target = std::clamp(double(y), 0.0, room);
    e->set_scroll_offset({e->scroll_offset().x, target});
}

void resized(KivView& v) {
    if (auto st = input_of(v)) place(v, *st);
}

void animated(KivView& v, std::optional<uint32_t> color) {
    auto st = input_of(v);
    if (!st || st->animated_color == color) return;
    st->animated_color = color;
    auto style = st->editor.view->style();
    style.text_rgba = st->text_color();
    st->editor.view->set_style(style);
}

void accessory(KivView& accessory_view) {
    kiv_core::log::log(kiv_core::log::Level::Debug, "kiv_platform_macos::text_input",
                       "input accessory {} is not shown on macOS", accessory_view.id());
}

bool editing_in(view::NativeView& root) {
    if (!root.window()) return false;
    auto responder = root.first_responder();
    return responder && dynamic_cast<EditorView*>(responder.get()) && root.contains(responder.get());
}

bool editing(view::SurfaceLink& surface) {
    auto root = surface.key_root();
    return root && editing_in(*root);
}

bool select_all(view::SurfaceLink& surface) {
    for (auto root : {surface.key_root(), surface.root_view()}) {
        if (!root || !editing_in(*root)) continue;
        auto* e = dynamic_cast<EditorView*>(root->first_responder().get());
        auto live = e ? e->ctx().get() : std::nullopt;
        if (!live) return false;
        if (live->view->state().listeners.has(kiv_core::ops::EventKind::EditAction)) {
            live->surface->event(live->view->id(), kiv_core::ops::EventKind::EditAction,
                                 kiv_core::ops::EventPayload::fields({kiv_core::ops::PayloadField{
                                     kiv_core::ops::SharedString::from_static("action"),
                                     kiv_core::ops::PayloadValue::text("selectAll")}}));
            return true;
        }
        // A composition in progress keeps its text where it is.
        if (e->marked_range()) return true;
        e->set_selection({0, uint32_t(e->text().size())});
        e->ctx().selection_changed();
        return true;
    }
    return false;
}

bool tab(view::SurfaceLink& surface, view::NativeView& from, bool backwards) {
    if (!from.window()) return false;
    KivView* root = top_node_view(from);
    if (!root) return false;
    view::KivView* scope = root;
    if (auto* nav = surface.nav())
        if (auto* s = nav->scope(surface, *root)) scope = s;
    std::vector<view::NativeView*> order;
    view::NativeView* top = &from;
    while (top->superview()) top = top->superview();
    key_order(*top, order);
    auto at = std::find(order.begin(), order.end(), &from);
    if (at == order.end()) return false;
    size_t i = size_t(at - order.begin());
    const size_t n = order.size();
    for (int step = 0; step < TAB_STEPS; ++step) {
        i = backwards ? (i + n - 1) % n : (i + 1) % n;
        view::NativeView* candidate = order[i];
        if (candidate == &from) return false;
        if (!scope->contains(candidate)) continue;
        bool accepted = false;
        if (candidate->is_ours()) {
            auto* node = KivView::from(candidate);
            // An input's node view is reached through its editor view.
            accepted = node && !node->state().parts().input && input::is_key_stop(*node);
        } else if (dynamic_cast<EditorView*>(candidate)) {
            KivView* owner = nullptr;
            for (auto* up = candidate->superview(); up && !owner; up = up->superview()) owner = KivView::from(up);
            accepted = !owner || (owner->seen_by_keys() && owner->can_target() &&
                                  !owner->hidden_or_has_hidden_ancestor());
        }
        if (!accepted || candidate->contains(&from)) continue;
        if (auto* e = dynamic_cast<EditorView*>(candidate)) {
            Editor{std::static_pointer_cast<EditorView>(e->shared_from_this())}.focus();
            return Editor{std::static_pointer_cast<EditorView>(e->shared_from_this())}.focused();
        }
        // Focus leaves the editor or the view it was in before a node view takes it.
        if (auto* e = editor_of(from))
            e->host_unfocus();
        else if (auto* node = KivView::from(&from); node && from.first_responder().get() == &from)
            view::resign_first_responder(*node);
        view::become_first_responder(*KivView::from(candidate));
        return true;
    }
    return false;
}

void place(KivView& v, InputState& st) {
    const float w = v.state().placement.width, h = v.state().placement.height;
    std::array<float, 4> c{0, 0, w, h};
    if (st.content_rect) c = *st.content_rect;
    if (st.content_insets) {
        const auto& in = *st.content_insets;
        c = {in[0], in[1], w - in[0] - in[2], h - in[1] - in[3]};
    }
    const bool hidden = std::min({w, h, c[2], c[3]}) <= 0;
    if (st.pad->hidden() != hidden) st.pad->set_hidden(hidden);
    if (!hidden && st.pad->superview() != &v) v.set_native(st.pad, 0, 0, w, h);
    auto e = st.editor.view;
    Rect frame;
    if (e->multi_line()) {
        frame = {c[0], c[1], non_negative(c[2]), non_negative(c[3])};
        const bool resized = frame.width != e->frame().width || frame.height != e->frame().height;
        if (resized && st.editor.focused()) e->reveal(e->selection());
    } else {
        // A field is one line high, centred in the box and two points wider on each side.
        const double ih = e->intrinsic_height();
        frame = {c[0] - 2.0, c[1] + (c[3] - ih) / 2, non_negative(c[2] + 4.0), non_negative(ih)};
    }
    if (e->superview() != st.pad.get()) st.pad->add_subview(e);
    e->set_frame(frame);
    e->sync();
}

void moved(KivView& v) {
    if (v.state().inputs_below == 0) return;
    if (auto st = input_of(v)) st->editor.view->sync();
    for (auto& child : v.child_views()) moved(*child);
}

bool press(view::NativeView& native, kiv_host::geometry::Point p, uint32_t click_count) {
    auto* pad = dynamic_cast<InputPad*>(&native);
    if (!pad) return false;
    pad->press(p, click_count);
    return true;
}

bool composing(const view::NativeView& responder) {
    auto* editor = dynamic_cast<const EditorView*>(&responder);
    return editor && editor->marked_range().has_value();
}

namespace {

// The system's edit menu for an input: the chosen action comes back as the input's edit-action
// event ({"action": "cut" | "copy" | "selectAll"}); Paste as the input's paste.
void open_edit_menu(KivView& v, const kiv_core::ops::command::OpenEditMenu& open) {
    auto st = input_of(v);
    auto surface = view::keyboard_surface(v);
    auto* input = surface ? surface->input_state() : nullptr;
    if (!st || !input || !input->hooks().edit_menu) return;
    const Ctx ctx = st->ctx;
    input->hooks().edit_menu({open.bounds.x, open.bounds.y, open.bounds.width, open.bounds.height}, open.actions,
                             [ctx](kiv_core::ops::EditAction action) {
                                 using kiv_core::ops::EditAction;
                                 if (action == EditAction::Paste) {
                                     (void)ctx.pasting();
                                     return;
                                 }
                                 auto live = ctx.get();
                                 if (!live || !live->view->state().listeners.has(kiv_core::ops::EventKind::EditAction)) return;
                                 const char* name = action == EditAction::Cut ? "cut" : action == EditAction::Copy ? "copy" : "selectAll";
                                 live->surface->event(live->view->id(), kiv_core::ops::EventKind::EditAction,
                                                      kiv_core::ops::EventPayload::fields({kiv_core::ops::PayloadField{
                                                          kiv_core::ops::SharedString::from_static("action"),
                                                          kiv_core::ops::PayloadValue::text(name)}}));
                             });
}

}  // namespace

bool command(KivView& v, const kiv_core::ops::Command& c) {
    namespace cmd = kiv_core::ops::command;
    if (!input_of(v)) return false;
    if (std::holds_alternative<cmd::Focus>(c)) {
        focus(v);
    } else if (std::holds_alternative<cmd::Blur>(c)) {
        blur(v);
    } else if (auto* to = std::get_if<cmd::ScrollTo>(&c)) {
        scroll_to(v, to->animated, to->y);
    } else if (auto* sel = std::get_if<cmd::SetSelection>(&c)) {
        set_selection(v, sel->start, sel->end);
    } else if (auto* open = std::get_if<cmd::OpenEditMenu>(&c)) {
        open_edit_menu(v, *open);
    } else if (std::holds_alternative<cmd::CloseEditMenu>(c)) {
        // A shown menu runs its own loop until it closes: nothing stays open to close here.
    } else {
        return false;
    }
    return true;
}

}  // namespace kiv_platform_macos::text_input
