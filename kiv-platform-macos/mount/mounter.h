#pragma once
// Turns the engine's mount items into changes of the native view tree: keeps the table from node id
// to node view, creates and deletes node views, inserts and removes them, and hands each kind of
// item to the module that owns that feature. Drawing and placing of views nobody can see waits until
// they are shown. Main thread only; one per surface.

#include "kiv-core/id_table/id_table.h"
#include "kiv-core/mount/item.h"
#include "kiv-platform-macos/canvas/state.h"
#include "kiv-platform-macos/sight/sight.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kiv_platform_macos::mount {

using view::KivView;
using view::SurfaceLink;

// What to draw again: nothing, a rectangle of the view, or the whole view; with the area the
// canvas paints when it was found ahead (used when the view is drawn at once).
struct DrawRequest {
    enum class Kind : uint8_t { Nothing, Rect, Whole };
    Kind kind = Kind::Whole;
    float x = 0, y = 0, width = 0, height = 0;
    view::DrawnArea found;
    static DrawRequest whole() { return {}; }
};

class Mounter {
public:
    explicit Mounter(std::shared_ptr<KivView> root);
    ~Mounter();
    Mounter(const Mounter&) = delete;
    Mounter& operator=(const Mounter&) = delete;

    // The node view of the id, or null (logged at debug level).
    std::shared_ptr<KivView> get(uint32_t id) const;
    const std::shared_ptr<KivView>& root() const { return m_root; }
    const std::unordered_map<uint32_t, std::shared_ptr<KivView>>& views() const { return m_views; }
    // The node view of the id, or null, without logging: one look in the flat index.
    KivView* find(uint32_t id) const;
    // Whether a mounted view's accessibility state says its content is busy.
    bool content_busy() const { return !m_busy.empty(); }

    // Applies a whole batch: notes the deleted ids, applies every item in order, ends the batch.
    void apply_batch(SurfaceLink* surface, const kiv_core::mount::MountBatch& batch);
    // The same for a batch the mounter may use up: a long batch lets go of the items it applied as it
    // goes, so that it does not stay whole beside every view it made.
    void apply_batch(SurfaceLink* surface, kiv_core::mount::MountBatch&& batch);
    // A batch at least this long lets go of its applied half each time half of it is applied.
    static constexpr size_t RELEASED_BATCH_ITEMS = 8'192;
    // Applies one item; an item whose node has no view is skipped.
    void apply(SurfaceLink* surface, const kiv_core::mount::MountItem& item);
    void note_deleted(uint32_t id) { m_deleted.insert(id); }
    void end_batch(SurfaceLink* surface);

    // Takes a node view out of the visible tree.
    void detach(SurfaceLink* surface, KivView& view);
    // Forgets the whole tree when the surface stops.
    void clear();

    // Deferred drawing and placement.
    void draw_when_shown(KivView& view, DrawRequest request);
    // While holding, a canvas given a new drawing is drawn again whole only at `draw_held`, once the
    // surface has written its animated values: what it paints is found with the slots the new
    // drawing reads rather than the last drawing's.
    void hold_drawing_redraws(bool on) { m_hold_drawing_redraws = on; }
    void draw_held();
    // Appends views the surface postponed while the mounter was busy.
    void remember(KivView& view);
    bool revisit();
    void place_shown();
    void set_live_resize(bool on);
    bool live_resize() const { return m_live_resize; }
    const std::vector<std::shared_ptr<KivView>>& pending_draws() const { return m_pending_draws; }
    const std::vector<std::shared_ptr<KivView>>& deferred_placements() const { return m_deferred_placements; }
    const std::optional<kiv_core::ops::LayoutAnimation>& layout_animation() const { return m_layout_animation; }

    // Loads the pictures canvases draw; while unset they come through the surface's image fetching.
    canvas::ImageLoad canvas_images;

private:
    void begin_batch(const kiv_core::mount::MountBatch& batch);
    void finish_batch(SurfaceLink* surface);
    void apply_command(SurfaceLink* surface, const kiv_core::mount::item::Command& item);
    // `view` is the item's view (null when it has none).
    void apply_frame(SurfaceLink* surface, const kiv_core::mount::item::Frame& item, KivView* view);
    void take_placed(const std::shared_ptr<KivView>& view);
    bool current(const std::shared_ptr<KivView>& view) const;
    // Puts `view` under `id` in the table and the index.
    void keep(uint32_t id, std::shared_ptr<KivView> view);
    // The props record a view keeps: none for the defaults, the last one kept when equal to it.
    std::shared_ptr<const kiv_core::mount::ViewProps> shared_props(
        const std::shared_ptr<const kiv_core::mount::ViewProps>& props);

    std::optional<kiv_core::ops::LayoutAnimation> m_layout_animation;
    std::unordered_map<uint32_t, std::shared_ptr<KivView>> m_views;
    // The same views by id in pages, for the look-ups every item makes (a resize sends a frame for
    // most views): two indexings, no hashing, and no visit to the table's own entry.
    kiv_core::id_table::IdTable<KivView*> m_index;
    std::shared_ptr<KivView> m_root;
    std::unordered_set<uint32_t> m_deleted;
    // The views whose props say busy, kept as props come so that asking costs nothing in a large tree.
    std::unordered_set<uint32_t> m_busy;
    std::vector<std::shared_ptr<KivView>> m_pending_draws;
    // The canvases whose whole redraw waits for `draw_held`, each once.
    std::vector<std::shared_ptr<KivView>> m_held_draws;
    bool m_hold_drawing_redraws = false;
    // How many of the pending draws, from the first, the last look found hidden; those after came since.
    size_t m_looked = 0;
    std::vector<std::shared_ptr<KivView>> m_deferred_placements;
    sight::Sights m_view_sights;
    sight::Sights m_planned_sights;
    bool m_pending_busy = false;
    bool m_placements_busy = false;
    bool m_view_sights_busy = false;
    bool m_planned_sights_busy = false;
    bool m_live_resize = false;
    std::shared_ptr<const kiv_core::mount::ViewProps> m_last_props;
};

}  // namespace kiv_platform_macos::mount
