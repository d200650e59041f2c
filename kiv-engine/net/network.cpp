#include "kiv-engine/net/network.h"

namespace kiv_engine {

FetchTask::~FetchTask() = default;
Network::~Network() = default;

void FailedTask::send(std::vector<uint8_t>) {}
void FailedTask::finish() {}
void FailedTask::pause(bool) {}
void FailedTask::cancel() {}

}  // namespace kiv_engine
