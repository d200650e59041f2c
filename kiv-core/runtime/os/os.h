#pragma once
// The script module "os": which system and processor this build runs on, the user's home directory
// and the line ending.

#include "kiv-core/element/module.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kiv_core::runtime::os {

// The home directory a script is told: HOME, else USERPROFILE, whichever first holds an absolute
// path, with bytes that are not UTF-8 replaced; none when neither does.
std::optional<std::string> home_directory();

struct Os {
    static constexpr std::string_view NAME = "Os";
    static constexpr std::string_view TYPE_PATH = "kiv_core::runtime::os::Os";
    static constexpr std::string_view DOC = "The operating system, the processor and the user's home directory.";
    static constexpr bool FLAT = true;
    static constexpr bool DEFAULT = true;
    static const element::module::Function FUNCTIONS[3];
    static const element::module::Constant CONSTANTS[1];
};

}  // namespace kiv_core::runtime::os
