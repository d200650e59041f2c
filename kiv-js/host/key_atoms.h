#pragma once
// Atoms of object keys that native code names again and again while it reads or makes many script
// values (a document's JSON made from its tree, the fields of ten thousand records read).

#include "quickjs.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace kiv_js::host {

// A short text as two words and its size, for tables that compare one kept text with every key or
// string written: the words are loaded from both ends of the text, overlapping, so for texts of up
// to `kWhole` bytes they hold every byte and two texts are equal exactly when their words and sizes
// are. Longer texts share their words with others and need their bytes compared too.
struct ShortText {
    static constexpr size_t kWhole = 16;

    uint64_t head = 0;
    uint64_t tail = 0;
    size_t size = 0;

    static ShortText of(std::string_view text) {
        ShortText out;
        const char* at = text.data();
        const size_t n = text.size();
        out.size = n;
        if (n >= 8) {
            std::memcpy(&out.head, at, 8);
            std::memcpy(&out.tail, at + n - 8, 8);
        } else if (n >= 4) {
            uint32_t low = 0, high = 0;
            std::memcpy(&low, at, 4);
            std::memcpy(&high, at + n - 4, 4);
            out.head = low | (uint64_t(high) << 32);
        } else if (n > 0) {
            out.head = uint64_t(static_cast<unsigned char>(at[0])) | uint64_t(static_cast<unsigned char>(at[n / 2])) << 8 |
                       uint64_t(static_cast<unsigned char>(at[n - 1])) << 16;
        }
        return out;
    }
    bool operator==(const ShortText&) const = default;
    // A slot of a table of `slots` (a power of two) for the text.
    size_t slot(size_t slots) const {
        const uint64_t mixed = (head * 0x9E3779B97F4A7C15ull) ^ ((tail + size) * 0xC2B2AE3D27D4EB4Full);
        return size_t(mixed >> 40) & (slots - 1);
    }
};

// Keys made atoms once for as long as the table lives (one written value, one native call): a
// table indexed by the key's hash, whose slot holds the last key that hashed there. Longer keys,
// and the first few asked for, are made every time.
class KeyAtoms {
public:
    explicit KeyAtoms(JSContext* ctx) : m_ctx(ctx) {}
    KeyAtoms(const KeyAtoms&) = delete;
    KeyAtoms& operator=(const KeyAtoms&) = delete;
    ~KeyAtoms() {
        if (!m_slots) return;
        for (size_t i = 0; i < SLOTS; ++i)
            if (m_slots[i].atom != JS_ATOM_NULL) JS_FreeAtom(m_ctx, m_slots[i].atom);
    }

    // The atom of `name`, kept by the table (`owned` false) or made for the caller to free (`owned`
    // true); JS_ATOM_NULL with the engine's exception pending when it cannot be made.
    JSAtom get(std::string_view name, bool& owned) {
        owned = false;
        if (name.size() > MAX_KEPT || ++m_uses <= WARM_UP) {
            owned = true;
            return JS_NewAtomLen(m_ctx, name.data(), name.size());
        }
        if (!m_slots) m_slots = std::make_unique<Slot[]>(SLOTS);
        const ShortText text = ShortText::of(name);
        Slot& slot = m_slots[text.slot(SLOTS)];
        if (slot.atom != JS_ATOM_NULL && slot.text == text &&
            (name.size() <= ShortText::kWhole || std::memcmp(slot.name, name.data(), name.size()) == 0))
            return slot.atom;
        JSAtom atom = JS_NewAtomLen(m_ctx, name.data(), name.size());
        if (atom == JS_ATOM_NULL) return atom;
        if (slot.atom != JS_ATOM_NULL) JS_FreeAtom(m_ctx, slot.atom);
        slot.atom = atom;
        slot.text = text;
        std::memcpy(slot.name, name.data(), name.size());
        return atom;
    }

private:
    // Keys asked for before the table is set up: a value of a few keys never pays for it.
    static constexpr size_t WARM_UP = 16;
    static constexpr size_t SLOTS = 64;
    static constexpr size_t MAX_KEPT = 23;
    struct Slot {
        JSAtom atom = JS_ATOM_NULL;
        ShortText text;
        char name[MAX_KEPT] = {};
    };
    JSContext* m_ctx;
    size_t m_uses = 0;
    std::unique_ptr<Slot[]> m_slots;
};

}  // namespace kiv_js::host
