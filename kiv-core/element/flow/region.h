#pragma once
// Regions: parts of an element tree whose elements a closure produces and replaces as a whole when
// what it read changes (dynamic views, conditionals, keyed lists, failure boundaries). Each run
// renders under a fresh owner of its own, and the earlier run's owner goes once the new list has
// been taken, so nothing an earlier run made outlives it; keyed rows keep one owner per row instead.

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/into.h"
#include "kiv-core/element/component/error.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace kiv_core::element::flow {

using builder::AnyElement;
using builder::ElNode;
using reactive::Owner;

using Elements = std::vector<AnyElement>;
using RenderFn = std::shared_ptr<const std::function<Elements()>>;
using BoundarySignal = reactive::Signal<std::optional<component::ComponentError>>;
using FallbackFn = std::shared_ptr<const std::function<Elements(const component::ComponentError&, BoundarySignal)>>;

// Who an entry of a region's output belongs to: nobody (never applies), the owner it was rendered
// under (applies while that owner lives), or a placeholder for a node that already exists.
struct RegionOwner {
    enum class Kind : uint8_t { None, Owned, Keep };
    Kind kind = Kind::None;
    Owner owner;

    static RegionOwner none() { return {}; }
    static RegionOwner owned(Owner o) { return {Kind::Owned, o}; }
    static RegionOwner keep() { return {Kind::Keep, Owner()}; }
    bool operator==(const RegionOwner&) const = default;
};

struct RegionElement {
    ElNode element;
    RegionOwner owner;
    // Whether the engine should use this entry: placeholders always, rendered elements while their
    // owner lives, entries without owner never.
    bool applies() const;
};

using Sink = std::shared_ptr<const std::function<void(std::vector<RegionElement>)>>;
// A sink that also takes the owner of the run the new list replaces. The taker disposes it once it
// has kept what it reuses of that run's entries (a component shown again moves to its new owner
// first); until then what the earlier run made stays live.
using RetiringSink =
    std::shared_ptr<const std::function<void(std::vector<RegionElement>, std::optional<Owner> retired)>>;

// What a keyed list sends along with its entries when the rows at either end stayed where they
// stood: the region's first `front` and last `back` records stay as they are, and the entries
// given stand between them. `was` is the number of entries of the list the region holds (known
// only with a front or a back).
struct RegionSplice {
    size_t front = 0;
    size_t back = 0;
    size_t was = 0;
    // The list's number for what it sends (see `RegionLink`); 0 from a list without a link.
    uint64_t serial = 0;
};
// Shared by a keyed list and the region showing it (both on the engine thread): the number of the
// last list sent, and of the last one the region took with one record for each entry. Only while
// the region holds the very last list may the list send a splice.
struct RegionLink {
    uint64_t sent = 0;
    uint64_t taken = 0;
    bool holds() const { return sent != 0 && taken == sent; }
};
using SplicingSink = std::shared_ptr<const std::function<void(std::vector<RegionElement>, RegionSplice)>>;

// A keyed list of any item and key type, as a region holds it.
class EachRows {
public:
    virtual ~EachRows() = default;
    virtual void bind(Sink sink) = 0;
    // The same for a region that takes splices: while `link` holds, a list whose rows at either end
    // stayed sends only the entries between those ends. A list that sends whole lists only sends
    // them with an empty splice.
    virtual void bind_spliced(SplicingSink sink, std::shared_ptr<RegionLink> link) {
        (void)link;
        bind(std::make_shared<const std::function<void(std::vector<RegionElement>)>>(
            [sink](std::vector<RegionElement> elements) { (*sink)(std::move(elements), RegionSplice{}); }));
    }
};

namespace region_kind {
struct Dynamic {
    RenderFn render;
};
struct If {
    reactive::Reactive<bool> condition;
    RenderFn otherwise;  // may be null
    RenderFn then;
};
struct Each {
    std::shared_ptr<EachRows> rows;
};
struct Boundary {
    RenderFn children;
    FallbackFn fallback;
};
}  // namespace region_kind

struct Region {
    std::variant<region_kind::Dynamic, region_kind::If, region_kind::Each, region_kind::Boundary> kind;

    // Starts keeping the region's content in step, under the current owner: every new content list
    // goes to `sink`, and the run it replaces is disposed as soon as the sink returns.
    void bind(Sink sink) const;
    // The same, handing the replaced run's owner to the sink along with the new list. The last run
    // goes with the current owner.
    void bind(RetiringSink sink) const;
};

// Functions of any closure type as shared render functions.
template <typename F>
RenderFn render_fn(F f) {
    return std::make_shared<const std::function<Elements()>>(std::move(f));
}

// What a render closure gives, as a region's elements: a list of elements as it is, or one
// element (a description or a builder) as a list of one.
template <typename R>
Elements into_elements(R&& result) {
    if constexpr (std::is_convertible_v<R, Elements>)
        return Elements(std::forward<R>(result));
    else {
        // Moved in: a braced list would copy the element out of its initializer list.
        Elements out;
        out.reserve(1);
        out.push_back(builder::into_element(std::forward<R>(result)));
        return out;
    }
}

// A bare closure (giving a list of elements or one element) where a render function is taken.
template <typename F>
concept RenderClosure = std::is_invocable_v<std::decay_t<F>&> && !std::is_same_v<std::decay_t<F>, RenderFn>;

template <RenderClosure F>
RenderFn render_of(F f) {
    return render_fn([f = std::move(f)]() mutable { return into_elements(f()); });
}

// A conditional as a view builds it.
struct If {
    reactive::Reactive<bool> condition;
    RenderFn then;
    RenderFn otherwise_branch;

    If otherwise(RenderFn branch) && {
        otherwise_branch = std::move(branch);
        return std::move(*this);
    }
    template <RenderClosure F>
    If otherwise(F branch) && {
        otherwise_branch = render_of(std::move(branch));
        return std::move(*this);
    }
    ElNode into_element() &&;
    // The conditional as a list of children: one region element.
    Elements into_elements() &&;
};

If when(reactive::Reactive<bool> condition, RenderFn then);
// The common form: a condition in any reactive form (a value, a closure, a signal, memo or prop)
// and a bare closure, as every setter takes them: `when(open, [] { return Text("Details"); })`.
template <typename C, RenderClosure F>
requires reactive::IntoReactive<C, bool>
If when(C&& condition, F then) {
    return when(reactive::reactive_of<bool>(std::forward<C>(condition)), render_of(std::move(then)));
}
ElNode dynamic(RenderFn render);
ElNode boundary(RenderFn children, FallbackFn fallback);
// A description of the region kind carrying `region`; every other field has its default.
ElNode region(Region region);

// The owner of one region run: a new root whose parent is the current owner (for context and
// failure boundaries only). The region that makes it disposes it.
Owner run_owner();

// Every element of a run's output, in order, as an entry owned by the run's owner.
std::vector<RegionElement> wrap(Elements elements, Owner owner);

// The key of element `i` of row `row`: U+0001, the row number, a full stop and `i`.
SharedString row_key(uint64_t row, size_t i);
// Appends `count` placeholders keeping the nodes of row `row`.
void keep_row(std::vector<RegionElement>& out, uint64_t row, size_t count);
// The same with the row's keys as `show_row` made them: the placeholders share their text, so a
// long list's kept rows make no key anew, and the region finds each record by the very key it holds.
void keep_row(std::vector<RegionElement>& out, const std::vector<SharedString>& keys);
// Appends a newly shown row's elements, each keyed for its row and position; `keys`, when given,
// receives those keys.
void show_row(std::vector<RegionElement>& out, uint64_t row, std::optional<Owner> owner, Elements elements,
              std::vector<SharedString>* keys = nullptr);

}  // namespace kiv_core::element::flow
