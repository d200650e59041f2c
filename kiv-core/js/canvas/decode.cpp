#include "kiv-core/js/canvas/decode.h"
#include "kiv-core/js/canvas/decode_list.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace kiv_core::js::ops {

std::string OpsError::message() const {
    switch (kind) {
    case Kind::Truncated: return "truncated list of operations";
    case Kind::ExpectedOperation: return "expected an operation";
    case Kind::UnknownOperation: return fmt::format("unknown operation {}", code);
    case Kind::Misplaced: return fmt::format("operation {} does not belong here", code);
    }
    return {};
}

int32_t op_code_of(double number) {
    if (std::isnan(number)) return 0;
    if (number <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (number >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(number);
}

}  // namespace kiv_core::js::ops

namespace kiv_core::js::canvas {

tl::expected<kiv_core::canvas::Drawing, ops::OpsError> decode(const host::JsonInput& records, size_t recorded_length) {
    return decoding::decode_list(records, recorded_length);
}

std::string type_error(const ops::OpsError& error) { return "kiv canvas: " + error.message(); }

}  // namespace kiv_core::js::canvas
