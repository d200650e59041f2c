#pragma once
// The operating-system kinds and device idioms the environment reports.

#include <cstdint>

namespace kiv_core::platform {

enum class OsKind : uint8_t { Ios, Android, Macos, Windows, Linux, Web };
enum class Idiom : uint8_t { Phone, Pad, Mac, Tv, Desktop, Terminal };

}  // namespace kiv_core::platform
