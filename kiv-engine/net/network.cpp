#include "kiv-engine/net/network.h"

namespace kiv_engine {

FetchTask::~FetchTask() = default;
Network::~Network() = default;

void FetchTask::pace() {}
void FetchTask::taken(uint64_t) {}

void FailedTask::send(std::vector<uint8_t>) {}
void FailedTask::finish() {}
void FailedTask::pause(bool) {}
void FailedTask::cancel() {}

}  // namespace kiv_engine
