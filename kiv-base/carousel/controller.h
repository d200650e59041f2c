#pragma once
// The controller of one carousel: which slide is current (the carousel's `index` prop while it holds
// a value, else its own), the snap offsets of the slides, moving the content's scroll node to the
// current slide, settling a user's scroll onto a slide, the steps of keys and controls, and, for a
// looping carousel, the runway of slide copies before and after the slides. The carousel makes one
// and hands it to its parts through `CarouselContext`; copies share the state. Engine thread only.

#include "kiv-base/carousel/track.h"

#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_core::element::host {
class Scroll;
}

namespace kiv_base::carousel {

using kiv_core::element::animated::AnimatedNode;
using kiv_core::element::animated::AnimatedValue;
using kiv_core::element::element_ref::ElementRef;
using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Memo;
using kiv_core::element::reactive::Signal;
using kiv_core::geometry::Axis;
using Bounds = kiv_core::geometry::Bounds<kiv_core::geometry::Points>;

// A carousel move, numbered as the key bindings carry it.
enum class Step : uint8_t { Previous = 0, Next = 1, First = 2, Last = 3 };

// The direction of the last step that wrapped around the ends, if the last step did.
enum class Wrap : uint8_t { None, Previous, Next };

// The start of a slide's wrap shift and of the lap value: neutral values under which no slide moves
// for any scroll offset from -1,000,000 up to 9,000,000.
inline constexpr float NEUTRAL_SHIFT = 1'000'000.0f;
inline constexpr float NEUTRAL_LAP = 10'000'000.0f;

// How long a scroll that crossed into a neighbouring copy waits for its end before the content
// jumps back to the home copy by itself.
inline constexpr uint64_t RECENTER_MS = 600;

// One registered slide, as the parts may read it.
struct SlideInfo {
    uint64_t id = 0;
    ElementRef element;
    std::optional<Span> bounds;
};

class Ctl {
public:
    struct Inner;

    // Builds the controller under the calling owner (the carousel's view): reads nothing tracked,
    // starts the order watch of the slides, the effect that drops an override when the controlled
    // index changes, the flush of measurements and, when `looping`, the effect that follows the
    // track with the slides' wrap shifts.
    static Ctl make(Prop<std::optional<uint32_t>> index, uint32_t default_index, Axis axis, bool looping,
                    uint32_t instance);

    // --- moving ---
    // Makes `index` current: the carousel's own index when uncontrolled; "change" in both modes.
    void go(uint32_t index) const;
    // One step back or forward from the current slide, noting whether it wrapped.
    void go_step(bool forward) const;
    void key(Step step) const;
    // The neighbouring snap index, or none at an end that does not wrap. Tracked.
    std::optional<uint32_t> step(uint32_t from, bool forward) const;
    // The last reachable snap index; none without slides.
    std::optional<uint32_t> last() const;

    // --- scrolling ---
    // Sends the scroller to `offset` along the axis, unless it is there already.
    void scroll_to(bool animated, float offset) const;
    void scroll_to_slide(const Track& track, bool had_shown, uint32_t shown, bool same_lap, uint32_t index) const;
    // The content's scroll report: its content and viewport lengths along the axis.
    void measured(const kiv_core::element::scroll::ScrollEvent& metrics) const;
    // The user began dragging the content.
    void drag_began() const;
    // The content's scrolling came to rest at `offset` along the axis.
    void settle(float offset) const;
    // Starts the effect that keeps the scroller on the current slide.
    void follow_index() const;
    // Wires the content's scroll element to the controller: scroll reports, the follow effect, the
    // bound scroll offset of a looping carousel, the scroller reference, the snap offsets, and the
    // drag and rest listeners.
    kiv_core::element::host::Scroll content(kiv_core::element::host::Scroll scroll) const;

    // --- slides ---
    struct Registration {
        uint64_t id = 0;
        // The slide's translation along the axis; only in a looping carousel.
        std::optional<AnimatedNode> translation;
    };
    // Adds a slide; it leaves again when the calling owner (the item's) is disposed.
    Registration register_slide(ElementRef element) const;
    void report_bounds(uint64_t id, const Bounds& bounds) const;
    void unregister(uint64_t id) const;
    std::vector<SlideInfo> slides() const;

    // --- focus and the host ---
    // While `focused` is set, a `disabled` turning true hands keyboard focus to the carousel.
    void keep_focus(Memo<bool> disabled, Signal<bool> focused) const;
    // Drops the override once the host has answered the pending call.
    void let_go_after_answer() const;

    // --- the looping runway ---
    // One spacer of the runway: hidden while looping is not active, else one runway long.
    kiv_core::element::builder::ElNode runway() const;
    // From a neighbouring copy to the same view in the home copy, without animation.
    void recenter() const;
    // `recenter`, later, unless a scroll request or a drag came first.
    void recenter_later() const;
    // Starts the effect that gives the slides their shifts and the lap value its length.
    void follow_track() const;

    // --- what the parts read ---
    Axis axis() const;
    bool looping() const;
    uint32_t instance() const;
    Memo<uint32_t> current() const;
    Memo<uint32_t> count() const;
    Memo<Track> track() const;
    Signal<bool> dragging() const;
    Signal<uint32_t> focus_count() const;
    ElementRef root() const;
    ElementRef scroller() const;
    const std::optional<AnimatedValue>& position_value() const;
    Wrap wrap() const;
    void set_wrap(Wrap wrap) const;

    bool operator==(const Ctl& o) const { return m_inner == o.m_inner; }

private:
    explicit Ctl(std::shared_ptr<Inner> inner) : m_inner(std::move(inner)) {}
    std::shared_ptr<Inner> m_inner;
};

// What a carousel hands every part inside it.
struct CarouselContext {
    Ctl ctl;
};

// One dot of a pagination.
struct PaginationEntry {
    uint64_t id = 0;
    ElementRef element;
    Prop<uint32_t> index;
};

// What a pagination hands its dots: the registry they join.
struct PaginationContext {
    std::shared_ptr<std::vector<PaginationEntry>> dots;
    std::shared_ptr<uint64_t> next_dot_id;
    Signal<uint64_t> dots_version;
};

}  // namespace kiv_base::carousel
