#pragma once
// A plot's enter animation: the key naming one showing of a plot, the per-plot progress that the
// marks stagger row by row, and the memory that tells a plot (inside a `PlotAppearScope`) whether
// its key has already appeared, so a re-created plot with the same key does not play again.

#include "kiv-core/animation/ops.h"
#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/shared_string.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace kiv_base::plot::appear {

using kiv_core::element::SharedString;

// The key of one showing of a plot: a number or a text.
struct AppearKey {
    std::variant<double, SharedString> key;
    // Numbers as floats (0 equals −0, NaN equals nothing), texts by bytes, never across kinds.
    bool operator==(const AppearKey& o) const;
};

// The hashable form of a key: a number by its bit pattern (−0 stored as +0), a text by its bytes.
struct Seen {
    std::variant<uint64_t, SharedString> key;

    static Seen of(const AppearKey& key);
    bool operator==(const Seen&) const = default;
};

struct SeenHash {
    size_t operator()(const Seen& s) const;
};

// What a `PlotAppearScope` shares with the plots inside it; copies share the record.
struct AppearScope {
    std::shared_ptr<std::unordered_set<Seen, SeenHash>> seen;
    std::shared_ptr<std::unordered_map<Seen, Seen, SeenHash>> replaced;
    kiv_core::element::reactive::Signal<uint64_t> epoch;

    // A fresh, empty scope at epoch 0 (under the current owner).
    static AppearScope make();
};

// One plot's memory of what it showed, against the scope enclosing it when it was made.
class AppearMemory {
public:
    // Looks up the nearest enclosing scope.
    AppearMemory();

    // Whether `key` has already appeared in the scope (false outside any scope); reads the scope's
    // epoch tracked and notes a hand-over from the key shown last.
    bool finished(const AppearKey& key) const;
    // Records that `key` has appeared, forgetting the key it replaced.
    void finish(const AppearKey& key) const;

private:
    std::optional<AppearScope> m_scope;
    kiv_core::element::reactive::Stored<std::optional<Seen>> m_last;
};

// The row window of a staggered enter: rows enter one after another over the plot's progress.
struct StaggerWindow {
    float start = 0.0f;
    float end = 1.0f;
    bool operator==(const StaggerWindow&) const = default;
};
// In 32-bit floats: fewer than two rows ignore the stagger; else it is clamped to [0, 0.95].
StaggerWindow stagger_window(uint32_t index, uint32_t count, float stagger);

// A plot's enter progress: linear in time from 0 to 1 while it appears, 1 otherwise.
struct Appear {
    kiv_core::element::reactive::Signal<kiv_core::animation::ops::Easing> easing;
    kiv_core::element::animated::AnimatedValue progress;

    // Made at progress 1 with linear easing, under the current owner.
    static Appear make();
    // The row's eased progress: its window cut out of the progress, eased, clamped to 0..1.
    // Reads the easing tracked.
    kiv_core::element::animated::AnimatedNode staggered(uint32_t index, uint32_t count, float stagger) const;

    bool operator==(const Appear&) const = default;
};

}  // namespace kiv_base::plot::appear
