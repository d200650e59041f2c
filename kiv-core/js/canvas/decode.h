#pragma once
// Turning a recorded canvas op list into a drawing. A recording is a flat list: each operation is
// its op code (a number) followed by one record per argument. An unusable argument drops only its
// operation; a malformed list ends decoding with an error that scripts see as a TypeError.

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/js/host/input.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <string>

namespace kiv_core::js::ops {

struct OpsError {
    enum class Kind : uint8_t { Truncated, ExpectedOperation, UnknownOperation, Misplaced };
    Kind kind = Kind::Truncated;
    // The op code of an unknown or misplaced operation.
    int32_t code = 0;

    static OpsError truncated() { return {Kind::Truncated, 0}; }
    static OpsError expected_operation() { return {Kind::ExpectedOperation, 0}; }
    static OpsError unknown(int32_t code) { return {Kind::UnknownOperation, code}; }
    static OpsError misplaced(int32_t code) { return {Kind::Misplaced, code}; }

    std::string message() const;
    bool operator==(const OpsError&) const = default;
};

// The op code a number record holds: truncated toward zero, saturated to 32 bits, NaN as 0.
int32_t op_code_of(double number);

}  // namespace kiv_core::js::ops

namespace kiv_core::js::canvas {

// The drawing the first `recorded_length` records of `records` (a list) describe. Its slots are the
// animated values met, in order of first use.
tl::expected<kiv_core::canvas::Drawing, ops::OpsError> decode(const host::JsonInput& records, size_t recorded_length);

// The message of the TypeError a script sees for a recording that does not decode.
std::string type_error(const ops::OpsError& error);

}  // namespace kiv_core::js::canvas
