#include "kiv-platform-macos/shader/gpu_probe.h"

#include <fmt/format.h>

namespace kiv_platform_macos::shader {

namespace {

class NoAccelerators final : public GpuRegistry {
public:
    std::optional<std::vector<std::vector<GpuClient>>> accelerators() override { return std::nullopt; }
};

}  // namespace

std::shared_ptr<GpuRegistry> system_gpu_registry() { return std::make_shared<NoAccelerators>(); }

std::optional<GpuProbe> GpuProbe::create(std::shared_ptr<GpuRegistry> registry, uint32_t pid, Clock clock) {
    if (!registry) return std::nullopt;
    auto list = registry->accelerators();
    if (!list || list->empty()) return std::nullopt;
    GpuProbe probe;
    probe.m_registry = std::move(registry);
    probe.m_clock = std::move(clock);
    // The comma keeps process 12 from matching the clients of process 123.
    probe.m_needle = fmt::format("pid {},", pid);
    return probe;
}

std::optional<float> GpuProbe::sample() {
    uint64_t sum = 0;
    bool found = false;
    if (auto list = m_registry->accelerators()) {
        for (const auto& clients : *list) {
            for (const GpuClient& client : clients) {
                if (!client.creator || client.creator->compare(0, m_needle.size(), m_needle) != 0) continue;
                if (!client.accumulated) continue;
                for (int64_t t : *client.accumulated) sum += t > 0 ? uint64_t(t) : 0;
                found = true;
            }
        }
    }
    if (!found) return std::nullopt;
    const uint64_t now = m_clock();
    const uint64_t previous_total = m_total;
    const std::optional<uint64_t> previous_at = m_at;
    m_total = sum;
    m_at = now;
    if (!previous_at || now <= *previous_at) return std::nullopt;
    const uint64_t grown = sum > previous_total ? sum - previous_total : 0;
    return float(double(grown) / double(now - *previous_at) * 100.0);
}

}  // namespace kiv_platform_macos::shader
