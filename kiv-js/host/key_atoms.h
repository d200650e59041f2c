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
        uint32_t hash = 2166136261u;
        for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        Slot& slot = m_slots[hash % SLOTS];
        if (slot.atom != JS_ATOM_NULL && std::string_view(slot.name, slot.size) == name) return slot.atom;
        JSAtom atom = JS_NewAtomLen(m_ctx, name.data(), name.size());
        if (atom == JS_ATOM_NULL) return atom;
        if (slot.atom != JS_ATOM_NULL) JS_FreeAtom(m_ctx, slot.atom);
        slot.atom = atom;
        slot.size = static_cast<uint8_t>(name.size());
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
        uint8_t size = 0;
        char name[MAX_KEPT] = {};
    };
    JSContext* m_ctx;
    size_t m_uses = 0;
    std::unique_ptr<Slot[]> m_slots;
};

}  // namespace kiv_js::host
