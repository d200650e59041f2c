#include "kiv-platform-macos/view/pick_index.h"

#include "kiv-platform-macos/view/native_view.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace kiv_platform_macos::view::pick_index {

namespace {

// Boxed subviews sorted by their left edge, in blocks of this many, each block with the extent of
// its boxes: a query skips every block whose extent misses the point.
constexpr size_t BLOCK = 32;

struct Boxed {
    Box box;
    uint32_t at = 0;
};

struct Block {
    float x1 = 0, y0 = 0, y1 = 0;
};

struct Index {
    size_t count = 0;
    std::vector<uint32_t> always;
    std::vector<Boxed> boxes;
    std::vector<Block> blocks;
    // Each subview's position, sorted by address: one block of memory, which a long list's index
    // lets go of at once when the list changes (a table of one entry a subview frees each entry).
    std::vector<std::pair<const NativeView*, uint32_t>> position;
    // Subviews changed since the build: asked for every point.
    std::vector<uint32_t> changed;
    std::vector<bool> is_changed;
};

using Indexes = std::unordered_map<const NativeView*, Index>;

// The thread's indexes while it runs: views that end after the thread's storage (at its exit) find
// none and have nothing to tell.
thread_local Indexes* LIVE = nullptr;

struct Owner {
    Indexes indexes;
    Owner() { LIVE = &indexes; }
    ~Owner() { LIVE = nullptr; }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
};

Indexes& indexes() {
    thread_local Owner owner;
    return owner.indexes;
}

// More changed subviews than this and the index is built again.
size_t changed_limit(size_t count) { return 64 + count / 16; }

void build(Index& index, NativeView& holder, Classify classify) {
    const auto& subviews = holder.subviews();
    index.count = subviews.size();
    index.position.reserve(subviews.size());
    index.is_changed.assign(subviews.size(), false);
    for (uint32_t i = 0; i < subviews.size(); ++i) {
        NativeView& sub = *subviews[i];
        index.position.emplace_back(&sub, i);
        Box box;
        switch (classify(sub, box)) {
            case Entry::Never: break;
            case Entry::Always: index.always.push_back(i); break;
            case Entry::Box:
                // A box that is not a plain finite one is asked for every point.
                if (box.x0 <= box.x1 && box.y0 <= box.y1 && box.x1 - box.x0 < 1e30f && box.y1 - box.y0 < 1e30f)
                    index.boxes.push_back({box, i});
                else
                    index.always.push_back(i);
                break;
        }
    }
    std::sort(index.position.begin(), index.position.end(),
              [](const auto& a, const auto& b) { return std::less<const NativeView*>()(a.first, b.first); });
    std::sort(index.boxes.begin(), index.boxes.end(),
              [](const Boxed& a, const Boxed& b) { return a.box.x0 < b.box.x0; });
    for (size_t b = 0; b < index.boxes.size(); b += BLOCK) {
        Block block{index.boxes[b].box.x1, index.boxes[b].box.y0, index.boxes[b].box.y1};
        for (size_t i = b; i < std::min(b + BLOCK, index.boxes.size()); ++i) {
            const Box& box = index.boxes[i].box;
            block.x1 = std::max(block.x1, box.x1);
            block.y0 = std::min(block.y0, box.y0);
            block.y1 = std::max(block.y1, box.y1);
        }
        index.blocks.push_back(block);
    }
}

}  // namespace

bool candidates(NativeView& holder, double x, double y, Classify classify, std::vector<uint32_t>& out) {
    out.clear();
    const size_t count = holder.subviews().size();
    if (count < INDEXED_FROM) return false;
    auto [it, fresh] = indexes().try_emplace(&holder);
    Index& index = it->second;
    if (!fresh && index.count != count) {
        index = Index{};
        fresh = true;
    }
    if (fresh) build(index, holder, classify);
    out.insert(out.end(), index.always.begin(), index.always.end());
    out.insert(out.end(), index.changed.begin(), index.changed.end());
    // Boxes reach a point away on every side, so that rounding never leaves out a subview whose own
    // test would take the point.
    constexpr double MARGIN = 1.0;
    for (size_t b = 0; b < index.blocks.size(); ++b) {
        const size_t first = b * BLOCK;
        if (double(index.boxes[first].box.x0) - MARGIN > x) break;
        const Block& block = index.blocks[b];
        if (double(block.x1) + MARGIN <= x || double(block.y0) - MARGIN > y || double(block.y1) + MARGIN <= y) continue;
        const size_t last = std::min(first + BLOCK, index.boxes.size());
        for (size_t i = first; i < last; ++i) {
            const Box& box = index.boxes[i].box;
            if (double(box.x0) - MARGIN <= x && x < double(box.x1) + MARGIN && double(box.y0) - MARGIN <= y &&
                y < double(box.y1) + MARGIN)
                out.push_back(index.boxes[i].at);
        }
    }
    std::sort(out.begin(), out.end(), std::greater<>());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return true;
}

void child_changed(const NativeView& child) {
    Indexes* live = LIVE;
    if (!live || live->empty()) return;
    const NativeView* holder = child.superview();
    if (!holder) return;
    const auto it = live->find(holder);
    if (it == live->end()) return;
    Index& index = it->second;
    const auto found = std::lower_bound(index.position.begin(), index.position.end(), &child,
                                        [](const auto& entry, const NativeView* view) {
                                            return std::less<const NativeView*>()(entry.first, view);
                                        });
    if (found == index.position.end() || found->first != &child || found->second >= index.is_changed.size()) {
        live->erase(it);
        return;
    }
    if (index.is_changed[found->second]) return;
    if (index.changed.size() >= changed_limit(index.count)) {
        live->erase(it);
        return;
    }
    index.is_changed[found->second] = true;
    index.changed.push_back(found->second);
}

void children_changed(const NativeView& holder) {
    if (Indexes* live = LIVE; live && !live->empty()) live->erase(&holder);
}

void gone(const NativeView& view) {
    if (Indexes* live = LIVE; live && !live->empty()) live->erase(&view);
}

}  // namespace kiv_platform_macos::view::pick_index
