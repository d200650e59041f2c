#pragma once
// The guards that keep library calls inside the VM's memory: a size check for allocation-style
// functions (`Buffer.alloc` and its siblings, `crypto.randomBytes`) and the output cap of the
// decompressors, both derived from the VM's heap limit. Bytes the library hands to script are
// allocated by the runtime's allocator, so they count against that limit while they are produced.

#include "kiv-js/web/js.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kiv_js::standard::bounds {

inline constexpr uint64_t GUARDED_DEFAULT = 1ull << 30;
inline constexpr uint64_t BOUNDED_DEFAULT = 64ull << 20;

// The VM's heap limit as the host set it (0: none).
uint64_t heap_limit(JSContext* ctx);
// The limit of allocation sizes: the heap limit when it lies in 1..1 GiB-1, else 1 GiB.
uint64_t allocation_limit(JSContext* ctx);
// The cap of decompressed output: the heap limit when it lies in 1..64 MiB-1, else 64 MiB.
uint64_t output_limit(JSContext* ctx);
// The bytes one more allocation may take out of the script heap now, leaving the script the room it
// needs to go on (a sixteenth of the limit, at most 16 MiB); `allocation_limit` when the heap has no
// limit or its use is not known.
uint64_t heap_can_take(JSContext* ctx);

// Wraps an allocation-style function: a numeric first argument above the limit throws RangeError
// "{label}: the size {} is over the VM's {}-byte limit" (code ERR_OUT_OF_RANGE).
web::js::Result<web::js::V> guarded(JSContext* ctx, std::string_view label, web::js::V wrapped, bool size_only);
// Replaces `object.randomBytes` by its guarded form.
web::js::Result<void> guard_random_bytes(JSContext* ctx, JSValueConst object);

// A growing byte buffer in the runtime's allocator, handed to script without a copy.
class RuntimeBytes {
public:
    explicit RuntimeBytes(JSContext* ctx) : m_ctx(ctx) {}
    ~RuntimeBytes();
    RuntimeBytes(const RuntimeBytes&) = delete;
    RuntimeBytes& operator=(const RuntimeBytes&) = delete;

    // Room for at least `more` further bytes; false (with "out of memory" pending) when the
    // runtime refuses.
    bool reserve(size_t more);
    uint8_t* end() { return m_data + m_size; }
    size_t room() const { return m_capacity - m_size; }
    void grow(size_t produced) { m_size += produced; }
    bool append(std::span<const uint8_t> bytes);
    size_t size() const { return m_size; }
    // A Uint8Array over the bytes; the buffer is given up.
    web::js::Result<web::js::V> take_array();

private:
    JSContext* m_ctx;
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// The bytes of a buffer source, or of a string's UTF-8; a TypeError for anything else.
web::js::Result<std::span<const uint8_t>> input_bytes(JSContext* ctx, JSValueConst value, std::string& holder,
                                                     std::string_view label);

}  // namespace kiv_js::standard::bounds
