#pragma once
// Test support: a script application that leaves a response body unread, for the tests and the
// benchmark that measure what an unread body costs. The server's side is `kiv_host::testing::CountedBody`.

#include "kiv-platform-macos/testing/app_stage.h"

#include <string>

namespace kiv_platform_macos::testing {

// A stage of a script application that fetches `url`, shows "head <status>" and leaves the body
// unread until that text is pressed; then it reads the body to its end through the body's reader
// and shows "read <bytes>" (or "failed <message>").
StageOptions unread_body_stage(const std::string& url);

}  // namespace kiv_platform_macos::testing
