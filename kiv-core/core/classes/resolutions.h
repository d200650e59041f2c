#pragma once
// Class resolutions kept from one restyle to the next. Two nodes whose rules read nothing but the
// inputs kept here (their class list, inline style, inherited colour, sibling spacing, shown states
// and direction) resolve alike while the global inputs (the viewport, the class environment and the
// theme) stay as they are: the nodes of a long list built by one function mostly share a handful of
// class lists, so each of those is resolved once rather than once per row.

#include "kiv-core/classes/class_list.h"
#include "kiv-core/classes/condition.h"
#include "kiv-core/core/classes/classes.h"
#include "kiv-core/core/classes/places.h"
#include "kiv-core/style/patch.h"
#include "kiv-core/style/style.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::core {
class Core;
}

namespace kiv_core::core::classes {

// The shared view and text records a node's style became under one direction (none: the default
// record): nodes that take one resolution under one direction end with equal records, so the first
// node's are handed to the others without comparing the records with the ones kept for sharing.
struct AppliedRecords {
    bool made = false;
    bool rtl = false;
    std::shared_ptr<const style::ViewStyle> view;
    std::shared_ptr<const style::TextStyle> text;
};

// What rules that test a node's place among its siblings, its data or its groups read of the node:
// its position bits, its data tokens, and the ancestors that declare groups (nearest first) with
// their lists, states and data. Nodes that show the same resolve alike, so ten thousand siblings
// under one long class string resolve it once rather than once each.
struct BoundInputs {
    struct Owner {
        uint32_t id = 0;
        SharedList list;
        uint16_t states = 0;
        std::vector<std::string> data;
        bool operator==(const Owner&) const = default;
    };
    uint8_t position = 0;
    std::vector<std::string> data;
    std::vector<Owner> owners;
    bool operator==(const BoundInputs&) const = default;
};

// What the rules of a list with the dependencies `deps` read of the node at `key` beyond the inputs
// a kept resolution compares anyway (nothing for a list that reads none of it).
BoundInputs bound_inputs(Core& core, Key key, uint16_t deps);

// Everything a rule's condition reads of one node: the rules of a long list that match are the same
// for every node showing the same.
struct MatchInputs {
    float width = 0;
    float height = 0;
    uint16_t states = 0;
    uint8_t position = 0;
    uint8_t platform = 0;
    bool dark = false;
    bool reduced_motion = false;
    bool fine_pointer = false;
    bool terminal = false;
    bool rtl = false;
    BoundInputs bound;
    bool operator==(const MatchInputs&) const = default;
};

// What a node's class rules resolved to, with every input of the resolution that differs from node
// to node.
struct Resolution {
    SharedList list;
    SharedPatch patch;
    std::optional<style::Color> current_color;
    std::optional<kiv_core::classes::Space> space;
    uint16_t states = 0;
    bool rtl = false;
    BoundInputs bound;
    // Whether the list holds an important rule (read once: a long list is walked for it).
    bool important = false;
    style::Style resolved;
    kiv_core::classes::ClassProps props;
    // The record of `props` the nodes taking this resolution hold; none when they are empty.
    SharedProps shared_props;
    AppliedRecords applied;
};

// The inputs every node's resolution shares.
struct ResolutionGlobals {
    float width = 0;
    float height = 0;
    std::array<uint8_t, 5> environment{};
    uint64_t theme = 0;  // the class engine's theme generation
    bool operator==(const ResolutionGlobals&) const = default;
};

// What a node whose inline style is one background colour showed after its last restyle, with the
// inputs that restyle read: while they stay as they are, another background colour makes the same
// style but for the view record's background.
struct Recolourable {
    bool kept = false;
    uint32_t id = 0;
    SharedList list;
    SharedPatch patch;
    std::shared_ptr<const style::ViewStyle> view;
    std::shared_ptr<const style::TextStyle> text;
    std::optional<style::Color> current_color;
    ResolutionGlobals globals;
    uint16_t states = 0;
    bool rtl = false;
};

class Resolutions {
public:
    // Rules that read the node's place among its siblings, its groups, its data or the size of its
    // font depend on more than the inputs kept in a recolourable record.
    static constexpr uint16_t NODE_BOUND = kiv_core::classes::dep::POSITION | kiv_core::classes::dep::GROUP |
                                           kiv_core::classes::dep::DATA |
                                           kiv_core::classes::dep::FONT_SIZE;
    // Distinct resolutions kept; one more starts the record over (the styles churn).
    static constexpr size_t LIMIT = 64;

    static bool reusable(const SharedList& list) { return list && !(list->deps & NODE_BOUND); }
    // Whether nodes of the list may share a resolution: all but those measuring in `ch`, whose
    // font is found by rounds; a node-bound list shares it with the nodes of equal `BoundInputs`.
    static bool shareable(const SharedList& list) { return list && !(list->deps & kiv_core::classes::dep::FONT_SIZE); }

    // Forgets every resolution made under other global inputs.
    void settle(const ResolutionGlobals& now) {
        if (now == m_globals) return;
        m_kept.clear();
        m_globals = now;
    }
    // Shared, so that a node applies a kept resolution in place while applying it restyles others,
    // which may start the record over.
    std::shared_ptr<Resolution> find(const SharedList& list, const SharedPatch& patch,
                                     const std::optional<style::Color>& current_color,
                                     const std::optional<kiv_core::classes::Space>& space, uint16_t states,
                                     bool rtl, const BoundInputs& bound) const {
        for (const std::shared_ptr<Resolution>& r : m_kept)
            if (r->list == list && r->states == states && r->rtl == rtl &&
                r->current_color == current_color && r->space == space && same_patch(r->patch, patch) &&
                r->bound == bound)
                return r;
        return nullptr;
    }
    // Inline styles resolve alike when they declare alike: the rows of a list each get a patch of
    // their own from one style.
    static bool same_patch(const SharedPatch& a, const SharedPatch& b) {
        if (a == b) return true;
        return a && b && a->decls() == b->decls();
    }
    void keep(std::shared_ptr<Resolution> resolution) {
        if (m_kept.size() >= LIMIT) m_kept.clear();
        m_kept.push_back(std::move(resolution));
    }
    size_t size() const { return m_kept.size(); }

    // A list this long is resolved from the rules of it that match, found once for the nodes that
    // show the same: the application's class string of a part is often long and given to every
    // element of the part, each over its own few rules.
    static constexpr size_t NARROW_FROM = 256;
    // The rules of `from` (a list without a layer) that match under `inputs`, made by `make` when
    // none are kept (which gives none when every rule matches: `from` itself is the answer).
    template <class Make>
    SharedList narrowed(const SharedList& from, const MatchInputs& inputs, Make&& make) {
        for (const Narrowed& n : m_narrowed)
            if (n.from == from.get() && !n.held.expired() && n.inputs == inputs) return n.list ? n.list : from;
        if (m_narrowed.size() >= NARROWED_LIMIT) m_narrowed.clear();
        SharedList list = make();
        m_narrowed.push_back(Narrowed{from.get(), from, inputs, list});
        return list ? list : from;
    }
    // Whether the list holds an important rule; a long layer is walked for it once.
    bool important(const kiv_core::classes::ClassList& list) {
        auto any = [](const std::vector<kiv_core::classes::Rule>& rules) {
            for (const kiv_core::classes::Rule& rule : rules)
                if (rule.important) return true;
            return false;
        };
        if (any(list.rules) || any(list.after)) return true;
        if (!list.layer) return false;
        for (const LayerImportance& seen : m_important)
            if (seen.layer == list.layer.get() && !seen.held.expired()) return seen.important;
        if (m_important.size() >= NARROWED_LIMIT) m_important.clear();
        const bool important = any(list.layer->rules);
        m_important.push_back(LayerImportance{list.layer.get(), list.layer, important});
        return important;
    }

    // The places of the children whose rules test them.
    Places places;

    // The records of nodes that may take another inline background without a restyle, by slot
    // (made on the first one).
    std::vector<Recolourable> recolourable;
    size_t recolourable_kept = 0;

    Recolourable* recolourable_at(uint32_t key) {
        if (recolourable_kept == 0 || key >= recolourable.size() || !recolourable[key].kept) return nullptr;
        return &recolourable[key];
    }
    void keep_recolourable(uint32_t key, Recolourable record) {
        if (key >= recolourable.size()) recolourable.resize(size_t(key) + 1);
        if (!recolourable[key].kept) ++recolourable_kept;
        recolourable[key] = std::move(record);
        recolourable[key].kept = true;
    }
    void forget_recolourable(uint32_t key) {
        if (recolourable_kept == 0 || key >= recolourable.size() || !recolourable[key].kept) return;
        recolourable[key] = Recolourable{};
        --recolourable_kept;
    }

private:
    // Long lists are large: those kept are not held alive here, and one that is gone is never
    // mistaken for another made where it stood.
    static constexpr size_t NARROWED_LIMIT = 16;
    struct Narrowed {
        const kiv_core::classes::ClassList* from = nullptr;
        std::weak_ptr<const kiv_core::classes::ClassList> held;
        MatchInputs inputs;
        SharedList list;
    };
    struct LayerImportance {
        const kiv_core::classes::ClassList* layer = nullptr;
        std::weak_ptr<const kiv_core::classes::ClassList> held;
        bool important = false;
    };
    ResolutionGlobals m_globals;
    std::vector<std::shared_ptr<Resolution>> m_kept;
    std::vector<Narrowed> m_narrowed;
    std::vector<LayerImportance> m_important;
};

}  // namespace kiv_core::core::classes

namespace kiv_core::core {

class Core;

// Gives the node at `key` `patch` as its inline style when that changes only the colour of an
// inline style of one background colour, writing the colour into the view record the node shows as
// a restyle would leave it; false, with nothing done, when anything else could differ.
bool recolour_background(Core& core, uint32_t key, const classes::SharedPatch& patch);
// The colour an inline style of one plain background colour and nothing else gives the view
// record, as applying it would; none for any other inline style.
std::optional<style::Color> sole_background(const classes::SharedPatch& patch);

}  // namespace kiv_core::core
