#pragma once
// The places of children among their parent's element children, kept for the class rules that test
// them, and what tree edits and the commit round tell of them.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kiv_core::core {
class Core;
}

namespace kiv_core::core::classes {

// Where the children of a parent stand among its element children, for the rules that test a
// child's place (first, last, only, odd, even): found in one walk over the children and kept until
// they change, so that a child's place is read from its record rather than by walking its siblings.
// A change to a parent's children marks the first position it reaches; the round then settles the
// children from there on (and the first and the last element child) once, restyling those whose
// place differs from the one their style shows.
struct Places {
    // No change since the children were last settled.
    static constexpr uint32_t SETTLED = 0xFFFFFFFFu;
    struct Child {
        uint32_t id = 0;
        // Its position in its parent's children and the element children before it.
        uint32_t at = 0;
        uint32_t before = 0;
        bool element = false;
        // The position bits its style was last resolved with (none yet: 0, which no place gives).
        uint8_t shown = 0;
    };
    struct Parent {
        uint32_t id = 0;
        // The children and the element children among them when the records were last made.
        uint32_t size = 0;
        uint32_t count = 0;
        // The children before this position hold their records.
        uint32_t indexed = 0;
        // The first position whose children may stand elsewhere than their styles show.
        uint32_t settled = 0;
        bool queued = false;
    };
    // By slot, made for the nodes that need one.
    std::vector<Child> children;
    std::vector<Parent> parents;
    // The parents whose children the round settles, with their ids.
    std::vector<std::pair<uint32_t, uint32_t>> queue;
};

// The children of `parent` from position `from` on may stand elsewhere among its element children
// (an insert, a removal or a move there, or a child there that now counts or no longer counts as an
// element child): their records are made again when next read, and the round settles them.
void children_moved(Core& core, uint32_t parent, size_t from);
// Restyles the children of the parents `Core::positions_changed` queued whose place differs from the
// one their style shows; true when any was restyled.
bool settle_positions(Core& core);
// The position bits the node's classes resolve with: its place, found from the records of its
// parent's children; while a change to them waits for the round, a stand-in (the round settles the
// node when its place differs), so that resolving a node never walks its siblings.
uint8_t resolving_position(Core& core, uint32_t key);
// Whether a parent waits for its children to be settled.
bool positions_queued(const Core& core);
// Records that the node's style is resolved with the position bits `bits`.
void position_shown(Core& core, uint32_t key, uint8_t bits);

}  // namespace kiv_core::core::classes
