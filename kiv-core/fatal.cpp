#include "kiv-core/fatal.h"

namespace kiv_core {

void fatal(std::string message) { throw Fatal(std::move(message)); }

}  // namespace kiv_core
