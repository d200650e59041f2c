#include "kiv-core/element/flow/region.h"

#include "kiv-core/element/reactive/runtime.h"

#include <charconv>
#include <string>
#include <utility>

namespace kiv_core::element::flow {

bool RegionElement::applies() const {
    switch (owner.kind) {
        case RegionOwner::Kind::Keep:
            return true;
        case RegionOwner::Kind::Owned:
            return owner.owner.is_live();
        case RegionOwner::Kind::None:
            break;
    }
    return false;
}

Owner run_owner() { return reactive::root_owner(reactive::root_call([] {})); }

std::vector<RegionElement> wrap(Elements elements, Owner owner) {
    std::vector<RegionElement> out;
    out.reserve(elements.size());
    for (ElNode& e : elements) out.push_back(RegionElement{std::move(e), RegionOwner::owned(owner)});
    return out;
}

SharedString row_key(uint64_t row, size_t i) {
    // Written by hand: every row of a long list takes one, and formatting is most of its cost.
    // Twenty digits hold any 64-bit number.
    char buffer[48];
    buffer[0] = '\x01';
    char* dot = std::to_chars(buffer + 1, buffer + 21, row).ptr;
    *dot = '.';
    const char* end = std::to_chars(dot + 1, buffer + sizeof buffer, i).ptr;
    return SharedString(std::string_view(buffer, size_t(end - buffer)));
}

void keep_row(std::vector<RegionElement>& out, uint64_t row, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        RegionElement& kept = out.emplace_back();
        kept.element.kind = builder::kind::Keep{};
        kept.element.key = row_key(row, i);
        kept.owner = RegionOwner::keep();
    }
}

void keep_row(std::vector<RegionElement>& out, const std::vector<SharedString>& keys) {
    for (const SharedString& key : keys) {
        RegionElement& kept = out.emplace_back();
        kept.element.kind = builder::kind::Keep{};
        kept.element.key = key;
        kept.owner = RegionOwner::keep();
    }
}

void show_row(std::vector<RegionElement>& out, uint64_t row, std::optional<Owner> owner, Elements elements,
              std::vector<SharedString>* keys) {
    if (keys) keys->reserve(keys->size() + elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
        elements[i].key = row_key(row, i);
        if (keys) keys->push_back(*elements[i].key);
        // Made in place: a description is large, and a temporary entry would move it twice.
        out.emplace_back(std::move(elements[i]), owner ? RegionOwner::owned(*owner) : RegionOwner::none());
    }
}

ElNode region(Region region) {
    ElNode node;
    node.kind = builder::kind::Region{std::make_shared<const Region>(std::move(region))};
    return node;
}

ElNode If::into_element() && {
    return region(Region{region_kind::If{std::move(condition), std::move(otherwise_branch), std::move(then)}});
}

Elements If::into_elements() && {
    Elements out;
    out.push_back(std::move(*this).into_element());
    return out;
}

If when(reactive::Reactive<bool> condition, RenderFn then) { return If{std::move(condition), std::move(then), nullptr}; }

ElNode dynamic(RenderFn render) { return region(Region{region_kind::Dynamic{std::move(render)}}); }

ElNode boundary(RenderFn children, FallbackFn fallback) {
    return region(Region{region_kind::Boundary{std::move(children), std::move(fallback)}});
}

namespace {

// The owner of a region's latest run, which the region hands on when the next run replaces it and
// disposes when the region itself goes.
struct Runs {
    std::optional<Owner> latest;
};

// One run: the chosen closure under a fresh owner (tracked only for dynamic regions), wrapped and
// handed to the sink with the owner of the run it replaces. A failing closure leaves the sink's
// previous list, and the run that made it, in place.
void run(const RenderFn& render, bool tracked, Runs& runs, const RetiringSink& sink) {
    Owner owner = run_owner();
    Elements elements;
    try {
        elements = owner.scope([&] {
            if (tracked) return (*render)();
            return reactive::untracked([&] { return (*render)(); });
        });
    } catch (...) {
        owner.dispose();
        throw;
    }
    std::optional<Owner> retired = std::exchange(runs.latest, owner);
    (*sink)(wrap(std::move(elements), owner), retired);
}

}  // namespace

void Region::bind(Sink sink) const {
    if (auto each = std::get_if<region_kind::Each>(&kind)) {
        each->rows->bind(std::move(sink));
        return;
    }
    bind(std::make_shared<const std::function<void(std::vector<RegionElement>, std::optional<Owner>)>>(
        [sink](std::vector<RegionElement> elements, std::optional<Owner> retired) {
            (*sink)(std::move(elements));
            if (retired) retired->dispose();
        }));
}

void Region::bind(RetiringSink sink) const {
    if (auto each = std::get_if<region_kind::Each>(&kind)) {
        // Keyed rows keep their own owners and let removed rows go themselves.
        each->rows->bind(std::make_shared<const std::function<void(std::vector<RegionElement>)>>(
            [sink](std::vector<RegionElement> elements) { (*sink)(std::move(elements), std::nullopt); }));
        return;
    }
    auto runs = std::make_shared<Runs>();
    reactive::cleanup_boxed([runs] {
        if (std::optional<Owner> last = std::exchange(runs->latest, std::nullopt)) last->dispose();
    });
    if (auto dyn = std::get_if<region_kind::Dynamic>(&kind)) {
        RenderFn render = dyn->render;
        reactive::render_effect([render, runs, sink] { run(render, true, *runs, sink); });
        return;
    }
    if (auto cond = std::get_if<region_kind::If>(&kind)) {
        reactive::Reactive<bool> condition = cond->condition;
        auto truth = reactive::computed([condition] { return condition.get(); });
        RenderFn then = cond->then;
        RenderFn otherwise = cond->otherwise;
        reactive::render_effect([truth, then, otherwise, runs, sink] {
            const bool holds = truth.get();
            static const RenderFn nothing = render_fn([] { return Elements{}; });
            run(holds ? then : (otherwise ? otherwise : nothing), false, *runs, sink);
        });
        return;
    }
    const auto& b = std::get<region_kind::Boundary>(kind);
    RenderFn children = b.children;
    FallbackFn fallback = b.fallback;
    BoundarySignal failure = BoundarySignal::new_(std::nullopt);
    reactive::render_effect([children, fallback, failure, runs, sink] {
        std::optional<component::ComponentError> error = failure.get();
        if (!error) {
            reactive::register_boundary(failure);
            run(children, false, *runs, sink);
        } else {
            RenderFn fb = render_fn([fallback, error = *error, failure] { return (*fallback)(error, failure); });
            run(fb, false, *runs, sink);
        }
    });
}

}  // namespace kiv_core::element::flow
