#include "kiv-platform-macos/app/second_launch.h"

#include "kiv-core/log/log.h"
#include "kiv-host/loop/run_loop.h"
#include "kiv-platform-macos/app/app.h"

#include <cstdlib>

namespace kiv_platform_macos::app {

namespace ks = kiv_core::single_instance;

std::filesystem::path launch_runtime_dir() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

LaunchOutcome claim_or_hand_over(const std::string& app_id, const std::filesystem::path& runtime_dir,
                                 const std::vector<std::string>& arguments, const std::filesystem::path& cwd) {
    ks::SecondInstance launch{arguments, cwd.string()};
    // A running instance that ends while this launch reaches it leaves its socket free: the second
    // attempt then finds the socket to take.
    std::string failed;
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto claim = ks::Claim::take(app_id, runtime_dir);
        switch (claim.role()) {
        case ks::Claim::Role::First:
            return {std::move(claim), std::nullopt};
        case ks::Claim::Role::Alone:
            kiv_core::log::warn(ks::LAUNCH_LOG, "this launch runs on its own: {}", claim.problem());
            return {std::move(claim), std::nullopt};
        case ks::Claim::Role::Second:
            break;
        }
        auto handed = claim.hand_over(launch);
        if (handed) {
            kiv_core::log::info(ks::LAUNCH_LOG, "the running instance took this launch");
            return {std::nullopt, 0};
        }
        failed = handed.error();
    }
    kiv_core::log::error(ks::LAUNCH_LOG, "this launch could not be handed to the running instance: {}", failed);
    return {std::nullopt, 1};
}

SecondLaunches::SecondLaunches(ks::Claim& claim, App& app, kiv_host::loop::RunLoop& loop) : m_claim(claim) {
    m_claim.serve([&app, &loop](ks::SecondInstance launch) {
        loop.post([&app, launch = std::move(launch)] { app.second_launch(launch); });
    });
}

SecondLaunches::~SecondLaunches() { m_claim.end_serving(); }

}  // namespace kiv_platform_macos::app
