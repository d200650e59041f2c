// Number cells' text for any 64-bit value: plain decimal without an exponent that reads back as the
// same value (NaN as nothing, the infinities as inf and -inf).
#include "kiv-base/data_table/data.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (size_t at = 0; at + sizeof(double) <= size; at += sizeof(double)) {
        double value = 0;
        std::memcpy(&value, data + at, sizeof value);
        const std::string text = kiv_base::data_table::data::number_text(value);
        if (std::isnan(value)) {
            if (!text.empty()) std::abort();
            continue;
        }
        if (std::isinf(value)) {
            if (text != (value < 0 ? "-inf" : "inf")) std::abort();
            continue;
        }
        if (text.find_first_not_of("-0123456789.") != std::string::npos) std::abort();
        double back = 0;
        const auto read = std::from_chars(text.data(), text.data() + text.size(), back);
        if (read.ec != std::errc() || read.ptr != text.data() + text.size()) std::abort();
        // Negative zero prints as 0, so compare as numbers.
        if (back != value) std::abort();
    }
    return 0;
}
