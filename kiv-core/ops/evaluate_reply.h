#pragma once
// Where the answer of a script's web view evaluation goes: the number of the script's call, which
// the engine settles with the page's value or the failure.

#include <cstdint>

namespace kiv_core::ops {

class EvaluateReply {
public:
    explicit EvaluateReply(uint32_t call) : m_call(call) {}
    uint32_t call() const { return m_call; }

private:
    uint32_t m_call;
};

}  // namespace kiv_core::ops
