#include "kiv-engine/driver/trial.h"

#include "kiv-core/log/log.h"
#include "kiv-engine/driver/driver.h"
#include "kiv-engine/driver/thread.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace kiv_engine::driver {

namespace {
std::atomic<bool>& exiting_flag() {
    static std::atomic<bool> flag{false};
    return flag;
}
}  // namespace

void mark_process_exiting() { exiting_flag().store(true); }
bool process_exiting() { return exiting_flag().load(); }
void reset_process_exiting() { exiting_flag().store(false); }

bool start_trial(std::shared_ptr<ProbationHooks> hooks, TrialWait wait) {
    if (!wait) {
        wait = [](kiv_core::time::Duration d) {
            std::this_thread::sleep_for(std::chrono::seconds(d.secs) + std::chrono::nanoseconds(d.nanos));
        };
    }
    auto body = [hooks = std::move(hooks), wait = std::move(wait)]() mutable {
        wait(TRIAL_PERIOD);
        if (process_exiting() || !hooks) return;
        hooks->confirm();
    };
    auto spawned = spawn_thread("kiv-trial", 0, std::move(body));
    if (!spawned) {
        kiv_core::log::error("kiv_engine", "cannot time the app's trial: {}", spawned.error());
        return false;
    }
    spawned->detach();
    return true;
}

}  // namespace kiv_engine::driver
