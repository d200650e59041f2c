#pragma once
// Values written part by part straight into a host's values. A native record too large to be built
// as a JSON tree first (a whole document, a transaction that carries one) walks itself into a
// `ValueWriter`, and a host that can (`WritesValues`) makes its values as the parts come, making
// each object key it meets again and again only once. The parts follow JSON's shape, and the value
// that comes out is the one the JSON value of the same parts would give through the host's `json`:
// objects keep their keys in the order written, numbers written as integers stay integers for a
// host of JSON values. Any other host gets exactly that JSON value.

#include "kiv-core/element/js.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace kiv_core::element::js {

class ValueWriter {
public:
    virtual ~ValueWriter() = default;

    // The text a `key` or `string` is given is good only for that call: a writer keeps a copy of
    // what it needs (a large document's parts reach it through a tape whose blocks are reused).

    virtual void begin_object() = 0;
    // The key of the open object's next member, which the next value or container fills.
    virtual void key(std::string_view name) = 0;
    virtual void begin_array() = 0;
    // Closes the innermost open object or array.
    virtual void end() = 0;
    virtual void string(std::string_view text) = 0;
    virtual void integer(int64_t value) = 0;
    virtual void unsigned_integer(uint64_t value) = 0;
    virtual void number(double value) = 0;
    virtual void boolean(bool value) = 0;
    virtual void null() = 0;
    // A whole JSON value, as its parts.
    virtual void json(const Json& value) = 0;
};

// What writes one value into a writer.
using ValueSource = std::function<void(ValueWriter&)>;

// A host that makes values from a writer's parts itself.
class WritesValues {
public:
    virtual ~WritesValues() = default;
    virtual Result<JsRaw> write_value(const ValueSource& source) const = 0;
};

// The JSON value a source writes.
Json written_json(const ValueSource& source);

// The value a source writes, made by `host`: through its own writer when it has one, else as the
// JSON value of `written_json` through `json`.
Result<JsRaw> write_value(const JsHost& host, const ValueSource& source);

}  // namespace kiv_core::element::js
