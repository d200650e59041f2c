#pragma once
// TEMPORARY until the capability checks land: stand-ins with the same answers.

#include <string_view>

#include "kiv-core/access/access.h"

namespace kiv_core::runtime::process::grants {

bool valid_command(std::string_view command);
bool allows_execute(const access::Access& access, std::string_view command);
bool allows_env(const access::Access& access, std::string_view name);
bool allows_exit(const access::Access& access);

}  // namespace kiv_core::runtime::process::grants
