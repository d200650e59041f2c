// The message a later launch of the application hands to the running one, as the running one reads
// it; a message it takes must read back the same after it is written again.
#include "kiv-core/single_instance/second_instance.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kiv_core::single_instance;
    auto launch = read_message(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!launch) return 0;
    const std::string message = launch->message();
    // A message without "cwd" grows by the empty one when written again: past the bound it is
    // refused, as it would be on arrival.
    if (message.size() > MAX_MESSAGE_BYTES) return 0;
    auto again = read_message(message);
    // The reader gives only UTF-8 text, so writing it again changes nothing.
    if (!again || !(*again == *launch)) std::abort();
    return 0;
}
