#include "kiv-platform-macos/navigation/nav.h"

#include "kiv-core/element/desktop/live_windows.h"
#include "kiv-core/mount/records.h"
#include "kiv-core/navigation/stack.h"
#include "kiv-core/ops/payload.h"
#include "kiv-host/layer/compositor.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/decor/decor.h"
#include "kiv-platform-macos/native/lend.h"
#include "kiv-platform-macos/shader/nav_overlay.h"
#include "kiv-platform-macos/view/decor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv_platform_macos::navigation {

using kiv_core::ops::EventKind;
using kiv_core::ops::EventPayload;
using view::ViewKind;

namespace {

bool has(const std::vector<uint32_t>& list, uint32_t id) { return std::find(list.begin(), list.end(), id) != list.end(); }

void set_layer_color(NativeView& v, uint32_t rgba) {
    v.layer()->set_background_color((rgba & 0xFF) ? kiv_host::canvas::Color::rgba(rgba)
                                                   : kiv_host::canvas::Color{0, 0, 0, 0});
}

std::vector<std::shared_ptr<KivView>> screen_children(KivView& stack) {
    std::vector<std::shared_ptr<KivView>> out;
    for (auto& c : stack.child_views())
        if (c->kind() == ViewKind::Screen) out.push_back(c);
    return out;
}

std::shared_ptr<KivView> child_with(KivView& stack, uint32_t id) {
    for (auto& c : stack.child_views())
        if (c->id() == id) return c;
    return nullptr;
}

void hide(KivView& v) {
    if (v.hidden()) return;
    drop_focus(v);
    v.set_hidden(true);
}

void show(KivView& v) {
    if (!v.hidden()) return;
    v.set_hidden(false);
    v.place();
}

// Puts a view back where the engine placed it, fully opaque.
void unmove(KivView& v) {
    auto& p = v.state().placement;
    bool changed = p.dx != 0 || p.dy != 0 || v.state().alpha != 1;
    p.dx = 0, p.dy = 0;
    v.state().alpha = 1;
    if (changed) v.place();
}

void send_report(SurfaceLink& surface, uint32_t id, Reported& reported, Insets insets, float w, float h) {
    auto change = reported.update(w, h, insets);
    if (change == Reported::Change::Unchanged) return;
    if (surface.has_engine()) surface.set_root_size(id, insets, w, h);
    if (change == Reported::Change::InsetsChanged)
        surface.event(id, EventKind::Insets, kiv_core::navigation::insets_payload(insets));
}

}  // namespace

// Records ----------------------------------------------------------------------------------------

ScreenSettings ScreenSettings::from(const kiv_core::mount::ScreenConfig& config) {
    ScreenSettings out;
    // The item in the header slot spans the screen's top; the engine lays the screen's content out
    // below it, so it shows whenever the screen has one.
    out.header = config.header_items[3];
    out.intercepts_back = config.pop_on_back_blocked;
    out.animation = config.animation;
    return out;
}

ModalSettings ModalSettings::from(uint32_t host, const kiv_core::mount::ModalConfig* config) {
    ModalSettings out;
    out.host = host;
    if (config) {
        out.animation = config->animation;
        out.closes_on_cancel = config->close_on_escape != 0;
    }
    return out;
}

// Focus ------------------------------------------------------------------------------------------

bool is_key_stop(const KivView& v) {
    const auto& l = v.state().listeners;
    return v.kind() == ViewKind::Input || l.has(EventKind::Focus);
}

void drop_focus(KivView& v) {
    auto responder = v.first_responder();
    if (!responder || !v.contains(responder.get())) return;
    NativeView* top = &v;
    while (top->superview()) top = top->superview();
    v.make_first_responder(top->shared_from_this());
}

std::weak_ptr<KivView> focused(KivView& scope) {
    if (!scope.window()) return {};
    auto responder = scope.first_responder();
    if (!responder || !scope.contains(responder.get())) return {};
    for (NativeView* v = responder.get(); v; v = v->superview()) {
        if (v == &scope) return {};
        if (auto* node = KivView::from(v); node && is_key_stop(*node)) return KivView::shared(node);
    }
    return {};
}

void restore_focus(KivView& scope, const std::weak_ptr<KivView>& saved) {
    auto view = saved.lock();
    if (!view || !scope.window()) return;
    auto responder = scope.first_responder();
    NativeView* top = &scope;
    while (top->superview()) top = top->superview();
    // Only when focus is nowhere: none, or resting on the window's root.
    if (responder && responder.get() != top) return;
    if (!view->window() || !scope.contains(view.get())) return;
    if (view->kind() == ViewKind::Input) {
        if (view->can_target() && !view->hidden_or_has_hidden_ancestor()) scope.make_first_responder(view);
    } else if (is_key_stop(*view)) {
        scope.make_first_responder(view);
    }
}

void keep_last(NativeView& parent, const std::vector<NativeView*>& views) {
    const auto& subs = parent.subviews();
    if (subs.size() >= views.size()) {
        bool same = true;
        for (size_t i = 0; i < views.size() && same; ++i)
            same = subs[subs.size() - views.size() + i].get() == views[i];
        if (same) return;
    }
    for (auto* v : views) parent.add_subview(v->shared_from_this());
}

// A picture of a screen shown while it moves away. The pages and videos that showed in the screen
// are lent to it and show live over it; they go back when the picture goes.
class ScreenPicture final : public NativeView {
public:
    ScreenPicture() : NativeView(view::ViewClass::Foreign) {}
    std::vector<native::Lent> lent;
};

std::shared_ptr<NativeView> shot(SurfaceLink& surface, KivView& v, double scale, NativeView& shown_in) {
    auto image = kiv_host::layer::Compositor::snapshot(*v.layer(), scale);
    if (!image) return nullptr;
    auto picture = std::make_shared<ScreenPicture>();
    picture->layer()->set_contents(image);
    picture->set_frame(v.frame());
    if (auto* natives = surface.native()) picture->lent = native::lend(*natives, v, *picture, shown_in);
    return picture;
}

// Stacks -----------------------------------------------------------------------------------------

ScreenNav& Nav::screen(SurfaceLink& surface, KivView& v) {
    auto [it, made] = m_screens.try_emplace(v.id());
    if (made) {
        auto& s = it->second;
        s.view = KivView::shared(&v);
        s.background = view::Container::create({0, 0, 0, 0});
        const auto& subs = v.subviews();
        if (subs.empty())
            v.add_subview(s.background);
        else
            v.add_subview_below(s.background, subs.front().get());
        set_layer_color(*s.background, surface.dark() ? DARK_BACKGROUND : LIGHT_BACKGROUND);
    }
    return it->second;
}

void Nav::stack_changed(SurfaceLink& surface, KivView& stack, KivView* inserted) {
    auto [it, made] = m_stacks.try_emplace(stack.id());
    if (made) it->second.view = KivView::shared(&stack);
    auto& nav = it->second;
    if (inserted && inserted->kind() == ViewKind::Screen) {
        screen(surface, *inserted);
        hide(*inserted);
    } else if (!inserted && !nav.pending_shot && nav.shown && !nav.shown->has_parent()) {
        if (auto picture = shot(surface, *nav.shown, stack.backing_scale(), stack))
            nav.pending_shot = std::make_pair(nav.shown->id(), picture);
    }
    if (!has(m_changed_stacks, stack.id())) m_changed_stacks.push_back(stack.id());
}

void Nav::stack_resized(SurfaceLink& surface, KivView& stack) {
    auto it = m_stacks.find(stack.id());
    if (it == m_stacks.end()) return;
    for (uint32_t id : it->second.stack.entries)
        if (auto s = m_screens.find(id); s != m_screens.end()) report(surface, s->second, stack);
}

void Nav::screen_config(SurfaceLink& surface, KivView& v, ScreenSettings config) {
    auto& s = screen(surface, v);
    s.config = config;
    layout(surface, s);
    if (auto* parent = v.parent_view(); parent && parent->kind() == ViewKind::Stack) report(surface, s, *parent);
}

void Nav::header_item(SurfaceLink& surface, KivView& v, KivView& item) {
    if (item.parent_view() != &v) {
        if (item.has_parent()) item.unparent();
        KivView::insert_before(KivView::shared(&item), v, nullptr);
    }
    auto& s = screen(surface, v);
    auto shared = KivView::shared(&item);
    if (std::find(s.header_items.begin(), s.header_items.end(), shared) == s.header_items.end())
        s.header_items.push_back(shared);
    hide(item);
}

void Nav::layout(SurfaceLink&, ScreenNav& s) {
    auto f = s.view->frame();
    if (float(f.width) != s.last_width || float(f.height) != s.last_height) {
        s.last_width = float(f.width), s.last_height = float(f.height);
        s.background->set_frame({0, 0, std::max(0.0, f.width), std::max(0.0, f.height)});
    }
    for (auto& item : s.header_items) {
        if (s.config.header && item->id() == *s.config.header)
            show(*item);
        else
            hide(*item);
    }
}

void Nav::report(SurfaceLink& surface, ScreenNav& s, KivView& stack) {
    auto f = stack.frame();
    Insets in = surface.content_insets();
    if (s.config.header) in[0] = 0;
    send_report(surface, s.view->id(), s.reported, in, float(f.width), float(f.height));
}

void Nav::settle(SurfaceLink&, uint32_t stack_id) {
    auto it = m_stacks.find(stack_id);
    if (it == m_stacks.end()) return;
    auto& nav = it->second;
    std::optional<uint32_t> top;
    if (!nav.stack.entries.empty()) top = nav.stack.entries.back();
    nav.shown.reset();
    for (auto& child : screen_children(*nav.view)) {
        unmove(*child);
        if (top && child->id() == *top) {
            show(*child);
            nav.shown = child;
        } else {
            hide(*child);
        }
    }
}

std::optional<double> Nav::timing(SurfaceLink& surface, uint8_t animation, bool& fade) const {
    if (animation == 255) animation = 0;
    if (animation == 0) {
        fade = surface.reduce_motion();
        return fade ? FADE_MS : SLIDE_MS;
    }
    if (animation == 1) {
        fade = true;
        return FADE_MS;
    }
    fade = false;
    return std::nullopt;
}

void Nav::finish_stack_motions(SurfaceLink& surface, uint32_t stack_id) {
    std::vector<Motion> ending;
    std::erase_if(m_transitions, [&](Motion& m) {
        bool mine = (m.kind == Motion::Kind::Push || m.kind == Motion::Kind::Pop) && m.owner == stack_id;
        if (mine) ending.push_back(std::move(m));
        return mine;
    });
    for (auto& m : ending) end(surface, std::move(m));
}

void Nav::reconcile(SurfaceLink& surface, uint32_t stack_id) {
    finish_stack_motions(surface, stack_id);
    auto it = m_stacks.find(stack_id);
    if (it == m_stacks.end()) return;
    auto& nav = it->second;
    auto children = screen_children(*nav.view);
    std::vector<uint32_t> ids;
    for (auto& c : children) ids.push_back(c->id());
    auto previous = nav.stack.reconcile(ids);
    const auto& entries = nav.stack.entries;
    std::optional<uint32_t> old_top, new_top;
    if (!previous.empty()) old_top = previous.back();
    if (!entries.empty()) new_top = entries.back();

    auto pending = std::move(nav.pending_shot);
    nav.pending_shot.reset();
    if (pending) {
        bool keep = !previous.empty() && old_top == pending->first && (entries.empty() || new_top != pending->first) &&
                    !has(ids, *old_top);
        if (!keep) pending.reset();
    }
    auto animation_of = [&](std::optional<uint32_t> id) -> uint8_t {
        if (!id) return 255;
        auto s = m_screens.find(*id);
        return s == m_screens.end() ? 255 : s->second.config.animation;
    };
    uint8_t old_animation = animation_of(old_top);
    // Read before the screens that went take their shaders with them.
    std::optional<NavShader> old_shader = old_top ? shader_for(surface, *old_top) : std::nullopt;

    for (uint32_t id : previous)
        if (!has(ids, id)) {
            m_screens.erase(id);
            m_shaders.erase(id);
        }
    for (auto& c : children) {
        if (!has(entries, c->id())) continue;
        auto& s = screen(surface, *c);
        if (!has(previous, c->id())) report(surface, s, *nav.view);
    }
    if (children.empty() && !nav.view->has_parent()) {
        m_stacks.erase(it);
        return;
    }
    settle(surface, stack_id);

    if (previous.empty() || entries.empty() || old_top == new_top || !(nav.view->frame().width > 0)) return;
    Motion motion;
    motion.owner = stack_id;
    motion.host = nav.view;
    uint8_t animation;
    std::optional<NavShader> shader;
    if (!has(previous, *new_top)) {
        motion.kind = Motion::Kind::Push;
        animation = animation_of(new_top);
        shader = shader_for(surface, *new_top);
        motion.moving = child_with(*nav.view, *new_top);
        if (!motion.moving) return;
        motion.other = child_with(*nav.view, *old_top);
    } else {
        motion.kind = Motion::Kind::Pop;
        animation = old_animation;
        shader = old_shader;
        motion.moving = child_with(*nav.view, *old_top);
        if (!motion.moving && !pending) return;
        if (!motion.moving) motion.snapshot = pending->second;
        motion.other = child_with(*nav.view, *new_top);
    }
    bool fade = false;
    auto duration = timing(surface, animation, fade);
    // Without a motion the settled stack stays as it is: only its top shows.
    if (!duration && !shader) return;
    // The screen underneath a push and the one leaving in a pop show while they move.
    if (motion.kind == Motion::Kind::Push && motion.other) show(*motion.other);
    if (motion.kind == Motion::Kind::Pop && motion.moving) show(*motion.moving);
    // The picture of a screen that is gone is shown only when something moves it.
    if (motion.snapshot) nav.view->add_subview(motion.snapshot);
    motion.fade = fade && duration;
    start(surface, duration, std::move(motion), std::move(shader));
}

StackNav* Nav::back_stack(KivView* scope) {
    auto qualifies = [&](StackNav& s) {
        auto& v = *s.view;
        if (!v.window() || v.hidden_or_has_hidden_ancestor()) return false;
        for (KivView* a = &v; a && a->parent_view(); a = a->parent_view())
            if (!(a->state().placement.width > 0) || !(a->state().placement.height > 0)) return false;
        if (scope && !scope->contains(&v)) return false;
        const auto& e = s.stack.entries;
        if (e.size() > 1) return true;
        if (e.size() == 1) {
            auto sc = m_screens.find(e[0]);
            return sc != m_screens.end() && sc->second.config.intercepts_back;
        }
        return false;
    };
    std::vector<StackNav*> candidates;
    for (auto& [id, s] : m_stacks)
        if (qualifies(s)) candidates.push_back(&s);
    for (auto* c : candidates) {
        bool holds_other = std::any_of(candidates.begin(), candidates.end(),
                                       [&](StackNav* o) { return o != c && c->view->contains(o->view.get()); });
        if (!holds_other) return c;
    }
    return nullptr;
}

// Modals -----------------------------------------------------------------------------------------

void Nav::present(SurfaceLink& surface, KivView& modal) {
    uint32_t id = modal.id();
    if (surface.window_root(id)) return;
    auto& entry = m_modals[id];
    if (entry.view) return;
    std::shared_ptr<KivView> host;
    if (entry.config.host != 1 && entry.config.host != id) host = surface.window_root(entry.config.host);
    auto host_view = host ? host : surface.root_view();
    entry.view = KivView::shared(&modal);
    entry.host = host;
    entry.closing = false;
    entry.reported = {};
    entry.saved_focus = focused(*host_view);
    if (modal.has_parent()) modal.unparent();
    KivView::insert_before(entry.view, *host_view, nullptr);
    m_modal_order.push_back(id);
    size_modal(surface, id);
    raise_modals(surface);
    m_presented_modals.push_back(id);
}

void Nav::modal_config(SurfaceLink& surface, KivView& modal, ModalSettings config) {
    if (surface.window_root(modal.id())) return;
    m_modals[modal.id()].config = config;
    size_modal(surface, modal.id());
}

void Nav::size_modal(SurfaceLink& surface, uint32_t id) {
    auto it = m_modals.find(id);
    if (it == m_modals.end() || !it->second.view) return;
    auto& entry = it->second;
    auto host = entry.host ? entry.host : surface.root_view();
    auto f = host->frame();
    auto& p = entry.view->state().placement;
    if (p.x != 0 || p.y != 0 || p.width != float(f.width) || p.height != float(f.height)) {
        p.x = 0, p.y = 0, p.width = float(f.width), p.height = float(f.height);
        entry.view->moved();
    }
    Insets in = host == surface.root_view() ? surface.content_insets() : Insets{0, 0, 0, 0};
    send_report(surface, id, entry.reported, in, float(f.width), float(f.height));
}

void Nav::raise_modals(SurfaceLink& surface) {
    auto root = surface.root_view();
    std::vector<std::pair<NativeView*, std::vector<NativeView*>>> groups;
    auto add = [&](NativeView* host, NativeView* v) {
        for (auto& g : groups)
            if (g.first == host) return g.second.push_back(v);
        groups.push_back({host, {v}});
    };
    for (uint32_t id : m_modal_order) {
        auto it = m_modals.find(id);
        if (it == m_modals.end() || !it->second.view) continue;
        add(it->second.host ? it->second.host.get() : root.get(), it->second.view.get());
    }
    for (auto& m : m_transitions)
        if (m.kind == Motion::Kind::Dismiss && m.snapshot) add(m.host ? m.host.get() : root.get(), m.snapshot.get());
    for (auto& [host, views] : groups) {
        // Modals sit in the host itself, not in its container.
        NativeView* holder = host;
        if (auto* node = KivView::from(host); node && node->container()) holder = node->container();
        keep_last(*holder, views);
    }
}

void Nav::close_modal(SurfaceLink& surface, uint32_t id, bool silent) {
    std::vector<Motion> ending;
    std::erase_if(m_transitions, [&](Motion& m) {
        bool mine = m.kind == Motion::Kind::Present && m.owner == id;
        if (mine) ending.push_back(std::move(m));
        return mine;
    });
    for (auto& m : ending) end(surface, std::move(m));

    std::vector<uint32_t> above;
    if (auto at = std::find(m_modal_order.begin(), m_modal_order.end(), id); at != m_modal_order.end())
        above.assign(at + 1, m_modal_order.end());
    std::erase(m_modal_order, id);

    auto it = m_modals.find(id);
    if (it == m_modals.end() || !it->second.view) return;
    auto& entry = it->second;
    auto modal = std::move(entry.view);
    auto host = entry.host ? std::move(entry.host) : surface.root_view();
    auto saved = entry.saved_focus;
    entry.view.reset();
    entry.host.reset();
    entry.saved_focus.reset();
    auto frame = modal->frame();

    bool fade = false;
    auto duration = timing(surface, entry.config.animation, fade);
    auto shader = shader_for(surface, id);
    std::shared_ptr<NativeView> picture;
    if (modal->window() && (duration || shader)) picture = shot(surface, *modal, modal->backing_scale(), *modal);
    if (modal->has_parent()) {
        drop_focus(*modal);
        modal->unparent();
    }
    for (uint32_t other : above) {
        auto o = m_modals.find(other);
        if (o == m_modals.end()) continue;
        auto s = o->second.saved_focus.lock();
        if (s && modal->contains(s.get())) o->second.saved_focus = saved;
    }
    if (auto* sc = scope(surface, *host)) restore_focus(*sc, saved);
    unmove(*modal);

    if (!picture) {
        if (!silent) surface.event(id, EventKind::Dismiss, EventPayload());
        return;
    }
    picture->set_frame(frame);
    host->add_subview(picture);
    Motion motion;
    motion.kind = Motion::Kind::Dismiss;
    motion.owner = id;
    motion.notify = !silent;
    motion.notify_id = id;
    motion.snapshot = picture;
    motion.host = host;
    motion.fade = fade && duration;
    start(surface, duration, std::move(motion), std::move(shader));
}

void Nav::modal_removed(SurfaceLink& surface, uint32_t id) {
    auto it = m_modals.find(id);
    if (it != m_modals.end() && it->second.closing) {
        it->second.closing = false;
        return;
    }
    close_modal(surface, id, false);
}

void Nav::forget_modal(SurfaceLink& surface, uint32_t id) {
    // A presentation still running is dropped, not ended: the node shows no more as a modal.
    std::erase_if(m_transitions, [&](Motion& m) {
        bool mine = m.kind == Motion::Kind::Present && m.owner == id;
        if (mine && m.moving) unmove(*m.moving);
        return mine;
    });
    std::erase(m_modal_order, id);
    std::erase(m_presented_modals, id);
    auto it = m_modals.find(id);
    if (it == m_modals.end()) return;
    ModalNav entry = std::move(it->second);
    m_modals.erase(it);
    if (!entry.view) return;
    auto host = entry.host ? entry.host : surface.root_view();
    drop_focus(*entry.view);
    if (auto* sc = scope(surface, *host)) restore_focus(*sc, entry.saved_focus);
}

void Nav::window_opened(SurfaceLink& surface, uint32_t window, KivView& root) {
    auto shared_root = KivView::shared(&root);
    if (!shared_root) return;
    bool moved = false;
    for (auto& [id, entry] : m_modals) {
        if (id == window || entry.config.host != window || !entry.view || entry.host == shared_root) continue;
        if (entry.view->has_parent()) {
            drop_focus(*entry.view);
            entry.view->unparent();
        }
        entry.host = shared_root;
        entry.saved_focus = focused(root);
        KivView::insert_before(entry.view, root, nullptr);
        size_modal(surface, id);
        moved = true;
    }
    if (moved) raise_modals(surface);
}

void Nav::window_resized(SurfaceLink& surface, KivView& root) {
    std::vector<uint32_t> hosted;
    for (const auto& [id, entry] : m_modals)
        if (entry.view && entry.host.get() == &root) hosted.push_back(id);
    for (uint32_t id : hosted) size_modal(surface, id);
}

void Nav::deleted(KivView& view) {
    if (view.kind() == view::ViewKind::Modal) m_shaders.erase(view.id());
}

void Nav::set_shader(uint32_t id, std::optional<NavShader> shader) {
    if (shader && shader->layer)
        m_shaders[id] = std::move(*shader);
    else
        m_shaders.erase(id);
}

std::optional<NavShader> Nav::shader_for(SurfaceLink& surface, uint32_t id) const {
    auto it = m_shaders.find(id);
    if (it == m_shaders.end() || surface.reduce_motion()) return std::nullopt;
    auto* shaders = surface.shaders();
    if (!shaders || !shaders->renderer()) return std::nullopt;
    return it->second;
}

KivView* Nav::scope(SurfaceLink& surface, KivView& root) {
    auto root_view = surface.root_view();
    for (auto it = m_modal_order.rbegin(); it != m_modal_order.rend(); ++it) {
        auto m = m_modals.find(*it);
        if (m == m_modals.end() || !m->second.view) continue;
        KivView* host = m->second.host ? m->second.host.get() : root_view.get();
        if (host == &root) return m->second.view.get();
    }
    return &root;
}

void Nav::surface_resized(SurfaceLink& surface) {
    auto order = m_modal_order;
    for (uint32_t id : order) size_modal(surface, id);
}

// End of batch -----------------------------------------------------------------------------------

void Nav::recolour(bool dark) {
    for (auto& [id, s] : m_screens) set_layer_color(*s.background, dark ? DARK_BACKGROUND : LIGHT_BACKGROUND);
}

void Nav::end_batch(SurfaceLink& surface) {
    bool dark = surface.dark();
    if (m_dark && *m_dark != dark) recolour(dark);
    m_dark = dark;

    auto stacks = std::move(m_changed_stacks);
    m_changed_stacks.clear();
    for (uint32_t id : stacks) reconcile(surface, id);

    auto presented = std::move(m_presented_modals);
    m_presented_modals.clear();
    for (uint32_t id : presented) {
        auto it = m_modals.find(id);
        if (it == m_modals.end() || !it->second.view) continue;
        bool fade = false;
        auto duration = timing(surface, it->second.config.animation, fade);
        auto shader = shader_for(surface, id);
        if (!duration && !shader) {
            surface.event(id, EventKind::Show, EventPayload());
            continue;
        }
        Motion motion;
        motion.kind = Motion::Kind::Present;
        motion.owner = id;
        motion.moving = it->second.view;
        motion.host = it->second.host ? it->second.host : surface.root_view();
        motion.fade = fade && duration;
        start(surface, duration, std::move(motion), std::move(shader));
    }

    for (auto& [id, s] : m_screens) {
        layout(surface, s);
        if (s.config.header)
            for (auto& item : s.header_items)
                if (item->id() == *s.config.header) keep_last(*s.view, {item.get()});
    }
    if (!m_modal_order.empty() || !m_transitions.empty()) raise_modals(surface);
}

// Back -------------------------------------------------------------------------------------------

bool Nav::default_back(SurfaceLink& surface, KivView* scope_view) {
    auto root = surface.root_view();
    for (auto it = m_modal_order.rbegin(); it != m_modal_order.rend(); ++it) {
        auto m = m_modals.find(*it);
        if (m == m_modals.end() || !m->second.view) continue;
        KivView* host = m->second.host ? m->second.host.get() : root.get();
        if (host != scope_view) continue;
        uint32_t id = *it;
        auto modal_view = m->second.view;
        if (back_stack(modal_view.get())) return default_back(surface, modal_view.get());
        kiv_core::ops::payload::Fields reason;
        reason.fields = {{"reason", kiv_core::ops::PayloadValue::text("cancel")}};
        surface.event(id, EventKind::RequestClose, EventPayload(reason));
        if (m->second.config.closes_on_cancel) {
            m->second.closing = true;
            surface.event(id, EventKind::Dismiss, EventPayload());
            close_modal(surface, id, true);
        }
        return true;
    }

    StackNav* stack = back_stack(scope_view);
    if (!stack) return false;
    uint32_t stack_id = stack->view->id();
    finish_stack_motions(surface, stack_id);
    stack = &m_stacks.at(stack_id);
    uint32_t top = stack->stack.entries.back();
    auto top_screen = m_screens.find(top);
    auto top_view = child_with(*stack->view, top);
    if (top_view && top_view->state().listeners.has(EventKind::BackRequest))
        surface.event(top, EventKind::BackRequest, EventPayload());
    if (top_screen != m_screens.end() && top_screen->second.config.intercepts_back) return true;
    if (!stack->stack.pop()) return true;
    uint32_t revealed_id = stack->stack.entries.back();
    auto revealed = child_with(*stack->view, revealed_id);
    if (revealed) {
        show(*revealed);
        stack->shown = revealed;
    }
    bool fade = false;
    auto duration = timing(surface, top_screen == m_screens.end() ? 255 : top_screen->second.config.animation, fade);
    auto shader = shader_for(surface, top);
    if (top_view && (duration || shader)) {
        Motion motion;
        motion.kind = Motion::Kind::Pop;
        motion.owner = stack_id;
        motion.host = stack->view;
        motion.moving = top_view;
        motion.other = revealed;
        motion.fade = fade && duration;
        motion.notify = true;
        motion.notify_id = top;
        start(surface, duration, std::move(motion), std::move(shader));
    } else {
        settle(surface, stack_id);
        surface.event(top, EventKind::Dismiss, EventPayload());
    }
    return true;
}

bool Nav::go_back(SurfaceLink& surface, KivView& scope_view) {
    auto root = surface.root_view();
    if (&scope_view == root.get()) {
        bool modal_in_root = std::any_of(m_modal_order.begin(), m_modal_order.end(), [&](uint32_t id) {
            auto m = m_modals.find(id);
            return m != m_modals.end() && m->second.view && (!m->second.host || m->second.host == root);
        });
        if (!modal_in_root && root->state().listeners.has(EventKind::BackPress)) {
            surface.event(1, EventKind::BackPress, EventPayload());
            return true;
        }
    }
    return default_back(surface, &scope_view);
}

bool go_back(SurfaceLink& surface) {
    auto* nav = surface.nav();
    auto key_root = surface.key_root();
    if (!nav || !key_root) return false;
    return nav->go_back(surface, *key_root);
}

bool key_pressed(SurfaceLink& surface, const kiv_host::window::Event& event) {
    namespace mod = kiv_host::window::modifier;
    namespace key = kiv_host::window::key;
    uint32_t mods = event.modifier_flags & (mod::SHIFT | mod::CONTROL | mod::OPTION | mod::COMMAND);
    // A page holding the keyboard keeps its keys.
    if (auto* natives = surface.native()) {
        auto key_root = surface.key_root();
        if (key_root && native::web_focused(*natives, *key_root)) return false;
    }
    if (event.key_code == key::ESCAPE && mods == 0) {
        auto key_root = surface.key_root();
        if (!key_root) return false;
        auto responder = key_root->first_responder();
        // A text field being edited gives up its focus and nothing else happens.
        if (responder && responder->view_class() == view::ViewClass::Foreign) {
            key_root->make_first_responder(key_root);
            return true;
        }
        if (go_back(surface)) return true;
        if (key_root == surface.root_view() || key_root->id() == 1)
            return surface.main_closes_on_escape() && surface.close_main_window();
        if (surface.window_closes_on_escape(key_root->id())) {
            surface.dismiss_window(key_root->id(), kiv_core::element::desktop::WindowCloseCause::Escape);
            return true;
        }
        return false;
    }
    if (event.key_code == key::LEFT && mods == mod::OPTION) return go_back(surface);
    if (event.characters_ignoring_modifiers == "[" && mods == mod::PRIMARY) return go_back(surface);
    return false;
}

// Motions ----------------------------------------------------------------------------------------

void Nav::start(SurfaceLink& surface, std::optional<double> duration, Motion motion,
                std::optional<NavShader> shader) {
    auto* shaders = surface.shaders();
    if (shader && shaders) {
        // The overlay plays the shader between the host without the screen and the host with it; a
        // screen that is gone is drawn from its picture, and going away plays backwards.
        const bool away = motion.kind == Motion::Kind::Pop || motion.kind == Motion::Kind::Dismiss;
        std::shared_ptr<NativeView> content =
            motion.moving ? std::static_pointer_cast<NativeView>(motion.moving) : motion.snapshot;
        kiv_host::canvas::ImageRef image;
        if (!motion.moving && motion.snapshot) image = motion.snapshot->layer()->contents();
        auto* host = KivView::from(motion.host.get());
        if (motion.moving) unmove(*motion.moving);
        if (motion.other) unmove(*motion.other);
        if (motion.snapshot) {
            motion.snapshot->layer()->set_opacity(1);
            motion.snapshot->layer()->set_transform(kiv_host::geometry::Transform3D{});
        }
        auto overlay =
            host ? shader::NavOverlay::create(*shaders, KivView::shared(host), content, std::move(image), shader->layer,
                                              kiv_core::time::Duration::from_millis(shader->ms), away)
                 : nullptr;
        if (overlay) {
            motion.overlay = std::move(overlay);
            duration = double(shader->ms) + SHADER_EXTRA_MS;
        }
    }
    if (!duration || *duration <= 0) {
        end(surface, std::move(motion));
        return;
    }
    // The motion is shown at its start now and starts counting at the next frame, so a batch that
    // takes long to apply does not eat into it.
    apply(surface, motion, 0);
    motion.started = false;
    motion.duration_ms = *duration;
    m_transitions.push_back(std::move(motion));
    if (m_ticking) return;
    m_ticking = true;
    auto* self = this;
    SurfaceLink* link = &surface;
    surface.add_frame_callback([self, link](double now) {
        if (!self->tick(*link, now * 1000.0)) {
            self->m_ticking = false;
            return view::Next::finished();
        }
        return view::Next::again_by(self->next_deadline_ms(now * 1000.0) / 1000.0 + FRAME_MARGIN_S);
    });
}

double Nav::next_deadline_ms(double now_ms) const {
    double earliest = std::numeric_limits<double>::infinity();
    for (const auto& m : m_transitions)
        earliest = std::min(earliest, (m.started ? m.start_ms : now_ms) + std::max(m.duration_ms, MIN_DURATION_MS));
    return earliest;
}

void Nav::apply(SurfaceLink& surface, Motion& m, double p) {
    if (m.overlay) {
        // The shader draws the motion; the views stay at rest under it.
        if (auto* shaders = surface.shaders()) m.overlay->tick(*shaders);
        return;
    }
    auto move = [&](NativeView* v, double dx, double dy, double alpha) {
        if (!v) return;
        if (auto* node = KivView::from(v)) {
            auto& placement = node->state().placement;
            if (placement.dx == float(dx) && placement.dy == float(dy) && node->state().alpha == float(alpha)) return;
            placement.dx = float(dx);
            placement.dy = float(dy);
            node->state().alpha = float(alpha);
            node->place();
        } else {
            v->layer()->set_transform(kiv_host::geometry::Transform3D::translation(dx, dy));
            v->layer()->set_opacity(alpha);
        }
    };
    NativeView* leaving = m.moving ? static_cast<NativeView*>(m.moving.get()) : m.snapshot.get();
    // Distances come from the engine's layout, not from frames that already carry a motion.
    auto layout_frame = [](NativeView* v) {
        if (auto* node = KivView::from(v)) {
            const auto& p = node->state().placement;
            return kiv_host::geometry::Rect{p.x, p.y, p.width, p.height};
        }
        return v->frame();
    };
    const auto host = m.host ? layout_frame(m.host.get()) : leaving ? layout_frame(leaving) : kiv_host::geometry::Rect{};
    const double host_width = host.width, host_height = host.height;
    switch (m.kind) {
    case Motion::Kind::Push:
        if (m.fade) {
            move(m.moving.get(), 0, 0, p);
        } else {
            move(m.moving.get(), host_width * (1 - p), 0, 1);
            // The screen underneath drifts a little the other way while one slides over it.
            if (m.other) move(m.other.get(), PARALLAX * host_width * p, 0, 1);
        }
        break;
    case Motion::Kind::Pop:
        if (m.fade) {
            move(leaving, 0, 0, 1 - p);
        } else {
            move(leaving, host_width * p, 0, 1);
            if (m.other) move(m.other.get(), PARALLAX * host_width * (1 - p), 0, 1);
        }
        break;
    case Motion::Kind::Present:
        if (m.fade) {
            move(m.moving.get(), 0, 0, p);
        } else if (m.moving) {
            // From just below the host's bottom edge; a modal that casts a shadow starts further down
            // so its shadow does not show above the edge.
            const double margin = decor::casts_shadow(*m.moving->state().style) ? SHADOW_MARGIN : 0;
            move(m.moving.get(), 0, (1 - p) * (host_height + margin - m.moving->state().placement.y), 1);
        }
        break;
    case Motion::Kind::Dismiss:
        if (m.fade) {
            move(m.snapshot.get(), 0, 0, 1 - p);
        } else if (m.snapshot) {
            // The picture sits at the modal's last frame; it falls from there to the host's bottom edge.
            move(m.snapshot.get(), 0, p * (host_height - m.snapshot->frame().y), 1);
        }
        break;
    }
}

bool Nav::tick(SurfaceLink& surface, double now_ms) {
    struct Step {
        size_t index;
        double p;
    };
    std::vector<Step> steps;
    std::vector<Motion> ended;
    for (auto& m : m_transitions)
        if (!m.started) {
            m.started = true;
            m.start_ms = now_ms;
        }
    for (size_t i = 0; i < m_transitions.size();) {
        auto& m = m_transitions[i];
        double t = (now_ms - m.start_ms) / std::max(m.duration_ms, MIN_DURATION_MS);
        if (t >= 1) {
            ended.push_back(std::move(m));
            m_transitions.erase(m_transitions.begin() + std::ptrdiff_t(i));
            continue;
        }
        steps.push_back({i, std::clamp(t, 0.0, 1.0)});
        ++i;
    }
    for (const auto& step : steps) apply(surface, m_transitions[step.index], kiv_core::navigation::ease(step.p));
    for (auto& m : ended) end(surface, std::move(m));
    return !m_transitions.empty();
}

void Nav::end(SurfaceLink& surface, Motion m) {
    // The overlay goes once the motion under it has ended.
    auto overlay = std::move(m.overlay);
    apply(surface, m, 1);
    switch (m.kind) {
    case Motion::Kind::Push:
    case Motion::Kind::Pop:
        if (m.snapshot) m.snapshot->remove_from_superview();
        settle(surface, m.owner);
        if (m.notify) surface.event(m.notify_id, EventKind::Dismiss, EventPayload());
        break;
    case Motion::Kind::Present:
        if (m.moving) unmove(*m.moving);
        surface.event(m.owner, EventKind::Show, EventPayload());
        break;
    case Motion::Kind::Dismiss:
        if (m.snapshot) m.snapshot->remove_from_superview();
        if (m.notify) surface.event(m.notify_id, EventKind::Dismiss, EventPayload());
        break;
    }
}

void Nav::reset() {
    m_modal_order.clear();
    m_changed_stacks.clear();
    m_presented_modals.clear();
    m_transitions.clear();
    m_stacks.clear();
    m_screens.clear();
    m_modals.clear();
    m_shaders.clear();
}

}  // namespace kiv_platform_macos::navigation
