#include "kiv-platform-macos/mount/mounter.h"
#include "kiv-platform-macos/view/pick_index.h"

#include "kiv-core/log/log.h"
#include "kiv-core/mount/records.h"
#include "kiv-platform-macos/access/access.h"
#include "kiv-platform-macos/access/scroll_bar.h"
#include "kiv-platform-macos/canvas/state.h"
#include "kiv-platform-macos/file_drop/file_drop.h"
#include "kiv-platform-macos/image/image_view.h"
#include "kiv-platform-macos/input/input.h"
#include "kiv-platform-macos/input/keyboard.h"
#include "kiv-platform-macos/native/native.h"
#include "kiv-platform-macos/navigation/nav.h"
#include "kiv-platform-macos/scroll/scroll.h"
#include "kiv-platform-macos/shader/layers.h"
#include "kiv-platform-macos/shader/propagate.h"
#include "kiv-platform-macos/shader/transition.h"
#include "kiv-platform-macos/text/draw.h"
#include "kiv-platform-macos/text_input/text_input.h"
#include "kiv-platform-macos/transition/transition.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace kiv_platform_macos::mount {

namespace item = kiv_core::mount::item;
using view::ViewKind;

namespace {

constexpr std::string_view TARGET = "kiv_platform_macos::mount";

// A flag held for the span of one use; a nested use finds it taken and skips its work.
class Hold {
public:
    explicit Hold(bool& flag) : m_flag(flag) { m_flag = true; }
    ~Hold() { m_flag = false; }

private:
    bool& m_flag;
};

}  // namespace

std::shared_ptr<const kiv_core::mount::ViewProps> Mounter::shared_props(
    const std::shared_ptr<const kiv_core::mount::ViewProps>& props) {
    // Most views carry the default props, and neighbours (the rows of a list) often the same ones:
    // equal records are kept once.
    if (*props == view::SharedRecord<kiv_core::mount::ViewProps>::defaults()) return nullptr;
    if (m_last_props && *m_last_props == *props) return m_last_props;
    m_last_props = props;
    return props;
}

Mounter::Mounter(std::shared_ptr<KivView> root) : m_root(std::move(root)) { keep(1, m_root); }
Mounter::~Mounter() = default;

KivView* Mounter::find(uint32_t id) const {
    KivView* const* found = m_index.find(id);
    return found ? *found : nullptr;
}

void Mounter::keep(uint32_t id, std::shared_ptr<KivView> view) {
    if (view)
        m_index.insert(id, view.get());
    else
        m_index.remove(id);
    m_views[id] = std::move(view);
}

std::shared_ptr<KivView> Mounter::get(uint32_t id) const {
    if (KivView* v = find(id)) return std::static_pointer_cast<KivView>(v->shared_from_this());
    if (auto it = m_views.find(id); it != m_views.end()) return it->second;
    kiv_core::log::log(kiv_core::log::Level::Debug, TARGET, "mount: no view {}", id);
    return nullptr;
}

bool Mounter::current(const std::shared_ptr<KivView>& v) const { return v && find(v->id()) == v.get(); }

namespace {

// Animated bindings and animations belong to the animator alone.
bool mounter_skips(const kiv_core::mount::MountItem& it) {
    return std::holds_alternative<item::AnimatedBindings>(it) || std::holds_alternative<item::Animation>(it);
}

}  // namespace

void Mounter::begin_batch(const kiv_core::mount::MountBatch& batch) {
    access::prepare();
    for (const auto& it : batch.items)
        if (auto* d = std::get_if<item::Delete>(&it)) note_deleted(d->id);
}

void Mounter::finish_batch(SurfaceLink* surface) {
    end_batch(surface);
    // Alerts that appeared in the batch are read once the whole batch shows.
    access::batch_applied();
}

void Mounter::apply_batch(SurfaceLink* surface, const kiv_core::mount::MountBatch& batch) {
    begin_batch(batch);
    for (const auto& it : batch.items)
        if (!mounter_skips(it)) apply(surface, it);
    finish_batch(surface);
}

void Mounter::apply_batch(SurfaceLink* surface, kiv_core::mount::MountBatch&& batch) {
    begin_batch(batch);
    auto& items = batch.items;
    size_t at = 0;
    while (at < items.size()) {
        // A long batch applies half of what it holds, then the rest moves into storage of its own
        // size and the applied half goes: the items left shrink as the views they make grow.
        const size_t left = items.size() - at;
        const size_t stop = left < RELEASED_BATCH_ITEMS ? items.size() : at + left / 2;
        for (; at < stop; ++at)
            if (!mounter_skips(items[at])) apply(surface, items[at]);
        if (at == items.size()) break;
        std::vector<kiv_core::mount::MountItem> rest;
        rest.reserve(items.size() - at);
        for (size_t i = at; i < items.size(); ++i) rest.push_back(std::move(items[i]));
        items = std::move(rest);
        at = 0;
    }
    items = {};
    finish_batch(surface);
}

void Mounter::apply(SurfaceLink* surface, const kiv_core::mount::MountItem& any) {
    std::visit(
        [&](const auto& it) {
            using T = std::decay_t<decltype(it)>;
            // Whatever a node's item changes (style, props, frame) may change where it takes hits.
            // The view found here serves a frame too: a resize sends a frame for most views.
            // So may it change what the views below can see: those waiting to be drawn are looked at
            // again (a deleted or replaced one is let go).
            [[maybe_unused]] KivView* viewed = nullptr;
            if constexpr (requires { it.id; }) {
                if ((viewed = find(it.id))) {
                    view::pick_index::child_changed(*viewed);
                    viewed->sight_changed();
                }
            }
            if constexpr (std::is_same_v<T, item::Create>) {
                auto v = KivView::create(it.id, ViewKind(it.view_class), it.tag);
                if (v->kind() == ViewKind::Input) text_input::create(*v);
                if (v->kind() == ViewKind::Image) image::create(*v);
                if (v->kind() == ViewKind::Canvas) canvas::create(*v);
                if (auto* natives = surface ? surface->native() : nullptr) natives->create(*v);
                keep(it.id, std::move(v));
                m_busy.erase(it.id);
            } else if constexpr (std::is_same_v<T, item::Insert>) {
                auto parent = get(it.parent);
                auto child = get(it.child);
                if (!parent || !child) return;
                auto* nav = surface ? surface->nav() : nullptr;
                if (child->kind() == ViewKind::Modal && nav) return nav->present(*surface, *child);
                if (child->kind() == ViewKind::HeaderItem && nav) return nav->header_item(*surface, *parent, *child);
                if (child->kind() == ViewKind::InputAccessory) text_input::accessory(*child);
                KivView* anchor = nullptr;
                if (it.before) {
                    KivView* found = find(*it.before);
                    if (found && found->parent_view() == parent.get()) anchor = found;
                }
                if (child->has_parent()) child->unparent();
                KivView::insert_before(child, *parent, anchor);
                transition::inserted(surface, *child, m_layout_animation);
                if (parent->kind() == ViewKind::Stack && nav) nav->stack_changed(*surface, *parent, child.get());
                if (parent->kind() == ViewKind::Scroll) scroll::front_sticky(*parent);
            } else if constexpr (std::is_same_v<T, item::Remove>) {
                if (auto v = get(it.id))
                    if (!transition::removing(surface, *v, m_layout_animation)) detach(surface, *v);
            } else if constexpr (std::is_same_v<T, item::Delete>) {
                auto found = m_views.find(it.id);
                if (found == m_views.end()) return;
                auto v = std::move(found->second);
                m_views.erase(found);
                m_index.remove(it.id);
                m_busy.erase(it.id);
                if (auto* drops = surface ? surface->drops() : nullptr) drops->destination_changed(it.id, false);
                auto* parent = v->parent_view();
                bool leaves_with_parent = v->kind() != ViewKind::Modal && v->kind() != ViewKind::HeaderItem &&
                                          parent && m_deleted.count(parent->id());
                // A view whose parent goes in the same batch stays inside it; it is released with it.
                if (leaves_with_parent) {
                    transition::deleted(*v);
                } else if (!transition::removing(surface, *v, m_layout_animation)) {
                    transition::deleted(*v);
                    detach(surface, *v);
                }
                if (auto* nav = surface ? surface->nav() : nullptr) nav->deleted(*v);
                if (auto* shaders = surface ? surface->shaders() : nullptr) shader::deleted(*shaders, *v);
                if (auto* natives = surface ? surface->native() : nullptr) natives->deleted(it.id);
                if (auto* in = surface ? surface->input_state() : nullptr) in->view_deleted(it.id);
            } else if constexpr (std::is_same_v<T, item::Frame>) {
                apply_frame(surface, it, viewed);
            } else if constexpr (std::is_same_v<T, item::ViewStyle>) {
                auto v = get(it.id);
                if (!v || !it.style) return;
                shader::changed_in_surfaces(*v, true);
                access::keep(*v);
                auto previous = std::exchange(v->state().style, view::SharedRecord<kiv_core::style::ViewStyle>(it.style));
                transition::style_changed(surface, *v, *previous);
                v->moved();
                shader::changed_in_surfaces(*v, false);
                access::style_changed(*v, *previous);
                if (v->kind() == ViewKind::Image) image::style_changed(*v, *previous);
            } else if constexpr (std::is_same_v<T, item::Text>) {
                auto v = get(it.id);
                if (!v) return;
                bool same = text::draws_the_same(*v, it.text, it.layout, it.rect);
                auto old_text = v->state().text ? v->state().text->text : nullptr;
                text::set(*v, it.text, it.layout, it.rect, it.loader ? *it.loader : nullptr);
                if (old_text && it.text) transition::text_changed(surface, *v, *old_text, *it.text);
                if (!same) draw_when_shown(*v, DrawRequest::whole());
                if (!same) shader::changed_in_surfaces(*v, false);
                access::text_changed(*v, old_text);
            } else if constexpr (std::is_same_v<T, item::Listeners>) {
                auto v = get(it.id);
                if (!v) return;
                access::keep(*v);
                v->state().listeners = it.events;
                if (auto* drops = surface ? surface->drops() : nullptr) drops->events_changed(*v);
                access::update(*v);
                if (auto* in = surface ? surface->input_state() : nullptr) in->events_changed(*v);
            } else if constexpr (std::is_same_v<T, item::TrackStates>) {
                auto v = get(it.id);
                if (auto* in = surface ? surface->input_state() : nullptr; v && in) in->track_states(*v, it.states);
            } else if constexpr (std::is_same_v<T, item::ScrollConfig>) {
                if (auto v = get(it.id)) {
                    scroll::config(surface, *v, it.horizontal, it.indicator, it.scrollbar, it.mirrored);
                    // A configured scroll view is a scroll area even when no props ever come for it.
                    access::update(*v);
                }
            } else if constexpr (std::is_same_v<T, item::ScrollContent>) {
                if (auto v = get(it.id)) {
                    scroll::content(surface, *v, it.width, it.height);
                    access::scroll_bar::moved(*v);
                }
            } else if constexpr (std::is_same_v<T, item::ScrollBy>) {
                if (auto v = get(it.id)) {
                    scroll::scroll_by(surface, *v, it.dx, it.dy);
                    access::scroll_bar::moved(*v);
                }
            } else if constexpr (std::is_same_v<T, item::Sticky>) {
                auto v = get(it.id);
                if (!v) return;
                std::vector<scroll::StickyCell> cells;
                if (it.cells)
                    for (const auto& c : *it.cells) cells.push_back({c.value, c.id, c.start, c.end});
                scroll::sticky(surface, *v, std::move(cells));
            } else if constexpr (std::is_same_v<T, item::ScrollBehavior>) {
                if (auto v = get(it.id)) {
                    scroll::behavior(surface, *v,
                                     it.settings ? scroll::ScrollBehavior::from(*it.settings) : scroll::ScrollBehavior{});
                    access::scroll_bar::moved(*v);
                }
            } else if constexpr (std::is_same_v<T, item::Refreshing>) {
                if (auto v = get(it.id)) scroll::refreshing(surface, *v, it.on);
            } else if constexpr (std::is_same_v<T, item::Drawing>) {
                auto v = get(it.id);
                if (!v) return;
                v->state().parts_mut().drawing = it.drawing;
                canvas::set(*v, it.drawing, canvas_images || !surface ? canvas_images : canvas::fetching(*surface));
                auto& cell = v->state().parts().canvas;
                if (m_hold_drawing_redraws && cell) {
                    if (!cell->whole_redraw_held) {
                        cell->whole_redraw_held = true;
                        m_held_draws.push_back(v);
                    }
                } else {
                    draw_when_shown(*v, DrawRequest::whole());
                }
                shader::changed_in_surfaces(*v, false);
            } else if constexpr (std::is_same_v<T, item::Gestures>) {
                // The animator holds the bound nodes; the input state learns which views pan,
                // pinch or rotate.
                auto v = get(it.id);
                if (auto* in = surface ? surface->input_state() : nullptr; v && in)
                    in->bind_gestures(v, it.gestures.get());
            } else if constexpr (std::is_same_v<T, item::InputConfig>) {
                if (auto v = get(it.id); v && it.config) text_input::config(surface, *v, text_input::InputConfig::from(*it.config));
            } else if constexpr (std::is_same_v<T, item::InputValue>) {
                if (auto v = get(it.id)) text_input::value(*v, it.text, it.edits);
            } else if constexpr (std::is_same_v<T, item::InputContent>) {
                if (auto v = get(it.id)) text_input::content_insets(*v, {it.left, it.top, it.right, it.bottom});
            } else if constexpr (std::is_same_v<T, item::ViewProps>) {
                if (auto v = get(it.id); v && it.props) {
                    access::keep(*v);
                    v->state().props = shared_props(it.props);
                    if (v->state().props->accessibility.state.busy)
                        m_busy.insert(it.id);
                    else
                        m_busy.erase(it.id);
                    access::props_changed(*v);
                }
            } else if constexpr (std::is_same_v<T, item::AccessibilityLabel>) {
                if (auto v = get(it.id)) access::label(*v, it.label);
            } else if constexpr (std::is_same_v<T, item::ScreenConfig>) {
                auto v = get(it.id);
                auto* nav = surface ? surface->nav() : nullptr;
                if (v && nav)
                    nav->screen_config(*surface, *v,
                                       it.config ? navigation::ScreenSettings::from(*it.config) : navigation::ScreenSettings{});
            } else if constexpr (std::is_same_v<T, item::NativeProps>) {
                auto* natives = surface ? surface->native() : nullptr;
                if (auto v = get(it.id); v && natives && it.props) natives->props(*v, *it.props);
            } else if constexpr (std::is_same_v<T, item::NativeComponent>) {
                auto* natives = surface ? surface->native() : nullptr;
                if (auto v = get(it.id); v && natives) natives->component(*v, std::string_view(it.name));
            } else if constexpr (std::is_same_v<T, item::NativeComponentProps>) {
                auto* natives = surface ? surface->native() : nullptr;
                if (auto v = get(it.id); v && natives) natives->component_props(*v, it.props);
            } else if constexpr (std::is_same_v<T, item::ModalConfig>) {
                auto v = get(it.id);
                auto* nav = surface ? surface->nav() : nullptr;
                if (v && nav) nav->modal_config(*surface, *v, navigation::ModalSettings::from(it.presenter, it.config.get()));
            } else if constexpr (std::is_same_v<T, item::Appearance>) {
                if (surface) surface->set_appearance(it.appearance);
            } else if constexpr (std::is_same_v<T, item::Keymap>) {
                if (surface) surface->set_keymap(it.keymap ? it.keymap->bindings : nullptr);
            } else if constexpr (std::is_same_v<T, item::LayoutAnimation>) {
                m_layout_animation = it.animation.as_optional();
            } else if constexpr (std::is_same_v<T, item::Command>) {
                apply_command(surface, it);
            } else if constexpr (std::is_same_v<T, item::Image>) {
                if (auto v = get(it.id); v && surface) image::set(*surface, *v, it.source, it.object_fit, it);
            } else if constexpr (std::is_same_v<T, item::ShaderLayer>) {
                auto* shaders = surface ? surface->shaders() : nullptr;
                if (auto v = get(it.id); v && shaders) shader::set(*shaders, *v, it.layer);
            } else if constexpr (std::is_same_v<T, item::ShaderTransition>) {
                auto* shaders = surface ? surface->shaders() : nullptr;
                if (auto v = get(it.id); v && shaders) shader::start_transition(*shaders, *v, it.length);
            } else if constexpr (std::is_same_v<T, item::ShaderInput>) {
                auto* shaders = surface ? surface->shaders() : nullptr;
                if (auto v = get(it.id); v && shaders) shader::input_changed(*shaders, *v);
            } else if constexpr (std::is_same_v<T, item::NavShader>) {
                // Kept by node id: the screen or modal may be shown or hidden in a later batch.
                if (auto* nav = surface ? surface->nav() : nullptr) {
                    std::optional<navigation::NavShader> shader;
                    if (it.shader) shader = navigation::NavShader{it.shader->first, it.shader->second};
                    nav->set_shader(it.id, std::move(shader));
                }
            }
        },
        any);
}

void Mounter::apply_frame(SurfaceLink* surface, const item::Frame& it, KivView* v) {
    if (it.id == 1) return;
    if (!v) kiv_core::log::log(kiv_core::log::Level::Debug, TARGET, "mount: no view {}", it.id);
    if (!v || v->window_surface()) return;
    auto& p = v->state().placement;
    float x = it.x, y = it.y;
    if (v->kind() == ViewKind::Modal) x = p.x, y = p.y;
    auto target = transition::frame_target(*v);
    auto ref = target ? view::Placement{target->x, target->y, target->width, target->height} : p;
    if (ref.x == x && ref.y == y && ref.width == it.width && ref.height == it.height) return;
    const view::Placement old = p;
    p.x = x, p.y = y, p.width = it.width, p.height = it.height;
    bool defer = m_live_resize && !m_layout_animation &&
                 (v->kind() == ViewKind::View || v->kind() == ViewKind::Text) && !v->state().extras().live;
    if (defer) {
        if (!v->state().placement_waiting) {
            v->state().placement_waiting = true;
            v->adjust_waiting(1, true);
            m_deferred_placements.push_back(std::static_pointer_cast<KivView>(v->shared_from_this()));
        }
        ++sight::MOVES;
    } else {
        shader::changed_in_surfaces(*v, true);
        v->moved();
        shader::changed_in_surfaces(*v, false);
    }
    transition::frame_changed(surface, *v, old, m_layout_animation);
    if (v->kind() == ViewKind::Canvas) v->redraw();
    if (v->kind() == ViewKind::Input) text_input::resized(*v);
    if (auto* shaders = surface ? surface->shaders() : nullptr) shader::resized(*shaders, *v);
    auto* nav = surface ? surface->nav() : nullptr;
    if (v->kind() == ViewKind::Stack && nav) nav->stack_resized(*surface, *v);
}

void Mounter::apply_command(SurfaceLink* surface, const item::Command& it) {
    using namespace kiv_core::ops::command;
    const auto& c = *it.command;
    KivView* target = find(it.id);
    if (target && text_input::command(*target, c)) return;
    if (std::holds_alternative<Blur>(c)) {
        // A blur of the root (the keyboard's dismissal) or of a control also ends any editing.
        if (target && surface && it.id != 1) input::blur_control(*surface, *target);
        if (surface) text_input::blur_all(*surface);
        return;
    }
    if (auto* to = std::get_if<ScrollTo>(&c)) {
        if (target && target->state().parts().scroll) scroll::scroll_to(surface, *target, std::array<double, 2>{to->x, to->y}, to->animated);
    } else if (auto* end = std::get_if<ScrollToEnd>(&c)) {
        if (target && target->state().parts().scroll) scroll::scroll_to(surface, *target, std::nullopt, end->animated);
    } else if (std::holds_alternative<ScrollToIndex>(c) || std::holds_alternative<ZoomTo>(c)) {
        kiv_core::log::log(kiv_core::log::Level::Debug, "kiv_platform_macos::scroll", "scroll: {} is not supported",
                           kiv_core::ops::debug_text(c));
    } else if (std::holds_alternative<InsertText>(c)) {
        kiv_core::log::log(kiv_core::log::Level::Warn, TARGET,
                           "insertText is not supported on macOS yet; nothing inserted");
    } else if (std::holds_alternative<AccessibilityFocus>(c)) {
        if (target) access::focus(*target);
    } else if (std::holds_alternative<Focus>(c)) {
        // Focus moves between native controls and text fields, which the input module owns.
        if (target && surface) input::focus_control(*surface, *target);
    } else if (std::holds_alternative<ImageInfo>(c)) {
        if (surface) image::command(*surface, it.id, c);
    } else if (native::NativeState::is_native_command(c)) {
        // Web views, videos and native components take their own commands; others have none to take.
        if (auto* natives = surface ? surface->native() : nullptr; natives && target) natives->command(*target, c);
    } else if (surface) {
        surface->command(c, it.id);
    }
}

void Mounter::end_batch(SurfaceLink* surface) {
    m_deleted.clear();
    // Native editors sit in the window, not in the views: they follow what the batch moved.
    text_input::moved(*m_root);
    m_layout_animation.reset();
    if (auto* nav = surface ? surface->nav() : nullptr) nav->end_batch(*surface);
    // What the batch hid or moved may have held the keys or lain under the pointer.
    if (auto* in = surface ? surface->input_state() : nullptr) {
        input::release_hidden_focus(*surface);
        in->content_moved(false);
        in->area_selection().end_batch(*surface);
    }
}

void Mounter::detach(SurfaceLink* surface, KivView& v) {
    auto* nav = surface ? surface->nav() : nullptr;
    // A window node's view shown in a window of its own: the window goes with it.
    if (v.kind() == ViewKind::Modal && surface && surface->close_window(v)) return;
    if (v.kind() == ViewKind::Modal && nav && nav->modals().count(v.id())) {
        nav->modal_removed(*surface, v.id());
        if (v.has_parent()) {
            navigation::drop_focus(v);
            v.unparent();
        }
        return;
    }
    if (v.kind() == ViewKind::HeaderItem) {
        if (v.has_parent()) {
            navigation::drop_focus(v);
            v.unparent();
        }
        if (v.hidden()) v.set_hidden(false);
        auto& p = v.state().placement;
        if (p.dx != 0 || p.dy != 0) {
            p.dx = p.dy = 0;
            v.place();
        }
        return;
    }
    auto parent = KivView::shared(v.parent_view());
    if (v.has_parent()) v.unparent();
    if (parent && parent->kind() == ViewKind::Stack && nav) nav->stack_changed(*surface, *parent, nullptr);
}

void Mounter::clear() {
    // The mounted views breadth first from the root, then taken apart from the last: each view leaves
    // its parent from the end of the parent's list and has no mounted children left by then, so
    // forgetting a wide or deep tree costs one step a view. (Unparented in any other order, each view
    // searched and shifted its siblings: quadratic in the width of a long list.)
    std::vector<std::shared_ptr<KivView>> order;
    order.reserve(m_views.size());
    for (auto& child : m_root->child_views()) order.push_back(std::move(child));
    for (size_t i = 0; i < order.size(); ++i)
        for (auto& child : order[i]->child_views()) order.push_back(std::move(child));
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if ((*it)->has_parent()) (*it)->unparent();
    // Views kept apart from the root's tree.
    for (auto& [id, v] : m_views)
        if (v != m_root && v->has_parent()) v->unparent();
    order.clear();
    m_views.clear();
    m_index = {};
    keep(1, m_root);
    m_busy.clear();
    m_layout_animation.reset();
    m_pending_draws.clear();
    m_held_draws.clear();
    m_looked = 0;
}

// Deferred drawing and placement --------------------------------------------------------------------

void Mounter::draw_when_shown(KivView& v, DrawRequest request) {
    if (v.waiting()) return;
    if (sight::shown(v)) {
        if (request.kind == DrawRequest::Kind::Rect)
            v.redraw_rect(request.x, request.y, request.width, request.height, request.found);
        else
            v.redraw(request.found);
        return;
    }
    v.set_waiting(true);
    v.adjust_waiting(1, true);
    m_pending_draws.push_back(KivView::shared(&v));
}

void Mounter::draw_held() {
    if (m_held_draws.empty()) return;
    // Drawing again moves nothing: the canvases' ancestors are looked at once for all of them.
    sight::Looks looks;
    for (const auto& v : std::exchange(m_held_draws, {})) {
        auto& cell = v->state().parts().canvas;
        if (!cell || !cell->whole_redraw_held) continue;
        cell->whole_redraw_held = false;
        if (current(v)) draw_when_shown(*v, DrawRequest::whole());
    }
}

void Mounter::remember(KivView& v) {
    auto shared = KivView::shared(&v);
    if (std::find(m_pending_draws.begin(), m_pending_draws.end(), shared) == m_pending_draws.end())
        m_pending_draws.push_back(std::move(shared));
}

bool Mounter::revisit() {
    if (m_pending_busy) return false;
    if (m_pending_draws.empty()) {
        m_looked = 0;
        ++sight::ROUND;
        return true;
    }
    if (m_view_sights_busy) return false;
    std::vector<std::shared_ptr<KivView>> taken;
    {
        Hold pending(m_pending_busy), sights(m_view_sights_busy);
        m_view_sights.clear();
        // A view seen hidden at the last look is hidden still unless it is new since, or something
        // above it changed since (which marked it due): only those are looked at. With nothing
        // marked anywhere only the new ones at the end are.
        const size_t from = sight::DUE != 0 ? 0 : std::min(m_looked, m_pending_draws.size());
        size_t kept = from;
        for (size_t i = from; i < m_pending_draws.size(); ++i) {
            auto& v = m_pending_draws[i];
            const bool due = v->take_due();
            const bool look = due || i >= m_looked;
            if (look && (!current(v) || m_view_sights.shows(*v, false)))
                taken.push_back(std::move(v));
            else if (kept++ != i)
                m_pending_draws[kept - 1] = std::move(v);
        }
        m_pending_draws.resize(kept);
        m_looked = kept;
        m_view_sights.clear();
        // The marks of this look are spent: a change from here on marks again.
        ++sight::ROUND;
    }
    for (auto& v : taken) {
        if (v->waiting()) {
            v->set_waiting(false);
            v->adjust_waiting(1, false);
        }
        if (current(v)) v->redraw();
        if (current(v)) shader::shown(*v);
    }
    return true;
}

void Mounter::take_placed(const std::shared_ptr<KivView>& v) {
    if (v->state().placement_waiting) {
        v->state().placement_waiting = false;
        v->adjust_waiting(1, false);
    }
    if (current(v)) v->moved();
}

void Mounter::place_shown() {
    if (m_placements_busy || m_deferred_placements.empty() || m_view_sights_busy || m_planned_sights_busy) return;
    std::vector<std::shared_ptr<KivView>> taken;
    {
        Hold placements(m_placements_busy), a(m_view_sights_busy), b(m_planned_sights_busy);
        m_view_sights.clear();
        m_planned_sights.clear();
        std::vector<std::shared_ptr<KivView>> kept;
        for (auto& v : m_deferred_placements) {
            if (!current(v) || m_planned_sights.shows(*v, true) || m_view_sights.shows(*v, false))
                taken.push_back(std::move(v));
            else
                kept.push_back(std::move(v));
        }
        m_deferred_placements = std::move(kept);
        m_view_sights.clear();
        m_planned_sights.clear();
    }
    for (auto& v : taken) take_placed(v);
}

void Mounter::set_live_resize(bool on) {
    m_live_resize = on;
    if (on || m_placements_busy) return;
    auto taken = std::move(m_deferred_placements);
    m_deferred_placements.clear();
    for (auto& v : taken) take_placed(v);
}

}  // namespace kiv_platform_macos::mount
