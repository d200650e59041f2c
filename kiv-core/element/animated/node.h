#pragma once
// The component side of one node of the engine's animation graph: its id, the executor its
// operations go to, and the nodes it is computed from, which it keeps alive. When the last handle
// goes, the node asks the graph to remove it.

#include <cstdint>
#include <memory>
#include <vector>

namespace kiv_core::element::task {
class Executor;
}

namespace kiv_core::element::animated {

class Node;
using LiveNode = std::shared_ptr<Node>;

class Node {
public:
    Node(uint32_t id, std::weak_ptr<task::Executor> executor, std::vector<LiveNode> inputs = {})
        : m_inputs(std::move(inputs)), m_executor(std::move(executor)), m_id(id) {
        for (const LiveNode& input : m_inputs)
            if (input && (input->m_in_run || input->m_reads_run)) m_reads_run = true;
    }
    // A node of a run that asks the graph to remove all its nodes at once: it sends nothing itself,
    // and goes to the executor the run holds (`run_executor`, which the run keeps for longer than
    // its nodes), so that the run's many nodes take no link of their own.
    struct InRun {};
    Node(uint32_t id, const std::weak_ptr<task::Executor>& run_executor, InRun)
        : m_run_executor(&run_executor), m_id(id), m_in_run(true) {}
    // The run's executor is held by address: a temporary would be gone before the node.
    Node(uint32_t id, std::weak_ptr<task::Executor>&& run_executor, InRun) = delete;
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    uint32_t id() const { return m_id; }
    const std::weak_ptr<task::Executor>& executor() const {
        return m_run_executor ? *m_run_executor : m_executor;
    }
    const std::vector<LiveNode>& inputs() const { return m_inputs; }
    // Whether the node is one of a run removed together (its inputs are the run's, not its own).
    bool in_run() const { return m_in_run; }
    // Whether the node is, or reads however deep, a node of such a run: known when it is made, as
    // its inputs never change.
    bool reads_run() const { return m_in_run || m_reads_run; }

private:
    std::vector<LiveNode> m_inputs;
    std::weak_ptr<task::Executor> m_executor;
    const std::weak_ptr<task::Executor>* m_run_executor = nullptr;
    uint32_t m_id;
    bool m_in_run = false;
    bool m_reads_run = false;
};

}  // namespace kiv_core::element::animated
