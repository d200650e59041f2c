#pragma once
// The probation timer of a script application: a short-lived "kiv-trial" thread that confirms the
// running package once it has run for a while. The thread is not joined, so it may wake while the
// process is tearing down: it holds the hooks by shared ownership (they outlive the engine if need
// be) and checks the process-wide exiting flag before it calls into them.

#include "kiv-core/time/time.h"

#include <functional>
#include <memory>

namespace kiv_engine::driver {

class ProbationHooks;

inline constexpr kiv_core::time::Duration TRIAL_PERIOD = kiv_core::time::Duration::from_secs(10);

// How the trial thread waits out its period; the default sleeps. Tests give a wait that returns
// when they let it.
using TrialWait = std::function<void(kiv_core::time::Duration)>;

// Spawns the trial thread; false (after logging) when it cannot be spawned.
bool start_trial(std::shared_ptr<ProbationHooks> hooks, TrialWait wait = {});

// Marks the process as exiting: trial threads that wake after this call no hooks.
void mark_process_exiting();
bool process_exiting();
// Clears the mark again; for tests that exercise both sides in one process.
void reset_process_exiting();

}  // namespace kiv_engine::driver
