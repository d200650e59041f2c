#pragma once
// Handles on animated values: a value a component sets and animates, and composed animations over
// such values. The handles only queue operations for the engine's animation graph on the executor;
// an answer a caller may await is always filled, also when the operation cannot be sent (the
// handle's owner or the executor is gone), so that no task waits forever.

#include "kiv-core/element/animated/node.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/task/executor.h"

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_core::element::animated {

// The operations this module queues, as executor actions. Drivers and composites are the
// animation graph's own descriptions and travel unopened.
namespace op {
struct CreateValue { uint32_t id; float initial; };
struct SetValue { uint32_t id; float value; };
struct StopValue { uint32_t id; };
struct StartValue { std::any driver; uint32_t value; uint32_t run; std::shared_ptr<task::Output<bool>> done; };
struct StartAnimation { std::any composite; uint32_t animation; uint32_t run; std::shared_ptr<task::Output<bool>> done; };
struct StopRun { uint32_t run; };
struct ReleaseAnimation { uint32_t animation; };
struct RemoveNode { uint32_t id; };
struct ReadValue { uint32_t id; std::shared_ptr<task::Output<float>> cell; };
}  // namespace op

// The next graph id of an executor: 2·n + 1, so ids are odd, unique per executor and never 0.
uint32_t next_id(task::Executor& executor);

class AnimatedValue {
public:
    AnimatedValue() = default;
    // Queues the value's creation on `executor`; the node lives as long as the current owner.
    static AnimatedValue make(const std::shared_ptr<task::Executor>& executor, float initial);

    uint32_t id() const { return m_id; }
    // The node behind the handle while its owner lives.
    std::optional<LiveNode> live() const;

    void set(float value) const;
    void stop() const;
    // Starts `driver`; the answer is false at once when the start cannot be sent.
    task::Answer<bool> start(std::any driver) const;
    // The current number; NaN at once when the read cannot be sent.
    task::Answer<float> value() const;

private:
    reactive::Kept<LiveNode> m_node;
    uint32_t m_id = 0;
};

// A composed animation over some animated values.
class Animation {
public:
    Animation(std::any composite, std::vector<LiveNode> nodes);
    ~Animation();
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    // Stops the run in progress and starts a new one. Without nodes the answer is true at once;
    // when the executor is gone it is false at once.
    task::Answer<bool> start();
    void stop();
    uint32_t animation_id() const { return m_animation; }
    uint32_t current_run() const { return m_current; }

private:
    std::any m_composite;
    std::vector<LiveNode> m_nodes;
    std::weak_ptr<task::Executor> m_executor;
    uint32_t m_animation = 0;
    uint32_t m_current = 0;
};

}  // namespace kiv_core::element::animated
