#pragma once
// The dock layout as a JSON document: the `layout` and `defaultLayout` props, the payload of
// `layoutChange` and the result of the `layout` method. Decoding goes through the value bridge, so
// script objects and JSON documents read alike and fail with the same messages; the conversion into
// pane trees reserves the document's ids, drops repeated panels and sanitizes sizes.
//
// Limits: nodes nest at most `layout::MAX_DEPTH` levels below a region's root; a document holds at
// most `MAX_LAYOUT_ITEMS` nodes and panels together (so objects a script shares between places cannot
// multiply into more); JSON text is at most `MAX_LAYOUT_JSON` bytes. Ids above 2^53 − 1, which
// scripts cannot hold exactly, count as absent and get a fresh id.

#include "kiv-base/dock/dock_placement.h"
#include "kiv-base/dock/layout/tree.h"
#include "kiv-base/dock/state.h"
#include "kiv-core/element/value.h"

#include <functional>
#include <optional>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

namespace kiv_base::dock::value {

using kiv_core::element::Decoded;
using kiv_core::element::PropError;
using layout::Axis;
using layout::NodeId;
using layout::PaneNode;
using layout::PaneTree;
using layout::PanelId;
using layout::Points;

inline constexpr size_t MAX_LAYOUT_ITEMS = 100000;
inline constexpr size_t MAX_LAYOUT_JSON = 4 * 1024 * 1024;
// The largest id kept from a document: every id up to it is exact as a script number.
inline constexpr uint64_t MAX_STORED_ID = (uint64_t{1} << 53) - 1;

struct DockNode {
    struct Split {
        std::optional<NodeId> id;
        Axis axis = Axis::Horizontal;
        std::vector<DockNode> children;
        std::vector<std::optional<Points>> sizes;
        bool operator==(const Split&) const;
    };
    struct Tabs {
        std::optional<NodeId> id;
        layout::PanelList panels;
        size_t active_index = 0;
        bool operator==(const Tabs&) const = default;
    };
    std::variant<Split, Tabs> value;

    std::optional<NodeId> id() const;
    // The document form of a pane node, with its id.
    static DockNode of(const PaneNode& node);
    // Visits this node, then its children in order.
    void walk(const std::function<void(const DockNode&)>& visit) const;
    bool operator==(const DockNode&) const = default;
};

struct DockRegion {
    DockNode layout;
    std::optional<Points> size;
    std::optional<bool> open;
    std::optional<bool> collapsible;
    bool operator==(const DockRegion&) const = default;
};

struct DockAreaLayout {
    // An empty center split and no docks.
    DockNode center{DockNode::Split{}};
    std::optional<DockRegion> left;
    std::optional<DockRegion> right;
    std::optional<DockRegion> bottom;

    struct Trees {
        PaneTree center;
        std::vector<std::tuple<DockPlacement, PaneTree, Dock>> docks;
    };
    // The normalized trees of the document, ids reserved, repeated panels dropped.
    Trees to_trees() const;
    // The layout with one placement's slot replaced; for the center only the region's layout counts.
    DockAreaLayout with_dock(DockPlacement placement, DockRegion region) const;

    bool operator==(const DockAreaLayout&) const = default;
};

// Decodes a layout from JSON text within the limits above, with the decoder's messages.
Decoded<DockAreaLayout> layout_from_json_text(std::string_view text);
// The layout's JSON document, keys in the order the encoder writes them.
kiv_core::element::Json layout_to_json(const DockAreaLayout& layout);

}  // namespace kiv_base::dock::value

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::dock::value::DockAreaLayout> {
    static Decoded<kiv_base::dock::value::DockAreaLayout> from_js(JsIn v);
    static Result<JsOwned> to_js(const kiv_base::dock::value::DockAreaLayout& v, const JsHost& host);
};
template <>
struct JsValue<kiv_base::dock::value::DockRegion> {
    static Decoded<kiv_base::dock::value::DockRegion> from_js(JsIn v);
    static Result<JsOwned> to_js(const kiv_base::dock::value::DockRegion& v, const JsHost& host);
};
template <>
struct JsValue<kiv_base::dock::value::DockNode> {
    static Decoded<kiv_base::dock::value::DockNode> from_js(JsIn v);
    static Result<JsOwned> to_js(const kiv_base::dock::value::DockNode& v, const JsHost& host);
};

}  // namespace kiv_core::element::value
