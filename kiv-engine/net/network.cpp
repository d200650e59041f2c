#include "kiv-engine/net/network.h"

#include <utility>

namespace kiv_engine {

FetchTask::~FetchTask() = default;
Network::~Network() = default;

void FetchTask::taken(uint64_t) {}

std::unique_ptr<FetchTask> Network::fetch_paced(kiv_core::platform::HttpRequest request,
                                                FetchCallback on_event) {
    return fetch(std::move(request), std::move(on_event));
}

void FailedTask::send(std::vector<uint8_t>) {}
void FailedTask::finish() {}
void FailedTask::pause(bool) {}
void FailedTask::cancel() {}

}  // namespace kiv_engine
