#pragma once
// How busy the GPU is for this process, for the performance overlay: the GPU time the process's clients
// of each accelerator accumulated, and its growth between two samples as a share of wall-clock time.
// The accelerators come from a registry the platform provides; this machine's has none, so `create`
// answers none here and the overlay shows no GPU figure.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_platform_macos::shader {

// One user client of an accelerator as the registry lists it.
struct GpuClient {
    std::optional<std::string> creator;  // "pid N, name"
    // The accumulated GPU times (nanoseconds) of the client's app usage entries; none without the list.
    std::optional<std::vector<int64_t>> accumulated;
};

// The registry: the user clients of every accelerator, or none when the machine has no accelerator.
class GpuRegistry {
public:
    virtual ~GpuRegistry() = default;
    virtual std::optional<std::vector<std::vector<GpuClient>>> accelerators() = 0;
};

// The registry of this machine: no accelerator to ask.
std::shared_ptr<GpuRegistry> system_gpu_registry();

class GpuProbe {
public:
    using Clock = std::function<uint64_t()>;  // monotonic nanoseconds

    // None when the registry has no accelerator.
    static std::optional<GpuProbe> create(std::shared_ptr<GpuRegistry> registry, uint32_t pid, Clock clock);

    // The GPU usage in percent since the previous successful sample; none for the first sample and when
    // no client of this process is found (the previous sample is then kept).
    std::optional<float> sample();
    const std::string& needle() const { return m_needle; }

private:
    std::shared_ptr<GpuRegistry> m_registry;
    Clock m_clock;
    std::string m_needle;
    uint64_t m_total = 0;
    std::optional<uint64_t> m_at;
};

}  // namespace kiv_platform_macos::shader
