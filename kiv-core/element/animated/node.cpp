#include "kiv-core/element/animated/animated.h"

#include "kiv-core/element/animated/node.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace kiv_core::element::animated {

namespace {

// Counters per executor, forgotten when their executor is.
struct Counters {
    std::mutex lock;
    std::unordered_map<const task::Executor*, std::pair<std::weak_ptr<task::Executor>, uint32_t>> by_executor;
};

Counters& counters() {
    static Counters c;
    return c;
}

// The executor a node's operations go to, when it still runs.
std::shared_ptr<task::Executor> reach(const std::optional<LiveNode>& node) {
    if (!node || !*node) return nullptr;
    return (*node)->executor().lock();
}

}  // namespace

uint32_t next_id(task::Executor& executor) {
    Counters& c = counters();
    std::lock_guard guard(c.lock);
    for (auto it = c.by_executor.begin(); it != c.by_executor.end();)
        it = it->second.first.expired() ? c.by_executor.erase(it) : std::next(it);
    auto& entry = c.by_executor[&executor];
    if (entry.first.expired()) entry = {executor.weak_from_this(), 0};
    const uint32_t n = entry.second++;
    return 2 * n + 1;
}

Node::~Node() {
    if (auto executor = m_executor.lock()) executor->act(task::Action::of(op::RemoveNode{m_id}));
}

AnimatedValue AnimatedValue::make(const std::shared_ptr<task::Executor>& executor, float initial) {
    AnimatedValue v;
    v.m_id = next_id(*executor);
    executor->act(task::Action::of(op::CreateValue{v.m_id, initial}));
    v.m_node = reactive::Kept<LiveNode>::make(std::make_shared<Node>(v.m_id, executor));
    return v;
}

std::optional<LiveNode> AnimatedValue::live() const {
    auto got = m_node.get();
    if (!got) return std::nullopt;
    return **got;
}

void AnimatedValue::set(float value) const {
    if (auto executor = reach(live())) executor->act(task::Action::of(op::SetValue{m_id, value}));
}

void AnimatedValue::stop() const {
    if (auto executor = reach(live())) executor->act(task::Action::of(op::StopValue{m_id}));
}

task::Answer<bool> AnimatedValue::start(std::any driver) const {
    task::Answer<bool> done;
    auto executor = reach(live());
    if (!executor) {
        done.deliver(false);
        return done;
    }
    const uint32_t run = next_id(*executor);
    executor->act(task::Action::of(op::StartValue{std::move(driver), m_id, run, done.cell()}));
    return done;
}

task::Answer<float> AnimatedValue::value() const {
    task::Answer<float> answer;
    auto executor = reach(live());
    if (!executor) {
        answer.deliver(std::numeric_limits<float>::quiet_NaN());
        return answer;
    }
    executor->act(task::Action::of(op::ReadValue{m_id, answer.cell()}));
    return answer;
}

Animation::Animation(std::any composite, std::vector<LiveNode> nodes)
    : m_composite(std::move(composite)), m_nodes(std::move(nodes)) {
    if (!m_nodes.empty() && m_nodes.front()) m_executor = m_nodes.front()->executor();
}

Animation::~Animation() {
    if (m_animation == 0) return;
    if (auto executor = m_executor.lock()) executor->act(task::Action::of(op::ReleaseAnimation{m_animation}));
}

task::Answer<bool> Animation::start() {
    task::Answer<bool> done;
    if (m_nodes.empty()) {
        done.deliver(true);
        return done;
    }
    auto executor = m_executor.lock();
    if (!executor) {
        done.deliver(false);
        return done;
    }
    stop();
    if (m_animation == 0) m_animation = next_id(*executor);
    m_current = next_id(*executor);
    executor->act(task::Action::of(op::StartAnimation{m_composite, m_animation, m_current, done.cell()}));
    return done;
}

void Animation::stop() {
    if (m_current == 0) return;
    const uint32_t run = std::exchange(m_current, 0);
    if (auto executor = m_executor.lock()) executor->act(task::Action::of(op::StopRun{run}));
}

}  // namespace kiv_core::element::animated
