#pragma once
// One running instance of an application on a display: a launch that finds the application running
// hands its arguments and working directory to it and ends; the first launch serves the later ones,
// each of which reaches the application on the main thread (App::second_launch).

#include "kiv-core/single_instance/launch.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kiv_host::loop {
class RunLoop;
}

namespace kiv_platform_macos::app {

class App;

// Where launches of this user meet: $XDG_RUNTIME_DIR (empty when it is not set).
std::filesystem::path launch_runtime_dir();

// What a launch found: it goes on with its claim (as the first instance, or alone when no socket
// could be had: then it says why in the log), or it handed over to the running instance and ends
// with `exit` (0 when the running instance took it, 1 when it refused or did not answer).
struct LaunchOutcome {
    std::optional<kiv_core::single_instance::Claim> claim;
    std::optional<int> exit;
};
LaunchOutcome claim_or_hand_over(const std::string& app_id, const std::filesystem::path& runtime_dir,
                                 const std::vector<std::string>& arguments, const std::filesystem::path& cwd);

// While it lives, the later launches that reach `claim` (a first instance's) go to `app` on the main
// thread of `loop`. It stops serving when it ends, before the application does.
class SecondLaunches {
public:
    SecondLaunches(kiv_core::single_instance::Claim& claim, App& app, kiv_host::loop::RunLoop& loop);
    ~SecondLaunches();
    SecondLaunches(const SecondLaunches&) = delete;
    SecondLaunches& operator=(const SecondLaunches&) = delete;

private:
    kiv_core::single_instance::Claim& m_claim;
};

}  // namespace kiv_platform_macos::app
