// Applying one op of the node vocabulary to the store.

#include "kiv-core/core/core.h"
#include "kiv-core/core/classes/resolutions.h"
#include "kiv-core/core/events/intercept.h"
#include "kiv-core/core/actions/native_calls.h"
#include "kiv-core/core/scroll/viewports.h"
#include "kiv-core/core/windows/window_command.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/style/patch.h"

#include <type_traits>

namespace kiv_core::core {

namespace {

using ops::EventKind;

// The drawing without the images the media rules refuse, each refusal recorded; the same shared
// drawing when every image is granted. Placeholders keep pointing at their own operations.
std::shared_ptr<const canvas::Drawing> drawing_with_granted_images(Core& core,
                                                                   std::shared_ptr<const canvas::Drawing> drawing) {
    const CapabilityRules& rules = *core.prop_world.rules;
    std::vector<bool> refused(drawing->ops.size(), false);
    bool any = false;
    for (size_t i = 0; i < drawing->ops.size(); ++i) {
        const auto* image = std::get_if<canvas::op::DrawImage>(&drawing->ops[i]);
        if (!image) continue;
        const std::string_view url(image->src);
        MediaVerdict verdict = rules.media_source(url);
        if (verdict.granted) continue;
        core.deny(media_not_granted("a canvas image", url, verdict.advice));
        refused[i] = any = true;
    }
    if (!any) return drawing;
    auto kept = std::make_shared<canvas::Drawing>(*drawing);
    kept->ops.clear();
    std::vector<uint32_t> new_index(drawing->ops.size(), 0);
    for (size_t i = 0; i < drawing->ops.size(); ++i) {
        new_index[i] = uint32_t(kept->ops.size());
        if (!refused[i]) kept->ops.push_back(drawing->ops[i]);
    }
    for (auto& [index, placeholder] : kept->paints)
        if (index < new_index.size()) index = new_index[index];
    return kept;
}

bool always_intercepted(const ops::Op& op) {
    if (auto* c = std::get_if<ops::op::Command>(&op))
        return std::holds_alternative<ops::command::Native>(c->command);
    if (auto* l = std::get_if<ops::op::Listen>(&op))
        return l->node == ops::ROOT_NODE &&
               (l->kind == EventKind::BackPress || l->kind == EventKind::KeyCommand);
    if (auto* p = std::get_if<ops::op::SetProp>(&op))
        return p->node == ops::ROOT_NODE && p->prop && holds_alternative<ops::prop::Keymap>(*p->prop);
    return false;
}

bool is_scroll_event(EventKind kind) {
    switch (kind) {
    case EventKind::Refresh:
    case EventKind::ScrollEnd:
    case EventKind::Scroll:
    case EventKind::ScrollDragStart:
    case EventKind::ScrollDragEnd:
    case EventKind::MomentumStart:
    case EventKind::MomentumEnd: return true;
    default: return false;
    }
}

}  // namespace

ApplyResult Core::apply(ops::Op op) {
    // component side: a script's ops on nodes a component slot shares its attributes with
    const bool component_side = component_side_op(*this, op);
    if (component_side) event_state();
    // end component side
    if ((components.interceptors > 0 || always_intercepted(op) || component_side) && components.intercept) {
        Interception answer = components.intercept(std::move(op));
        switch (answer.outcome) {
        case Interception::Outcome::Consumed: return {};
        case Interception::Outcome::Failed: return tl::unexpected(answer.error);
        case Interception::Outcome::Handed:
            if (!answer.op) return {};
            return apply_op(std::move(*answer.op));
        }
    }
    return apply_op(std::move(op));
}

// A new node of the tag, laid out unstyled until its style comes; the engine makes its own nodes
// through here without an op.
ApplyResult Core::create(uint32_t id, ops::Tag tag) {
    auto key = alloc(id, kind_of(tag), tag);
    if (!key) return tl::unexpected(key.error());
    Node& n = node(*key);
    kiv_layout::Style style = style::unstyled_layout();
    if (n.kind == NodeKind::Shader) {
        if (!n.extras().shader) fatal("a shader node");
        n.extras_mut().shader->sub_kind = static_cast<uint8_t>(tag) - 17;
        // --- commit round: shader inputs ---
        settling.settled.shader_nodes.push_back(id);
        // --- end commit round ---
        if (tag == ops::Tag::ScreenEffect || tag == ops::Tag::ScreenTransition) {
            style.position = kiv_layout::Position::Absolute;
            style.size = {kiv_layout::Length::zero(), kiv_layout::Length::zero()};
        }
    }
    std::optional<LeafContext> context;
    if (n.kind == NodeKind::Text || n.kind == NodeKind::Input) {
        // Every new text leaf starts from the one empty text: it is replaced, not
        // written, once the node's text is collected.
        static const std::shared_ptr<const text::AttributedText> empty =
            std::make_shared<const text::AttributedText>();
        static const uint64_t hash = empty->layout_hash();
        context = TextContext{empty, hash, nullptr, std::nullopt};
    } else if (n.kind == NodeKind::Image) {
        context = ImageContext{};
    } else if (n.kind == NodeKind::Native) {
        context = NativeContext{};
    }
    uint32_t ln = layout.insert(style, std::move(context));
    layout.set_key(ln, *key);
    n.layout_node = ln;
    became(*key, std::move(style));
    sync_grid_role(*key);
    if (n.kind == NodeKind::Input) measure_input(*key);
    if (tag == ops::Tag::WebView && !components.webviews_available) {
        ops::PayloadFields fields;
        fields.push_back(
            {"message", ops::PayloadValue::text("web views are not available on this platform")});
        fields.push_back({"code", ops::PayloadValue::text("ERR_FEATURE_UNAVAILABLE_ON_PLATFORM")});
        events.push_back(JsEvent{id, EventKind::Error, std::move(fields)});
    }
    return {};
}

// A new raw text node holding the text.
ApplyResult Core::create_text(uint32_t id, element::SharedString text) {
    auto key = alloc(id, NodeKind::RawText, ops::Tag::Text);
    if (!key) return tl::unexpected(key.error());
    // Made full, as the insert that follows reads it so; the insert leaves it compact.
    node(*key).text = std::move(text);
    return {};
}

ApplyResult Core::apply_op(ops::Op op) {
    return std::visit(
        [this](auto&& o) -> ApplyResult {
            using T = std::decay_t<decltype(o)>;
            namespace op = ops::op;
            if constexpr (std::is_same_v<T, op::Evaluate>) {
                // The event side connects the evaluation hook when it is first made.
                (void)event_state();
                if (components.start_web_evaluation) components.start_web_evaluation(std::move(o));
                return {};
            } else if constexpr (std::is_same_v<T, op::Draw>) {
                auto key = this->key(o.node);
                if (!key) return tl::unexpected(key.error());
                Node& n = node(*key);
                if (n.kind != NodeKind::Canvas || !o.drawing) return {};
                if (!prop_world.unrestricted()) o.drawing = drawing_with_granted_images(*this, std::move(o.drawing));
                const canvas::Drawing& fresh = *o.drawing;
                const canvas::Drawing* drawn = n.extras().drawing.get();
                if (drawn && *drawn == fresh) return {};
                if (!drawn && fresh.ops.empty() && fresh.nodes.empty()) return {};
                bool old_bg = drawn && drawn->paints_background();
                bool new_bg = fresh.paints_background();
                bool operands_differ = drawn ? drawn->slots != fresh.slots : !fresh.slots.empty();
                auto old_fit = drawn ? drawn->fit() : std::nullopt;
                auto new_fit = fresh.fit();
                if (old_fit != new_fit && n.layout_node) {
                    std::optional<LeafContext> context;
                    if (new_fit)
                        context =
                            ImageContext{geometry::Size<float>{new_fit->natural[0], new_fit->natural[1]}};
                    layout.set_node_context(*n.layout_node, std::move(context));
                    layout_dirty = true;
                }
                n.extras_mut().drawing = std::move(o.drawing);
                uint32_t bits = dirty::DRAWING;
                if (operands_differ) bits |= dirty::CONTENT;
                if (old_bg != new_bg) bits |= dirty::VIEW_STYLE;
                mark(*key, bits);
                return {};
            } else if constexpr (std::is_same_v<T, op::Create>) {
                return create(o.node, o.tag);
            } else if constexpr (std::is_same_v<T, op::CreateText>) {
                return create_text(o.node, std::move(o.text));
            } else if constexpr (std::is_same_v<T, op::SetText>) {
                auto key = this->key(o.node);
                if (!key) return tl::unexpected(key.error());
                if (CompactText* raw = m_store.compact(*key)) {
                    // Its text block is marked from its parent, as walking up from it would.
                    if (raw->text == o.text) return {};
                    raw->text = std::move(o.text);
                    if (raw->in_text_block && raw->parent != NO_KEY) mark_text_block(raw->parent);
                    return {};
                }
                Node& n = node(*key);
                if (n.text == o.text) return {};
                n.text = std::move(o.text);
                if (n.in_text_block) mark_text_block(*key);
                return {};
            } else if constexpr (std::is_same_v<T, op::SetStyle>) {
                auto key = this->key(o.node);
                if (!key) return tl::unexpected(key.error());
                if (recolour_background(*this, *key, o.patch)) return {};
                node(*key).patch = std::move(o.patch);
                if (class_styled(*key)) {
                    restyle(*key);
                    return {};
                }
                if (!o.style) return {};
                return set_style(*key, *o.style);
            } else if constexpr (std::is_same_v<T, op::SetProp>) {
                if (!o.prop) return {};
                return set_prop(o.node, *o.prop);
            } else if constexpr (std::is_same_v<T, op::Listen>) {
                auto key = this->key(o.node);
                if (!key) return tl::unexpected(key.error());
                Node& n = node(*key);
                mount::EventSet before = n.listeners;
                n.listeners.set(o.kind, o.on);
                if (o.kind == EventKind::Layout && o.on && !before.has(EventKind::Layout)) report_frame(*key);
                if (!(n.listeners == before)) {
                    mark(*key, dirty::LISTENERS);
                    if (n.in_text_block && (pressable(before) || pressable(n.listeners)))
                        mark_text_block(*key);
                }
                if (o.on && is_scroll_event(o.kind) && n.is_list_in_parent_viewport())
                    viewport::warn_ignored(*this, *key);
                return {};
            } else if constexpr (std::is_same_v<T, op::Insert>) {
                ApplyResult done = insert(o.parent, o.child, o.anchor);
                // A raw text child made full to be inserted is compact again.
                if (auto child = this->key(o.child)) m_store.narrow(*child);
                return done;
            } else if constexpr (std::is_same_v<T, op::Pace>) {
                auto key = this->key(o.node);
                if (!key) return tl::unexpected(key.error());
                Node& n = node(*key);
                if (n.cullable || n.kind != NodeKind::View) return {};
                n.cullable = true;
                cullables.emplace(*key, n.id);
                if (n.layout_node && layout.style(*n.layout_node).size.height.is_auto()) {
                    // A stand-in without a height of its own takes the placeholder's.
                    kiv_layout::Style style = layout.style(*n.layout_node);
                    style.size.height = kiv_layout::Length::points(ops::PACED_PLACEHOLDER);
                    layout.set_style(*n.layout_node, std::move(style));
                }
                return {};
            } else if constexpr (std::is_same_v<T, op::Remove>) {
                auto parent = this->key(o.parent);
                if (!parent) return tl::unexpected(parent.error());
                auto child = this->key(o.child);
                if (!child) return tl::unexpected(child.error());
                if (node(*child).parent != *parent) return tl::unexpected(ApplyError::not_a_child(o.child));
                detach(*child);
                return {};
            } else if constexpr (std::is_same_v<T, op::Release>) {
                return release(o.node);
            } else if constexpr (std::is_same_v<T, op::Animation>) {
                mount.push_back(mount::item::Animation{std::move(o.op)});
                return {};
            } else if constexpr (std::is_same_v<T, op::Command>) {
                namespace cmd = ops::command;
                ops::Command& c = o.command;
                if (auto* la = std::get_if<cmd::LayoutAnimation>(&c)) {
                    if (o.node == ops::ROOT_NODE) {
                        root_layout_animation = *la->value;
                        return {};
                    }
                    auto key = this->key(o.node);
                    if (!key) return tl::unexpected(key.error());
                    // A node's layout changes are its frame updates: those are what the scope animates.
                    if (la->value->update) viewport::scope_layout_animation(*this, o.node, *la->value->update);
                    return {};
                }
                if (auto* sb = std::get_if<cmd::SetStatusBar>(&c); sb && o.node == ops::ROOT_NODE) {
                    if (sb->setting.style) components.status_bar.style = *sb->setting.style;
                    if (sb->setting.hidden) components.status_bar.hidden = *sb->setting.hidden;
                    if (sb->setting.animated) components.status_bar.animated = *sb->setting.animated;
                    components.status_bar_changed = true;
                    return {};
                }
                if (auto* r = std::get_if<cmd::SetJsResponder>(&c)) {
                    auto key = this->key(o.node);
                    if (!key) return tl::unexpected(key.error());
                    if (components.block_native) components.block_native(o.node, r->block);
                    return {};
                }
                if (std::holds_alternative<cmd::ClearJsResponder>(c)) {
                    if (components.clear_responder) components.clear_responder();
                    return {};
                }
                if (std::holds_alternative<cmd::CancelPress>(c)) {
                    auto key = this->key(o.node);
                    if (!key) return tl::unexpected(key.error());
                    if (components.cancel_press) components.cancel_press(o.node);
                    return {};
                }
                // A measurement of a node that does not exist is answered at once, with nothing.
                if (auto* m = std::get_if<cmd::Measure>(&c); m && !this->key(o.node)) {
                    answer_measure(o.node, m->call);
                    return {};
                }
                if (auto* m = std::get_if<cmd::MeasureScrollPosition>(&c); m && !this->key(o.node)) {
                    answer_scroll_position(o.node, m->call);
                    return {};
                }
                // window commands
                if (auto* d = std::get_if<cmd::Desktop>(&c); d && d->command && is_window_command(*d->command)) {
                    auto key = this->key(o.node);
                    if (!key) return tl::unexpected(key.error());
                    window_command(*this, o.node, *d->command);
                    return {};
                }
                // end window commands
                auto key = this->key(o.node);
                if (!key) return tl::unexpected(key.error());
                commands.emplace_back(o.node, std::move(o.command));
                return {};
            } else if constexpr (std::is_same_v<T, op::NativeCall>) {
                bool was = components.posts_busy;
                components.posts_busy = true;
                if (o.request) run_native_op(*this, std::move(o.request->op));
                components.posts_busy = was;
                return {};
            }
        },
        std::move(op));
}

void Core::discard_ops(std::vector<ops::Op> remaining) {
    for (ops::Op& op : remaining) {
        if (auto* call = std::get_if<ops::op::NativeCall>(&op); call && call->request)
            settle(*this, call->request->op.number,
                   tl::unexpected(element::Thrown("the script stopped before the call ran")));
    }
}

}  // namespace kiv_core::core
