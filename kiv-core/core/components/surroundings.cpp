// The world the interface runs in (environment), what each change of it costs, the insets a node
// sees, and the styling a component's host hands down to the component's root node.

#include "kiv-core/core/components/engine.h"
#include "kiv-core/core/store/queries.h"

#include "kiv-core/classes/class_list.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/style/patch.h"
#include "kiv-core/style/style.h"

#include <cmath>

namespace kiv_core::core::components {

std::optional<SharedString> test_id_of(const Attrs& attrs) {
    for (const ops::Prop& p : attrs.props)
        if (auto* t = ops::get_if<ops::prop::TestId>(&p)) return t->value;
    return std::nullopt;
}

Attrs with_test_id(Attrs attrs, const std::optional<SharedString>& test_id) {
    std::erase_if(attrs.props, [](const ops::Prop& p) { return ops::get_if<ops::prop::TestId>(&p) != nullptr; });
    if (test_id) attrs.props.push_back(ops::Prop(ops::prop::TestId{*test_id}));
    return attrs;
}

Attrs RootContext::over(Attrs attrs) const {
    if (insets[0]) attrs.builder_edges = insets[0];
    if (insets[1]) attrs.builder_edges_second = insets[1];
    if (test_id) attrs = with_test_id(std::move(attrs), test_id);
    return attrs;
}

namespace {

using Decls = std::vector<::kiv_core::style::StyleDecl>;

// What given attributes add to a root context, up to their class string.
void add_given(RootContext& context, Decls& decls, const Attrs& attrs) {
    context.given = true;
    if (attrs.inline_style)
        for (const auto& decl : attrs.inline_style->decls()) decls.push_back(decl);
    for (const auto& [decl, node] : attrs.decls) decls.push_back(decl);
    if (attrs.builder_edges) context.insets[0] = attrs.builder_edges;
    if (attrs.builder_edges_second) context.insets[1] = attrs.builder_edges_second;
    if (auto id = test_id_of(attrs)) context.test_id = std::move(id);
}

}  // namespace

platform::Environment& environment_of(Core& core) {
    if (!core.surroundings.environment) core.surroundings.environment = std::make_shared<platform::Environment>();
    return *core.surroundings.environment;
}

}  // namespace kiv_core::core::components

namespace kiv_core::core {

using components::Instance;
using components::RootContext;

RootContext Core::root_context(const Instance& instance) {
    components::Components& c = comps();
    RootContext context;
    context.classes = instance.user;
    const bool forwards = instance.nested_in.has_value();
    if (!forwards && !instance.attrs) return context;
    context.forwarded = true;
    components::Decls decls;
    if (instance.attrs) {
        components::add_given(context, decls, *instance.attrs);
        if (!components::blank_class(instance.attrs->app_class))
            context.classes = merge_user(context.classes, app_class_list(*instance.attrs->app_class));
    }
    std::shared_ptr<const ::kiv_core::style::StylePatch> base = instance.base_style;
    std::optional<uint32_t> next = instance.nested_in;
    // Each hop moves outward; a loop of forwarding instances would be a broken store, so the walk
    // stops after as many hops as there are instances.
    for (size_t hops = 0; next && hops <= c.instances.size(); ++hops) {
        const Instance* outer = c.instance(*next);
        if (!outer) break;
        base = outer->base_style;
        if (outer->attrs) components::add_given(context, decls, *outer->attrs);
        context.classes = merge_user(context.classes, outer->user);
        if (outer->attrs && !components::blank_class(outer->attrs->app_class))
            context.classes = merge_user(context.classes, app_class_list(*outer->attrs->app_class));
        next = outer->nested_in;
    }
    if (base)
        for (const auto& decl : base->decls()) decls.push_back(decl);
    if (!decls.empty()) {
        ::kiv_core::style::Style style;
        auto patch = std::make_shared<::kiv_core::style::StylePatch>();
        for (auto& decl : decls) (void)patch->push(style, std::move(decl));
        context.style = std::move(patch);
    }
    return context;
}

std::optional<RootContext> Core::root_context_of(uint32_t id) {
    components::Components& c = comps();
    auto it = c.instances.find(id);
    if (it == c.instances.end() || !it->second) return std::nullopt;
    // Taken out for the computation, as rendering does, so that nothing reached from here sees it
    // half-read; put back whatever happens.
    std::unique_ptr<Instance> taken = std::move(it->second);
    c.instances.erase(it);
    struct PutBack {
        components::Components& c;
        uint32_t id;
        std::unique_ptr<Instance>& taken;
        ~PutBack() { c.instances[id] = std::move(taken); }
    } put_back{c, id, taken};
    return root_context(*taken);
}

void Core::set_environment(platform::Environment env) {
    if (surroundings.root_mounted) {
        components::emit(*this, ops::op::SetProp{ops::ROOT_NODE, std::make_shared<const ops::Prop>(
                                                                      ops::prop::LayoutDirectionRtl{env.layout_rtl})});
    } else if (auto k = key(ops::ROOT_NODE); k && node(*k).direction) {
        env.layout_rtl = *node(*k).direction;
    }
    class_core.system_dark = env.dark;
    env.dark = class_core.appearance == 0 ? class_core.system_dark : class_core.appearance != 1;
    apply_environment(std::move(env));
}

void Core::apply_environment(platform::Environment env) {
    platform::Environment& old = components::environment_of(*this);
    const bool equal = old == env;
    if (old.keyboard_height.value != env.keyboard_height.value) surroundings.keyboard_changed = true;
    const float old_ratio = old.pixel_ratio;
    old = env;
    const platform::Environment& now = old;

    // Images whose asset variant depends on the pixel ratio are sent again with the variant of the
    // new one; the text measurements are cached per ratio.
    if (old_ratio != now.pixel_ratio)
        for (Key k : images_to_repick(*this, old_ratio, now.pixel_ratio)) mark(k, dirty::IMAGE);
    const bool remeasure = measure_cache.set_pixel_ratio(now.pixel_ratio);
    // Frames round to the screen's pixel grid.
    set_display_scale(now.pixel_ratio);
    if (remeasure) {
        fonts_changed();
        layout_dirty = true;
    }

    std::optional<CellGrid> grid;
    if (now.cell_size) {
        const float w = now.cell_size->width.value, h = now.cell_size->height.value;
        if (std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0)
            grid = CellGrid{w, h, now.dark ? 0x000000FFu : 0xFFFFFFFFu};
    }
    std::optional<geometry::Size<float>> cell;
    if (grid) cell = geometry::Size<float>{grid->cell_width, grid->cell_height};
    if (measure_cache.set_cell(cell)) fonts_changed();
    if (layout.set_grid(grid)) layout_dirty = true;

    if (!equal) {
        components::Components& c = comps();
        auto entered = c.runtime.enter();
        c.runtime.set_environment(now);
    }
    if (now.window_state) keep_window_placement(ops::ROOT_NODE, now.window_state->placement, now.window_state->visible);
}

void Core::root_direction_changed(bool rtl) {
    platform::Environment env = components::environment_of(*this);
    if (env.layout_rtl == rtl) return;
    env.layout_rtl = rtl;
    apply_environment(std::move(env));
}

std::array<float, 4> Core::insets_of(uint32_t id) {
    const platform::Environment& env = components::environment_of(*this);
    std::array<float, 4> insets{env.safe_area.top.value, env.safe_area.right.value, env.safe_area.bottom.value,
                                env.safe_area.left.value};
    auto k = key(id);
    if (!k) return insets;
    for (Key at = *k; at != NO_KEY; at = node(at).parent) {
        const Node& n = node(at);
        if (auto own = surroundings.node_insets.find(n.id); own != surroundings.node_insets.end()) return own->second;
        if (n.kind == NodeKind::Screen) {
            insets[0] = 0;
            break;
        }
        if (n.kind == NodeKind::Modal) break;
        if (at == root) break;
    }
    return insets;
}

std::array<float, 4> Core::env_insets(uint32_t id, std::array<uint8_t, 4> sources) {
    std::array<float, 4> out{0, 0, 0, 0};
    std::optional<std::array<float, 4>> insets;
    for (size_t edge = 0; edge < 4; ++edge) {
        const uint8_t source = sources[edge];
        if (source == 4) {
            const float h = components::environment_of(*this).keyboard_height.value;
            out[edge] = std::isnan(h) || h < 0 ? 0.0f : h;
        } else if (source < 4) {
            if (!insets) insets = insets_of(id);
            out[edge] = (*insets)[source];
        }
    }
    return out;
}

}  // namespace kiv_core::core
