#include "kiv-platform-macos/view/kiv_view.h"

#include "kiv-core/transition/transition.h"
#include "kiv-platform-macos/canvas/damage.h"
#include "kiv-platform-macos/canvas/state.h"
#include "kiv-platform-macos/scroll/scroll_state.h"
#include "kiv-platform-macos/sight/sight.h"
#include "kiv-platform-macos/view/decor.h"
#include "kiv-platform-macos/view/text_draw.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace kiv_platform_macos::view {

using kiv_core::transform::TransformKind;
using kiv_host::layer::Layer;

namespace {

constexpr double DEGREES_PER_RADIAN = 57.29578;
// Content layers sit below every sublayer at the default z position, the overlay above the content.
constexpr double CONTENT_Z = -512;
constexpr double OVERLAY_Z = -256;

float non_negative(float v) { return v > 0 ? v : 0; }  // NaN counts as 0

Matrix translation(double x, double y, double z) {
    return Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

// The host's matrices act on column vectors: they are the transpose of ours.
geometry::Transform3D to_host(const Matrix& m) {
    geometry::Transform3D t;
    for (size_t r = 0; r < 4; ++r)
        for (size_t c = 0; c < 4; ++c) t.m[c][r] = m[r * 4 + c];
    return t;
}

}  // namespace

bool AnimatedOverrides::any_component() const {
    return std::any_of(components.begin(), components.end(), [](const auto& c) { return c.has_value(); });
}

KindParts::KindParts() = default;
KindParts::~KindParts() = default;

const KindParts& KindParts::none() {
    static const KindParts empty;
    return empty;
}

ViewState::ViewState() = default;
ViewState::~ViewState() = default;

KindParts& ViewState::parts_mut() {
    if (!m_parts) m_parts = std::make_unique<KindParts>();
    return *m_parts;
}

ViewExtras::ViewExtras() = default;
ViewExtras::~ViewExtras() = default;

const ViewExtras& ViewExtras::none() {
    static const ViewExtras empty;
    return empty;
}

ViewExtras& ViewState::extras_mut() {
    if (!m_extras) m_extras = std::make_unique<ViewExtras>();
    return *m_extras;
}

Matrix multiply(const Matrix& a, const Matrix& b) {
    kiv_core::transform::Matrix x{a}, y{b};
    return kiv_core::transform::Matrix::mul(x, y).m;
}

Matrix component_matrix(TransformKind kind, double value, float width, float height) {
    switch (kind) {
    case TransformKind::TranslateXFraction: return translation(value * width, 0, 0);
    case TransformKind::TranslateYFraction: return translation(0, value * height, 0);
    default: return kiv_core::transform::Matrix::of(kind, value).m;
    }
}

std::optional<Matrix> ViewState::transform() const {
    const auto& list = style->transform;
    // Most views have no transform, nothing animating one and no transition: asked for each view a
    // batch moves and for each ancestor a sight passes through, they answer before anything else.
    if (list.count == 0 && !m_extras) return std::nullopt;
    const auto& animated = extras().animated;
    const auto& transition = extras().transition;
    float w = placement.width, h = placement.height;
    auto fold = [&] {
        Matrix acc = kiv_core::transform::Matrix::identity().m;
        for (uint8_t i = 0; i < list.count; ++i) {
            double value = animated->components[i] ? double(*animated->components[i]) : double(list.ops[i].value);
            acc = multiply(component_matrix(list.ops[i].kind, value, w, h), acc);
        }
        return acc;
    };
    Matrix m;
    if (transition && (transition->scale != 1 || transition->rotation != 0 || transition->slide != 0)) {
        Matrix l = kiv_core::transform::Matrix::identity().m;
        if (transition->scale != 1) l = multiply(l, component_matrix(TransformKind::Scale, transition->scale, w, h));
        if (transition->rotation != 0)
            l = multiply(l, component_matrix(TransformKind::Rotate, transition->rotation * DEGREES_PER_RADIAN, w, h));
        if (transition->slide != 0)
            l = multiply(l, component_matrix(TransformKind::TranslateY, transition->slide * h, w, h));
        m = multiply(l, fold());
    } else {
        if (list.count == 0) return std::nullopt;
        if (!animated->any_component() && list.is_identity()) return std::nullopt;
        m = fold();
    }
    double ox = style->transform_origin.x.resolve(w);
    double oy = style->transform_origin.y.resolve(h);
    double oz = style->transform_origin.z;
    return multiply(multiply(translation(-ox, -oy, -oz), m), translation(ox, oy, oz));
}

// Creation ------------------------------------------------------------------------------------------

// Most views of a large tree are plain boxes: what every node view holds stays small, and what few
// views have lives out of line (the boxed members of the view state, `KivView::Rare`).
static_assert(sizeof(KivView) <= 456, "a node view grew: keep what few views need out of line");

KivView::KivView(Made) : NativeView(ViewClass::Node) {}
KivView::~KivView() {
    if (m_due) --sight::DUE;
}

KivView::Rare& KivView::rare() {
    if (!m_rare) m_rare = std::make_unique<Rare>();
    return *m_rare;
}

const KivView::Rare& KivView::plain() {
    static const Rare none;
    return none;
}

std::shared_ptr<KivView> KivView::create(uint32_t id, ViewKind kind, kiv_core::ops::Tag tag) {
    auto view = std::make_shared<KivView>(Made{});
    auto& s = view->m_state;
    s.id = id;
    s.kind = kind;
    s.tag = tag;
    if (kind == ViewKind::Scroll) s.parts_mut().scroll = std::make_unique<scroll::ScrollState>();
    if (kind == ViewKind::Input) s.inputs_below = 1;
    if (kind == ViewKind::Scroll) view->ensure_container();
    return view;
}

KivView* KivView::from(NativeView* view) {
    return view && view->view_class() == ViewClass::Node ? static_cast<KivView*>(view) : nullptr;
}

std::shared_ptr<KivView> KivView::shared(NativeView* view) {
    auto* node = from(view);
    return node ? std::static_pointer_cast<KivView>(node->shared_from_this()) : nullptr;
}

std::shared_ptr<SurfaceLink> KivView::tree_surface() {
    KivView* top = this;
    while (auto* up = top->parent_view()) top = up;
    if (auto s = top->owning_surface()) return s;
    return top->window_surface();
}

// Tree ----------------------------------------------------------------------------------------------

std::vector<std::shared_ptr<KivView>> KivView::child_views() const {
    std::vector<std::shared_ptr<KivView>> out;
    const NativeView& holder = container() ? static_cast<const NativeView&>(*container()) : *this;
    for (auto& sub : holder.subviews())
        if (from(sub.get())) out.push_back(std::static_pointer_cast<KivView>(sub));
    return out;
}

void KivView::insert_before(const std::shared_ptr<KivView>& child, KivView& parent, KivView* sibling) {
    NativeView& target = parent.container() ? static_cast<NativeView&>(*parent.container()) : parent;
    if (sibling && sibling->superview() == &target) {
        target.add_subview_below(child, sibling);
    } else if (NativeView* foreign = first_foreign(target)) {
        target.add_subview_below(child, foreign);
    } else {
        target.add_subview(child);
    }
    if (child->m_state.inputs_below) parent.track_inputs(child->m_state.inputs_below, true);
    if (child->m_waiting_count) parent.adjust_waiting(child->m_waiting_count, true);
    child->place();
}

void KivView::unparent() {
    if (auto* parent = parent_view()) {
        if (m_state.inputs_below) parent->track_inputs(m_state.inputs_below, false);
        if (m_waiting_count) parent->adjust_waiting(m_waiting_count, false);
    }
    remove_from_superview();
}

void KivView::track_inputs(uint32_t count, bool add) {
    for (KivView* v = this; v; v = v->parent_view())
        v->m_state.inputs_below = add ? v->m_state.inputs_below + count
                                      : v->m_state.inputs_below - std::min(count, v->m_state.inputs_below);
}

void KivView::adjust_waiting(uint32_t count, bool add) {
    for (KivView* v = this; v; v = v->parent_view())
        v->m_waiting_count = add ? v->m_waiting_count + count : v->m_waiting_count - std::min(count, v->m_waiting_count);
}

void KivView::sight_changed() {
    // Only the views below can see differently; a subtree already marked this round is passed over,
    // so a batch that changes a view and then its children walks each waiting subtree once.
    if (m_waiting_count == 0) return;
    const uint32_t round = sight::ROUND;
    if (m_due_round == round) return;
    thread_local std::vector<KivView*> below;
    below.clear();
    below.push_back(this);
    while (!below.empty()) {
        KivView* v = below.back();
        below.pop_back();
        if (v->m_due_round == round) continue;
        v->m_due_round = round;
        if (v->m_waiting && !v->m_due) {
            v->m_due = true;
            ++sight::DUE;
        }
        const NativeView& holder = v->container() ? static_cast<const NativeView&>(*v->container()) : *v;
        for (const auto& sub : holder.subviews())
            if (KivView* child = from(sub.get()); child && child->m_waiting_count != 0) below.push_back(child);
    }
}

void KivView::moved_sight() {
    ++sight::MOVES;
    sight_changed();
}

bool KivView::take_due() {
    if (!m_due) return false;
    m_due = false;
    --sight::DUE;
    return true;
}

// Placement -----------------------------------------------------------------------------------------

geometry::Rect KivView::placed_rect() const {
    const auto& p = m_state.placement;
    float x = p.x + p.dx, y = p.y + p.dy;
    float w = non_negative(p.width), h = non_negative(p.height);
    if (auto* parent = parent_view(); parent && parent->m_state.has_parts()) {
        const auto& ps = parent->m_state.parts().scroll;
        if (ps && ps->mirrored) x = float(parent->frame().width) - x - w;
    }
    return {x, y, w, h};
}

void KivView::place() {
    auto rect = placed_rect();
    bool main_root = m_state.id == 1 && owning_surface();
    if (!main_root && !(frame() == rect)) {
        set_frame(rect);
        moved_sight();
        size_container();
        auto k = m_state.kind;
        bool fills = k == ViewKind::Input || k == ViewKind::WebView || k == ViewKind::Video || k == ViewKind::Native;
        if (m_state.has_extras() && !m_state.extras().natives->empty())
            for (auto& n : m_state.extras_mut().natives.edit()) {
                if (fills) n.x = 0, n.y = 0, n.width = float(rect.width), n.height = float(rect.height);
                n.view->set_frame({n.x, n.y, non_negative(n.width), non_negative(n.height)});
            }
        bool size_changed = false;
        if (m_content) {
            auto old = m_content->frame();
            size_changed = old.width != rect.width || old.height != rect.height;
            m_content->set_frame({0, 0, rect.width, rect.height});
        }
        bool must_redraw = size_changed && (!m_state.text || m_state.text->redraw_on_resize);
        if (must_redraw && !m_waiting) {
            if (auto surface = tree_surface()) {
                m_waiting = true;
                adjust_waiting(1, true);
                surface->draw_when_shown(*this);
            } else {
                redraw();
            }
        }
    }
    set_layer_geometry();
}

float KivView::layer_opacity() const {
    const auto& s = m_state;
    double f = 1;
    if (s.style->effects)
        for (const auto& filter : s.style->effects->filters)
            if (filter.kind == kiv_core::effects::FilterKind::Opacity) f *= filter.amount;
    double a = 1.0, o = s.style->opacity;
    if (s.has_extras()) {
        const ViewExtras& extras = s.extras();
        if (extras.transition) a = extras.transition->alpha;
        if (extras.animated->opacity) o = *extras.animated->opacity;
    }
    double product = f * a * o * s.alpha;
    if (!(product > 0)) return 0;
    return product > 1 ? 1 : float(product);
}

void KivView::set_layer_geometry() {
    auto& layer = *this->layer();
    const auto matrix = m_state.transform();
    bool hide = m_state.style_hidden() || (m_state.backface_hidden() && matrix && (*matrix)[10] < 0) || hidden();
    layer.set_anchor_point({0, 0});
    // An untransformed view on an untransformed layer (most of them) has no transform to compare.
    if (matrix || !layer.transform().is_identity()) {
        const geometry::Transform3D t = matrix ? to_host(*matrix) : geometry::Transform3D{};
        if (!(layer.transform() == t)) {
            if (m_waiting_count != 0) moved_sight();
            layer.set_transform(t);
        }
    }
    double opacity = layer_opacity();
    if (layer.opacity() != opacity) layer.set_opacity(opacity);
    if (layer.hidden() != hide) layer.set_hidden(hide);
}

void KivView::moved() {
    place();
    apply_decoration(*this);
}

void KivView::changed() {
    restyle();
    redraw();
}

void KivView::restyle() {
    double opacity = layer_opacity();
    if (layer()->opacity() != opacity) layer()->set_opacity(opacity);
    apply_decoration(*this);
}

// Containers ----------------------------------------------------------------------------------------

std::shared_ptr<Container> Container::create(geometry::Rect frame) {
    auto c = std::make_shared<Container>();
    c->set_frame(frame);
    return c;
}

Container& KivView::ensure_container() {
    if (auto* c = container()) return *c;
    auto children = child_views();  // before the container exists, while they are still our subviews
    auto f = frame();
    auto& made = rare().container = Container::create({0, 0, f.width, f.height});
    if (NativeView* foreign = first_foreign(*this))
        add_subview_below(made, foreign);
    else
        add_subview(made);
    for (auto& child : children) made->add_subview(child);
    size_container();
    return *made;
}

void KivView::size_container() {
    auto* c = container();
    if (!c) return;
    auto f = frame();
    geometry::Rect want{0, 0, std::max(0.0, f.width), std::max(0.0, f.height)};
    if (!(c->frame() == want)) c->set_frame(want);
    geometry::Point origin{0, 0};
    if (const auto& s = m_state.parts().scroll) {
        double x = s->x - s->behavior.insets.left;
        origin = {s->mirrored ? -x : x, double(s->y - s->behavior.insets.top)};
    }
    c->set_bounds_origin(origin);
    if (!c->layer()->sublayer_transform().is_identity()) c->layer()->set_sublayer_transform({});
}

void KivView::set_layer_scroll(double x, double y) {
    if (!container()) return;
    container()->layer()->set_sublayer_transform(geometry::Transform3D::translation(x, y, 0));
}

void KivView::commit_bounds_origin(double x, double y) {
    auto& c = ensure_container();
    auto now = c.bounds_origin();
    if (now.x != x || now.y != y) c.set_bounds_origin({x, y});
    if (!c.layer()->sublayer_transform().is_identity()) c.layer()->set_sublayer_transform({});
}

std::pair<double, double> KivView::container_bounds_origin() const {
    if (!container()) return {0, 0};
    auto o = container()->bounds_origin();
    return {o.x, o.y};
}

// Hosted native views -------------------------------------------------------------------------------

void KivView::set_native(const std::shared_ptr<NativeView>& native, float x, float y, float width, float height) {
    auto& list = m_state.extras_mut().natives.edit();
    auto at = std::find_if(list.begin(), list.end(), [&](const Native& n) { return n.view == native; });
    if (at != list.end())
        at->x = x, at->y = y, at->width = width, at->height = height;
    else
        list.push_back({native, x, y, width, height});
    if (native->superview() != this) add_subview(native);
    native->set_frame({x, y, non_negative(width), non_negative(height)});
}

void KivView::remove_native(const NativeView* native) {
    if (m_state.extras().natives->empty()) return;
    auto& list = m_state.extras_mut().natives.edit();
    std::shared_ptr<NativeView> keep;
    for (auto& n : list)
        if (n.view.get() == native) keep = n.view;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Native& n) { return n.view.get() == native; }),
               list.end());
    if (keep && keep->superview() == this) keep->remove_from_superview();
}

// Queries -------------------------------------------------------------------------------------------

bool KivView::can_target() const {
    if (m_state.style_hidden()) return false;
    if (m_state.props->pointer_events == 1) return false;
    const ViewExtras& extras = m_state.extras();
    if (extras.transition && extras.transition->removing) return false;
    return !hidden();
}

bool KivView::seen_by_keys() const {
    auto r = placed_rect();
    if (!(r.width > 0) || !(r.height > 0)) return false;
    for (const KivView* v = this; v; v = v->parent_view())
        if (v->m_state.style_hidden()) return false;
    return true;
}

// Native hooks --------------------------------------------------------------------------------------

void KivView::did_add_subview(NativeView& view) { NativeView::did_add_subview(view); }

void KivView::frame_size_changed() { moved_sight(); }

void KivView::did_move_to_superview() {
    moved_sight();
    set_layer_geometry();
}

void KivView::did_move_to_window() {
    moved_sight();
    set_layer_geometry();
    rescale();
}

void KivView::did_hide() { moved_sight(); }
void KivView::did_unhide() { moved_sight(); }

// Content drawing -----------------------------------------------------------------------------------

const std::shared_ptr<Layer>& KivView::content_layer() {
    if (m_content) return m_content;
    auto l = Layer::create();
    l->set_name("content");
    l->set_anchor_point({0, 0});
    l->set_z_position(CONTENT_Z);
    auto f = frame();
    l->set_frame({0, 0, f.width, f.height});
    std::weak_ptr<KivView> weak = std::static_pointer_cast<KivView>(shared_from_this());
    Layer* raw = l.get();
    l->set_draw_delegate([weak, raw](kiv_host::canvas::Canvas2D& canvas, const geometry::Rect&) {
        if (auto v = weak.lock()) v->draw_content(*raw, canvas);
    });
    l->set_draws_concurrently([weak] {
        const auto v = weak.lock();
        return v && v->draws_concurrently();
    });
    layer()->add_sublayer(l);
    m_content = l;
    m_content_scale = backing_scale();
    return m_content;
}

bool KivView::update_canvas_overlay() {
    // The canvas's animated tail, when it paints a small area, draws in an overlay of its own so
    // that animation redraws only that.
    auto f = frame();
    auto bounds = m_state.parts().canvas ? m_state.parts().canvas->layer_bounds(f.width, f.height) : std::nullopt;
    if (!bounds) {
        if (!m_rare || !m_rare->overlay) return false;
        m_rare->overlay->remove_from_superlayer();
        m_rare->overlay.reset();
        return true;
    }
    bool created = false;
    auto& overlay = rare().overlay;
    if (!overlay) {
        auto l = Layer::create();
        l->set_name("canvas overlay");
        l->set_anchor_point({0, 0});
        l->set_z_position(OVERLAY_Z);
        std::weak_ptr<KivView> weak = std::static_pointer_cast<KivView>(shared_from_this());
        Layer* raw = l.get();
        l->set_draw_delegate([weak, raw](kiv_host::canvas::Canvas2D& canvas, const geometry::Rect&) {
            if (auto v = weak.lock()) v->draw_content(*raw, canvas);
        });
        layer()->add_sublayer(l);
        overlay = std::move(l);
        created = true;
    }
    if (overlay->frame() != *bounds) overlay->set_frame(*bounds);
    overlay->set_needs_display();
    return created;
}

std::optional<geometry::Rect> KivView::canvas_drawn_area() {
    auto& cell = m_state.parts().canvas;
    if (!cell || m_state.text || overlay_layer()) return std::nullopt;
    canvas::CanvasState& s = *cell;
    if (!s.drawing || s.drawing->ops.empty()) return geometry::Rect{};
    // Text is bounded by a guess at its glyphs' size, which a wide or stacked glyph passes: where
    // the kept pixels end it would be cut off, so a drawing with text paints anywhere in the box.
    if (s.text) return std::nullopt;
    canvas::BorrowFlag::Write borrow(s.bounds_borrow,
                                     "The canvas drawn area state was used again while already in use.");
    using Kind = kiv_core::canvas::Damage::Kind;
    // Found by the change of slots that asks for this redraw, as a rule, or by a scan of its own.
    if (!s.painted)
        s.painted = canvas::DamageScan::damage(
            canvas::DamageScan::scan(s.drawing->ops, s.slots, canvas::DependsRule::after(0), s.bounds_stack));
    const auto painted = *s.painted;
    if (painted.kind == Kind::Everything) return std::nullopt;
    if (painted.kind == Kind::None) return geometry::Rect{};
    return geometry::Rect{painted.x, painted.y, painted.width, painted.height};
}

DrawnArea KivView::found_drawn_area() {
    // With no overlay to place or take away, placing it again changes nothing the area depends on.
    const auto& cell = m_state.parts().canvas;
    if (!cell || cell->split || overlay_layer()) return {};
    return {true, canvas_drawn_area()};
}

bool KivView::draws_concurrently() const {
    // A canvas of shapes alone reads only its own state; text goes through the shared font caches.
    const auto& cell = m_state.parts().canvas;
    return cell && !m_state.text && cell->concurrent;
}

void KivView::redraw(const DrawnArea& found) {
    if (!m_state.text && !m_state.parts().drawing && !m_state.parts().canvas && !m_content) return;
    Layer& l = *content_layer();
    if (!found.known) update_canvas_overlay();
    l.set_drawn_area(found.known ? found.area : canvas_drawn_area());
    l.set_needs_display();
}

void KivView::redraw_rect(float x, float y, float width, float height, const DrawnArea& found) {
    Layer& l = *content_layer();
    if (found.known) {
        // Found where no overlay is placed: nothing to place, the rectangle is the content's.
        l.set_drawn_area(found.area);
    } else {
        bool changed = update_canvas_overlay();
        l.set_drawn_area(canvas_drawn_area());
        if (changed) l.set_needs_display();
        if (overlay_layer() || changed) return;
    }
    // Host layers keep their contents flipped (top-left origin), so the rectangle passes as it is.
    l.set_needs_display_in_rect(layer_damage_rect({x, y, width, height}, true, l.frame().height));
}

void KivView::rescale() {
    // The host compositor renders every layer at the window's scale by itself; a change of scale
    // only needs the content drawn again at the new resolution.
    double scale = backing_scale();
    if (m_content && m_content_scale != scale) {
        m_content_scale = scale;
        m_content->set_needs_display();
    }
}

void KivView::draw_content(Layer& layer, kiv_host::canvas::Canvas2D& canvas) {
    canvas.save();
    const bool overlay = &layer == overlay_layer().get();
    auto f = layer.frame();
    if (overlay) {
        // Canvas coordinates stay those of the view.
        canvas.translate(-f.x, -f.y);
    } else {
        draw_text(canvas, m_state, float(f.width), float(f.height));
    }
    if (m_state.parts().canvas) {
        using canvas::Pass;
        const Pass pass = overlay                            ? Pass::Overlay
                          : overlay_layer()                  ? Pass::Head
                          : m_state.parts().canvas->draws_asynchronously ? Pass::MainAsync
                                                             : Pass::Main;
        canvas::draw(canvas, *this, canvas.clip_bounds(), {}, pass, f.width, f.height, m_content_scale);
    }
    canvas.restore();
}

geometry::Rect layer_damage_rect(geometry::Rect rect, bool flipped, double layer_height) {
    if (flipped) return rect;
    return {rect.x, layer_height - (rect.y + rect.height), rect.width, rect.height};
}

}  // namespace kiv_platform_macos::view
