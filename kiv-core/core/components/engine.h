#pragma once
// Helpers the component operations of the core share; internal to this directory.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kiv_core::core::components {

// The log target of the component machinery's own failures.
inline constexpr std::string_view TARGET = "kiv_core::core::components";

// Applies an op the engine made itself; a refusal is logged and the engine goes on.
void emit(Core& core, ops::Op op);
// The ops every new row makes go to the core without the round through the op variant.
void emit(Core& core, ops::op::Create op);
void emit(Core& core, ops::op::CreateText op);
void emit(Core& core, ops::op::Insert op);

// The node ids a record places under its parent, appended in order.
void placed_ids(const Core& core, const Expanded& record, const Instance& instance, std::vector<uint32_t>& out);
// The first node placed by the records from `from` on, to stand before; none appends.
std::optional<uint32_t> anchor_after(const Core& core, const std::vector<Expanded>& records, size_t from,
                                     const Instance& instance);
// Brings the parent's children into the desired order with the fewest inserts, from the end.
void repair_order(Core& core, uint32_t parent, const std::vector<uint32_t>& desired);
// Before records under one parent are released: takes the nodes they release out of the parent
// at once (`unlink_for_release`), so that a long list goes in one pass instead of one per
// release. `keep` marks records that stay (none: all go).
void unlink_released(Core& core, uint32_t parent, const std::vector<Expanded>& records,
                     const std::vector<uint8_t>* keep = nullptr);
// Takes children about to be released out of one parent in one pass over its child lists, as
// their releases would one by one (no mount item: each release deletes the native view).
// Children that do more on leaving than unlinking stay for their own release to take out.
void unlink_for_release(Core& core, uint32_t parent_id, const std::vector<uint32_t>& ids);
// Node reconciliation into `out` (a fresh record): the old record (null: none) is read and taken
// apart where it lies, so that a row costs no move of whole records (`Core::reconcile_node`).
void reconcile_node_into(Core& core, Expanded* old, ElNode&& el, Identity identity, uint32_t owner,
                         Instance& instance, Expanded& out);

}  // namespace kiv_core::core::components

namespace kiv_core::core::components {

// The inline style op of an element's attributes: its patch's declarations, then its live ones,
// then the declarations of `base` (the style a component's host keeps under its root's).
ops::op::SetStyle inline_style(uint32_t id, const element::builder::Attrs& attrs,
                               const ::kiv_core::style::StylePatch* base = nullptr);
// Whether two attribute sets carry the same inline style: patch and live declarations.
bool same_inline_style(const element::builder::Attrs& a, const element::builder::Attrs& b);
// `Core::apply_attrs_over` with base declarations that a changed inline style carries after its own.
void apply_attrs_with(Core& core, uint32_t id, const element::builder::Attrs& fresh, const element::builder::Attrs& old,
                      const ::kiv_core::style::StylePatch* base);
// Shows a node the classes of its element (`lowered`) with the further ones over them (`extra`):
// the one list the class machinery restyles it from, kept for a later token change.
void show_classes(Core& core, uint32_t id, const ClassListRef& lowered, const ClassListRef& extra);
// Whether an app class string is absent or only white space.
bool blank_class(const std::optional<SharedString>& text);
// Makes a View node's layout pass through to what it holds (a component host, a slot wrapper):
// with no style of its own and one child, the layout sees the child in its place.
void lay_out_through(Core& core, uint32_t id);
// Registers, moves or forgets the node's render place as its element's changed, queueing the
// render slots whose shown place must be decided again.
void apply_render_place(Core& core, uint32_t id, const element::renderer::RenderAt& fresh,
                        const element::renderer::RenderAt& old);
// Whether the current mount batch still holds the node's create item.
bool create_queued(const Core& core, uint32_t id);
// Whether the node is connected to the root through its parent links.
bool connected(const Core& core, uint32_t id);
// Routes a failure of a reactive computation to the nearest error boundary, else to the instance
// that owns it, else the log.
void route_failure(Core& core, const element::reactive::Owner& owner, const std::string& message);
// Applies one patch that a binding queued.
void apply_patch(Core& core, views::Patch patch);
// Applies the patches in order, each moved from.
void apply_patches(Core& core, std::span<views::Patch> patches);
// Starts the effect of an element's list-configuration binders for its node and writes the
// configuration it gives into the element's list payload; nothing without such binders.
void bind_list_parts(Core& core, const views::Bound& bound, ElNode& element, uint32_t node);
// Stores what a binding applied to a node last, replacing an earlier record (and with it the
// binding whose patches apply); gives the record kept.
views::BoundNode& keep_bound(Instance& instance, uint32_t node, uint64_t binding,
                             const element::builder::SharedAttrs& attrs, const Core::ClassListPair& lists,
                             uint32_t text);
// Brings the text node under `parent` that shows an element's text in line with `text`: made (and
// appended) when there was none (`old` 0), changed when it shows another, released when the element
// shows none. Gives the text node's id, 0 for none.
uint32_t show_text(Core& core, uint32_t parent, uint32_t owner, std::optional<SharedString> text,
                   uint32_t old);
// Whether the text node `id` shows `text` now; a node that is gone shows it as far as anyone asks.
bool shows_text(const Core& core, uint32_t id, const SharedString& text);
// The old style of a node whose record keeps the class list its style lowered to rather than the
// style: it equals no element's style, so the new style is lowered and the lists compared.
const element::style::StyleRefinement& lowered_before();
// Matches a region's new elements (only those that apply), each under the owner it was rendered
// under, against old records under `parent`; the elements are taken apart where they stand. The
// resulting records and the index of the children placement among them. The first `front` and last
// `back` old records stay as they are, around the elements' records.
std::pair<std::vector<Expanded>, std::optional<size_t>> match_rows(
    Core& core, uint32_t parent, std::vector<Expanded> olds, std::vector<element::flow::RegionElement>& news,
    uint32_t owner, Instance& instance, size_t front = 0, size_t back = 0);
// What follows position `from` of the rows, as an anchor: a region, or the first node placed.
// Given the host's id, a children placement whose children are not there yet is kept as an anchor
// on them, resolved when nodes are placed.
Anchor anchor_after_rows(const Core& core, const std::vector<Expanded>& rows, size_t from, const Instance& instance,
                         Anchor fallback, std::optional<uint32_t> host = std::nullopt);
// Applies a region's new elements: reconciles its rows and places their nodes before its anchor.
// With a splice, the region's first `front` and last `back` records stay, and the elements take
// the place of those between.
void reconcile_region(Core& core, uint32_t region, std::vector<element::flow::RegionElement> elements,
                      element::flow::RegionSplice splice = {});
// Places the nodes contiguously under the parent, ending before `anchor`; nodes in place stay.
void place_before(Core& core, uint32_t parent, const std::vector<uint32_t>& nodes, std::optional<uint32_t> anchor);
// Fills: the named contents among a caller's records, their nodes, and their placement.
std::vector<std::pair<std::string, std::vector<FillPart>>> fill_nested(const std::vector<Expanded>& records);
std::vector<uint32_t> fill_nodes_with(const Core& core, const Fill& fill, const Instance* owner);
std::vector<uint32_t> fill_nodes_of(const Core& core, const Instance& instance, std::string_view name);
void place_fill_with(Core& core, uint32_t id, std::string_view name, Instance* instance, int depth = 0);
// Takes the fills placed at slot-content markers inside a removed record out of the tree.
void unplace_filled(Core& core, const Expanded& record, Instance& instance, int depth = 0);
// Replaces a component's fills with the ones its caller's records give; places them again and
// renders the component when they changed.
void take_fills(Core& core, uint32_t hosted_id, Instance& hosted,
                std::vector<std::pair<std::string, std::vector<FillPart>>> fills, uint32_t owner);
// Records where the view of instance `id` placed its children (children placement state and its
// signal); a component whose view hands out its children late is noted for a report to the script.
void children_placed(Components& c, uint32_t id, Instance& instance);
// Shows a component the children it now receives where its view placed them; `before` is what it
// received until now.
void place_hosted_children(Core& core, uint32_t hosted_id, Instance& hosted, const std::vector<uint32_t>& before);
// Gives a component the nodes (contiguous, before `anchor` among its children, else at the end),
// and takes one node back out of it.
// The environment the core last took from the platform (a default one before the first report).
platform::Environment& environment_of(Core& core);
// Tells a view that wraps each of its children which children it has now.
void children_changed(Instance& instance);
// Marks the component instances in the node's subtree (not those inside another instance) as
// joined: content a script put into a component renders only once it is connected to the root.
void join_content(Core& core, uint32_t node);
void join_component(Core& core, uint32_t component, const std::vector<uint32_t>& nodes,
                    std::optional<uint32_t> anchor);
void leave_component(Core& core, uint32_t component, uint32_t node);
// The instance on `id` goes while its node may stay: the node shows its own values again, and the
// slot whose target it was shows on the slot node (`Core::target_released`).
void instance_target_released(Core& core, uint32_t id);
// The owner's fills that the fills given to `component` pass on by name now point at that
// component's fills; earlier passes into it are forgotten.
void pass_fills(const Core& core, Instance& instance, uint32_t component,
                const std::vector<std::pair<std::string, std::vector<FillPart>>>& given, uint32_t owner);

}  // namespace kiv_core::core::components
