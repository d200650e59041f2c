#pragma once
// A host over a script engine that bounds what the reads of one call build, not only what they
// read: it keeps what they have built so far, so that several such reads in one call (the members
// of one command list, the options of one constructor) share their bounds, and tells them the
// limit of the heap the values live in and how the generic conversion takes an object's member.

#include "kiv-core/element/js.h"

#include <cstdint>

namespace kiv_core::element::js {

// What the reads of one call have built: the objects and arrays they made and the bytes of the
// strings and keys they copied.
struct ReadTally {
    uint64_t containers = 0;
    uint64_t text_bytes = 0;
};

class BoundsReads {
public:
    virtual ~BoundsReads() = default;
    // The call's tally, shared by every read that bounds what it builds.
    virtual ReadTally& read_tally() const = 0;
    // The limit of the heap the values live in, in bytes; 0 for none.
    virtual uint64_t heap_limit() const = 0;
    // Whether the generic conversion (`JsHost::to_json`) leaves the value out where it is an
    // object's member: undefined, a symbol, a function that is not a constructor. Any other value
    // it writes, as null where JSON has no form for it (a bigint, a class).
    virtual bool left_out_of_json(JsRaw value) const = 0;
};

}  // namespace kiv_core::element::js
