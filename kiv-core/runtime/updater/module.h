#pragma once
// The script module "kiv/updater": checks for a newer release of the application or of its script
// package, downloads it with progress, installs it and restarts, and tells what runs. One operation
// of a runtime at a time; the slow work runs as background jobs and settles the operation's promise
// on the engine thread.

#include "kiv-core/element/module.h"

#include <span>
#include <string_view>

namespace kiv_core::runtime::updater {

struct Updater {
    static constexpr std::string_view NAME = "Updater";
    static constexpr std::string_view TYPE_PATH = "kiv_core::runtime::updater::Updater";
    static constexpr std::string_view DOC =
        "Updates of the application and of its script package: check, download with progress, install and restart.";
    static constexpr bool FLAT = true;
    static constexpr bool DEFAULT = false;
    static const element::module::Function FUNCTIONS[8];
    static constexpr std::span<const element::module::Constant> CONSTANTS{};
};

}  // namespace kiv_core::runtime::updater
