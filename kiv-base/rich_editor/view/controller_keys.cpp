// The controller's key handling, copying, and its side of the native text input.

#include "kiv-base/rich_editor/view/controller.h"

#include "kiv-base/rich_editor/formats/text.h"
#include "kiv-base/rich_editor/view/controller_shared.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/platform/os.h"
#include "kiv-core/text/unicode.h"

#include <algorithm>

namespace kiv_base::rich_editor::view::controller {

namespace {

using state::DispatchFn;

// Collects what plugins and key maps dispatch, for the caller to dispatch afterwards.
struct RvKeyCollector {
    std::vector<Transaction> taken;
    DispatchFn fn = [this](Transaction tr) { taken.push_back(std::move(tr)); };
    RvKeyCollector() = default;
    RvKeyCollector(const RvKeyCollector&) = delete;
    RvKeyCollector& operator=(const RvKeyCollector&) = delete;
};

bool rv_key_vertical(std::string_view key) { return key == "ArrowUp" || key == "ArrowDown"; }

bool rv_key_any_range(const Selection& selection) {
    for (const auto& range : selection.ranges())
        if (range.from.pos() != range.to.pos()) return true;
    return false;
}

size_t rv_sink_char_length(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// The number of characters of valid UTF-8 text.
size_t rv_sink_count(std::string_view text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

std::vector<std::string> typed_pieces(std::string_view text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        size_t len = std::min(rv_sink_char_length(static_cast<unsigned char>(text[i])), text.size() - i);
        out.emplace_back(text.substr(i, len));
        i += len;
    }
    return out;
}

void Rv::key(const keys::KeyPress& press) const {
    if (m_shared->sink.composing) return;
    EditorState current = m_shared->session.state();
    const Selection& sel = current.selection();
    const model::Node& doc = current.doc();

    // The selected node's view first.
    if (sel.kind() == Selection::Kind::Node)
        if (const model::Node* node = sel.selected_node())
            if (auto view = node_view(node->type().name())) {
                session::NodeViewEvent event;
                event.key = press;
                if (view->handle_event(event)) return;
            }

    const bool can_edit = editable();
    if (can_edit && press.plain()) {
        if (press.key == "Enter" && sel.is_gap_cursor()) {
            if (std::optional<Transaction> tr = fill_gap(current)) {
                tr->set_scroll_into_view(true);
                dispatch(std::move(*tr));
                after_key(press.key);
                return;
            }
        }
        if ((press.key == "ArrowUp" || press.key == "ArrowDown") && cell_move(current, press.key == "ArrowUp" ? -1 : 1)) return;
        if (press.key == "ArrowRight" && exit_mark(current)) {
            after_key(press.key);
            return;
        }
    }

    if (can_edit) {
        const state::KeyEvent event = press.event();
        RvKeyCollector plugins;
        bool handled = false;
        for (const auto& plugin : current.plugins()) {
            if (plugin->handle_key_down(current, event, &plugins.fn)) {
                handled = true;
                break;
            }
        }
        for (Transaction& tr : plugins.taken) dispatch(std::move(tr));
        if (handled) {
            after_key(press.key);
            return;
        }
        RvKeyCollector base;
        const commands::DispatchFn base_ref(base.fn);
        if (m_shared->base_keymap.handle(current, event, &base_ref)) {
            for (Transaction& tr : base.taken) {
                tr.set_scroll_into_view(true);
                dispatch(std::move(tr));
            }
            after_key(press.key);
            return;
        }
    }

    // Select all, cut and copy, editable or not.
    if (press.mod_key && !press.alt && !press.shift && press.key.size() == 1) {
        const char c = press.key[0];
        if (c == 'a') {
            select_all();
            return;
        }
        if (c == 'x' || c == 'c') {
            copy();
            if (c == 'x' && can_edit) delete_selection();
            return;
        }
    }

    // Deletion inside the caret's textblock; joining blocks is left to the key maps.
    if (can_edit && (press.key == "Delete" || press.key == "Backspace") && sel.empty() &&
        sel.kind() != Selection::Kind::Node) {
        model::ResolvedPos head = sel.resolved_head();
        if (head.parent().is_textblock()) {
            const int dir = press.key == "Delete" ? 1 : -1;
            const Movement by_char{dir, MoveUnit::Char, false};
            const Movement by_word{dir, MoveUnit::Word, false};
            std::optional<size_t> target;
            auto one_char = [&]() -> std::optional<size_t> {
                std::optional<Selection> step = char_step(doc, sel, by_char);
                if (!step) return std::nullopt;
                return step->head();
            };
            if (m_shared->apple) {
                if (press.meta) {
                    target = m_shared->geometry.line_edge(head.pos(), sel.kind() != Selection::Kind::Text ||
                                                                          sel.affinity() == state::Affinity::Downstream,
                                                          dir > 0);
                } else if (press.alt) {
                    target = word_step(doc, head.pos(), by_word);
                } else {
                    target = one_char();
                }
            } else {
                target = press.ctrl ? word_step(doc, head.pos(), by_word) : one_char();
            }
            const size_t depth = head.depth();
            if (target) target = std::clamp(*target, head.start(depth), head.end(depth));
            if (target && *target != head.pos()) {
                Transaction tr = current.tr();
                if (tr.delete_(std::min(*target, head.pos()), std::max(*target, head.pos()))) {
                    tr.set_scroll_into_view(true);
                    dispatch(std::move(tr));
                }
                after_key(press.key);
                return;
            }
        }
    }

    if (press.key == "Escape" && press.plain()) {
        if (rv_key_any_range(sel)) {
            set_selection(Selection::near(sel.resolved_head(), 1), false);
        } else if (ambient::idiom() == kiv_core::platform::Idiom::Terminal) {
            (void)m_shared->sink_ref.blur();
        }
        return;
    }

    if (std::optional<Movement> m = keys::movement(press, m_shared->apple)) (void)move_caret(*m);
}

void Rv::after_key(std::string_view key) const {
    if (!rv_key_vertical(key)) m_shared->goal_x.reset();
    clear_sink();
}

void Rv::clear_sink() const {
    Sink& sink = m_shared->sink;
    if (sink.composing || sink.held_text.empty()) return;
    sink.stale_text = std::exchange(sink.held_text, std::string());
    m_shared->sink_text.set(std::string());
}

void Rv::copy() const {
    EditorState current = m_shared->session.state();
    if (!rv_key_any_range(current.selection())) return;
    model::Slice slice = current.selection().content();
    std::optional<std::string> text;
    for (const auto& plugin : current.plugins())
        if ((text = plugin->clipboard_text_serializer(slice))) break;
    if (!text) text = formats::text::fragment_text(slice.content());
    ambient::act(task::Action::of(ambient::action::NodeCommand{
        kiv_core::ops::ROOT_NODE, kiv_core::ops::Command(kiv_core::ops::command::SetClipboard{std::move(*text)})}));
}

SinkDiff sink_diff(std::string_view held, const std::optional<std::string>& stale, std::string_view value) {
    SinkDiff out;
    if (!stale) {
        out.base = std::string(held);
    } else if (value.size() > stale->size() && value.starts_with(*stale)) {
        out.base = *stale;
    }
    const std::string& old = out.base;
    size_t prefix = 0;
    while (prefix < old.size() && prefix < value.size()) {
        size_t len = rv_sink_char_length(static_cast<unsigned char>(old[prefix]));
        if (prefix + len > old.size() || prefix + len > value.size() || old.compare(prefix, len, value, prefix, len) != 0) break;
        prefix += len;
    }
    out.prefix = prefix;
    out.deleted = rv_sink_count(std::string_view(old).substr(prefix));
    out.inserted = std::string(value.substr(prefix));
    return out;
}

namespace {

// What the native input reports comes from outside: a malformed sequence reads as U+FFFD.
std::string_view rv_sink_valid(std::string_view text, std::string& checked) {
    if (kiv_core::text::is_valid_utf8(text)) return text;
    checked = kiv_core::text::to_valid_utf8(text);
    return checked;
}

}  // namespace

void Rv::sink_edited(std::string_view given) const {
    std::string checked;
    const std::string_view value = rv_sink_valid(given, checked);
    Sink& sink = m_shared->sink;
    std::optional<std::string> stale = std::exchange(sink.stale_text, std::nullopt);
    const SinkDiff diff = sink_diff(sink.held_text, stale, value);
    const size_t deleted = diff.deleted;
    const std::string& inserted = diff.inserted;
    sink.held_text = std::string(value);
    const bool composed = sink.composition_id.has_value();
    m_shared->sink_text.set(std::string(value));

    for (size_t i = 0; i < deleted; ++i) key(keys::KeyPress{"Backspace"});
    const bool whole = composed || rv_sink_count(inserted) > kSinkPieceLimit;
    size_t start = 0;
    for (;;) {
        size_t feed = inserted.find('\n', start);
        std::string_view part = std::string_view(inserted).substr(start, feed == std::string::npos ? std::string::npos : feed - start);
        if (whole) {
            text_input(part, composed);
        } else {
            for (const std::string& piece : typed_pieces(part)) text_input(piece, false);
        }
        if (feed == std::string::npos) break;
        key(keys::KeyPress{"Enter"});
        start = feed + 1;
    }

    if (!m_shared->sink.composing) {
        m_shared->sink.composition_id.reset();
        if (m_shared->sink.held_text.size() > kSinkPieceLimit) clear_sink();
    }
}

void Rv::text_input(std::string_view text, bool composing) const {
    if (text.empty() || !editable()) return;
    EditorState current = m_shared->session.state();
    const Selection& sel = current.selection();
    const auto input = state::TransactionOrigin::of(state::TransactionOrigin::Kind::Input);
    if (sel.is_gap_cursor()) {
        if (std::optional<Transaction> tr = fill_gap(current)) {
            tr->insert_text(text);
            tr->set_origin(input);
            tr->set_scroll_into_view(true);
            dispatch(std::move(*tr));
        }
        return;
    }
    const size_t from = sel.from(), to = sel.to();
    RvKeyCollector plugins;
    bool handled = false;
    for (const auto& plugin : current.plugins()) {
        if (plugin->handle_text_input(current, from, to, text, &plugins.fn)) {
            handled = true;
            break;
        }
    }
    for (Transaction& tr : plugins.taken) dispatch(std::move(tr));
    if (handled) return;
    Transaction tr = current.tr();
    tr.insert_text(text);
    tr.set_origin(input);
    tr.set_scroll_into_view(true);
    if (composing && m_shared->sink.composition_id) tr.set_meta("composition", model::Json(*m_shared->sink.composition_id));
    dispatch(std::move(tr));
}

void Rv::sink_changed(std::string_view given) const {
    std::string checked;
    const std::string_view text = rv_sink_valid(given, checked);
    Sink& sink = m_shared->sink;
    if (!sink.composing) {
        sink_edited(text);
        return;
    }
    sink.pending_text = std::string(text);
    m_shared->sink_text.set(std::string(text));
}

void Rv::composition_changed(std::string_view given, bool active) const {
    std::string checked;
    const std::string_view marked = rv_sink_valid(given, checked);
    Sink& sink = m_shared->sink;
    if (active) {
        if (!sink.composition_id) sink.composition_id = m_shared->composition_ids++;
        sink.composing = true;
        m_shared->session.set_composing(true);
        m_shared->composition.set(marked.empty() ? std::nullopt : std::optional<std::string>(std::string(marked)));
        return;
    }
    sink.composing = false;
    m_shared->session.set_composing(false);
    if (std::optional<std::string> pending = std::exchange(sink.pending_text, std::nullopt)) sink_edited(*pending);
    m_shared->composition.set(std::nullopt);
}

void Rv::sink_key(std::string_view key_name) const {
    if (key_name != "Backspace" || !m_shared->sink.held_text.empty()) return;
    key(keys::KeyPress{"Backspace"});
}

}  // namespace kiv_base::rich_editor::view::controller
