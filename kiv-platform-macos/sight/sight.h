#pragma once
// Whether a node view can be seen right now, given the hidden flags of its ancestors, the parts
// their clipping leaves visible, their scroll offsets and their transforms. Used to postpone drawing
// and placing views nobody can see. Two variants: by current frames (where the views are now) and by
// planned frames (where views whose placement waits will be placed).

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kiv_platform_macos::view {
class KivView;
}

namespace kiv_platform_macos::sight {

// The counters are constant-initialised, which lets every file that reads them reach them directly:
// without `constinit` each read from another file first calls the thread's initialiser of this one,
// and they are read for every view a batch moves.
// Raised whenever what some view can see may have changed; the surface looks again when it moved.
extern thread_local constinit uint64_t MOVES;
// The round of the mounter's looks at its waiting views: a changed view marks the waiting views below
// it due once a round. Each look starts the next.
extern thread_local constinit uint32_t ROUND;
// How many views are marked due and not yet looked at: none, and a look has only new waiting views to
// see.
extern thread_local constinit size_t DUE;

// The visible part of a view in its own coordinates.
struct Sight {
    enum class Kind : uint8_t { Nothing, Everything, Rect };
    Kind kind = Kind::Nothing;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    static Sight nothing() { return {}; }
    static Sight everything() { return {Kind::Everything}; }
    static Sight rect(float x0, float y0, float x1, float y1) { return {Kind::Rect, x0, y0, x1, y1}; }
    bool operator==(const Sight&) const = default;
};

struct Frame {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The sight a view gives its children: `parent` is what it can itself see (in its parent's
// coordinates), `frame` its box there; `transform` (row-vector 4×4) and `origin` its scroll origin.
Sight inner(const Sight& parent, const Frame& frame, bool clips, const std::optional<std::array<double, 16>>& transform,
            std::array<float, 2> origin);

// The per-pass memo: each ancestor's sight is resolved once per pass. The memo is an open-addressed
// table whose slots outlive a pass: a pass over tens of thousands of waiting views allocates
// nothing, and `clear` only starts a new generation.
class Sights {
public:
    // `every_ancestor` keeps the sight of every ancestor walked, not only of those with other
    // waiting views below: for a run of looks at views that need not be waiting.
    explicit Sights(bool every_ancestor = false) : m_every_ancestor(every_ancestor) {}
    void clear();
    bool shows(view::KivView& view, bool planned);

private:
    struct Slot {
        const view::KivView* key = nullptr;
        uint32_t generation = 0;
        Sight sight;
    };
    const Sight* memo_find(const view::KivView* key) const;
    void memo_put(const view::KivView* key, const Sight& sight);
    size_t memo_home(const view::KivView* key) const;

    bool kept(const view::KivView& ancestor) const;

    std::vector<Slot> m_slots;
    size_t m_used = 0;
    uint32_t m_generation = 1;
    std::vector<view::KivView*> m_chain;
    bool m_every_ancestor = false;
};

// Whether the view is visible by current frames.
bool shown(view::KivView& view);

// While one is open on the thread, `shown` keeps what it found of each ancestor from one call to the
// next: a run of looks at many views under the same ancestors (the canvases an animation frame
// redraws, each asking whether it is in sight) works each ancestor out once. Only for a run in
// which no view moves, hides, scrolls or changes its transform: a change that raises `MOVES`
// starts over by itself, but a transform set on a view with no waiting view below it does not
// raise it. Runs nest: the outermost ends it.
class Looks {
public:
    Looks();
    ~Looks();
    Looks(const Looks&) = delete;
    Looks& operator=(const Looks&) = delete;

private:
    friend bool shown(view::KivView& view);
    // Starts the run's memo over.
    static void forget();
};

// What the tracker reads of a view.
Frame frame_of(view::KivView& view, bool planned);
std::array<float, 2> scroll_origin(const view::KivView& view);

}  // namespace kiv_platform_macos::sight
