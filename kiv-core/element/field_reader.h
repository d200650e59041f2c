#pragma once
// A host that reads several named fields of one value in one go: a decoder of many records of the
// same few fields asks for them together rather than field by field, and takes a record's object
// that reads as the last one did without reading it again.

#include "kiv-core/element/js.h"

#include <span>
#include <string_view>

namespace kiv_core::element::js {

class ReadsFields {
public:
    virtual ~ReadsFields() = default;
    // The fields `names` of `value`, each as `JsHost::field` reads it, into `out` (one new value
    // per name, released by the caller): true when read so; false, with nothing read and nothing
    // run, when this value is to be read field by field instead. A failure is the host's own.
    virtual Result<bool> fields(JsRaw value, std::span<const std::string_view> names, std::span<JsRaw> out) const = 0;
    // Whether `a` and `b` are plain objects of the same own keys, in the same order, each holding
    // the same primitive as plain data (no getter), so that both read as one JSON value; found
    // without running anything. False whenever that cannot be told so at once.
    virtual bool same_data(JsRaw a, JsRaw b) const = 0;
};

}  // namespace kiv_core::element::js
