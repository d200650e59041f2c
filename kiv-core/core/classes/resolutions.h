#pragma once
// Class resolutions kept from one restyle to the next. Two nodes whose rules read nothing but the
// inputs kept here (their class list, inline style, inherited colour, sibling spacing, shown states
// and direction) resolve alike while the global inputs (the viewport, the class environment and the
// theme) stay as they are: the nodes of a long list built by one function mostly share a handful of
// class lists, so each of those is resolved once rather than once per row.

#include "kiv-core/classes/class_list.h"
#include "kiv-core/classes/condition.h"
#include "kiv-core/core/classes/classes.h"
#include "kiv-core/style/patch.h"
#include "kiv-core/style/style.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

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

// What a node's class rules resolved to, with every input of the resolution that differs from node
// to node.
struct Resolution {
    SharedList list;
    SharedPatch patch;
    std::optional<style::Color> current_color;
    std::optional<kiv_core::classes::Space> space;
    uint16_t states = 0;
    bool rtl = false;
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
    // font depend on more than the inputs kept here, so their nodes are always resolved on their own.
    static constexpr uint16_t NODE_BOUND = kiv_core::classes::dep::POSITION | kiv_core::classes::dep::GROUP |
                                           kiv_core::classes::dep::DATA |
                                           kiv_core::classes::dep::FONT_SIZE;
    // Distinct resolutions kept; one more starts the record over (the styles churn).
    static constexpr size_t LIMIT = 64;

    static bool reusable(const SharedList& list) { return list && !(list->deps & NODE_BOUND); }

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
                                     bool rtl) const {
        for (const std::shared_ptr<Resolution>& r : m_kept)
            if (r->list == list && r->states == states && r->rtl == rtl &&
                r->current_color == current_color && r->space == space && same_patch(r->patch, patch))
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
    ResolutionGlobals m_globals;
    std::vector<std::shared_ptr<Resolution>> m_kept;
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
