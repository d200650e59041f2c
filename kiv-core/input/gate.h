#pragma once
// Input helpers of the platform's main thread: whether a view's listeners take presses, and the
// gate of a pan that starts only under its own conditions (a pan activation rule), armed at the
// press and asked at every movement until it activates or is refused.

#include "kiv-core/ops/values.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kiv_core::mount {
struct EventSet;
}

namespace kiv_core::input {

// Whether a listener mask holds any of the press events (press, long press, press down, press up:
// bits 0, 1, 13 and 14).
bool has_press(const mount::EventSet& listeners);

class Gate {
public:
    // Arms the gate for the pan of `node`; `keep` is how many pan candidates, outermost first, stay
    // when it activates.
    void arm(const ops::PanActivation& rule, uint32_t node, size_t keep) { m_pending = Pending{rule, node, keep}; }
    bool armed() const { return m_pending.has_value(); }
    // The candidates kept on activation; meaningful only while armed.
    size_t keep() const { return m_pending ? m_pending->keep : 0; }
    void disarm() { m_pending.reset(); }

    // Asks the rule about the movement `dx`, `dy` since the press. Undecided, the gate stays armed;
    // refused, it is disarmed; activated, it is disarmed, the candidates beyond those kept are
    // released and the guarded node's id is the answer.
    template <class Candidate>
    std::optional<uint32_t> step(std::vector<Candidate>& candidates, float dx, float dy) {
        std::optional<Pending> activated = decide(dx, dy);
        if (!activated) return std::nullopt;
        if (candidates.size() > activated->keep) candidates.resize(activated->keep);
        return activated->node;
    }

private:
    struct Pending {
        ops::PanActivation rule;
        uint32_t node = 0;
        size_t keep = 0;
    };
    // Takes the pending activation out; puts it back when undecided; answers it when activated.
    std::optional<Pending> decide(float dx, float dy);

    std::optional<Pending> m_pending;
};

}  // namespace kiv_core::input
