#pragma once
// A language list as its tags, in order, for comparing against expected lists.

#include "kiv-core/platform/locale.h"

#include <string>
#include <vector>

namespace kiv_core::platform::testing {

inline std::vector<std::string> tags(const Languages& list) {
    std::vector<std::string> out;
    for (const Locale& l : list) out.emplace_back(l.as_str());
    return out;
}

}  // namespace kiv_core::platform::testing
