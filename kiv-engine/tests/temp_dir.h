#pragma once
// The tests' fresh temporary directory.

#include "kiv-core/testing/temp_dir.h"

namespace kiv_engine::testing {

using kiv_core::testing::TempDir;

}  // namespace kiv_engine::testing
