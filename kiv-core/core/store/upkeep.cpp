// Keeping the native side and the lists in step: remounting everything, kept list rows, spare
// cells and compiled shaders.

#include "kiv-core/core/core.h"

#include "kiv-core/core/overlays/overlay_place.h"
#include "kiv-core/fatal.h"

#include <algorithm>
#include <map>

namespace kiv_core::core {

void Core::remount() {
    std::vector<Key> keys;
    for (Key k = 0; k < m_store.end(); ++k)
        if (const Node* n = m_store.find_full(k); n && n->created) keys.push_back(k);
    for (Key k : keys) {
        uint32_t bits = mount_state(k);
        Node& n = node(k);
        if (n.kind == NodeKind::Text) bits |= dirty::TEXT_LAYOUT;
        mark(k, bits);
        if (n.root_state()) n.root_state()->placed = false;
        if (n.scroll() && n.scroll()->content_size) {
            n.scroll()->content_sent = true;
            mount.push_back(mount::item::ScrollContent{n.scroll()->content_size->first,
                                                       n.scroll()->content_size->second, n.id});
        }
        if (n.layout_node) layout.mark_dirty(*n.layout_node);
    }
    layout_dirty = true;
}

void Core::sync_kept() {
    std::vector<std::pair<Key, bool>> sources;  // (key, focused)
    for (uint32_t id : kept_ids)
        if (auto k = key(id)) sources.emplace_back(*k, false);
    if (focused && contains(focused->first) && node(focused->first).id == focused->second)
        sources.emplace_back(focused->first, true);
    // An open overlay placed apart from any anchor lives where it was declared: the row that holds
    // it stays rendered while it shows.
    for (Key o : settling.overlays.anchored)
        if (contains(o) && node(o).root_state() && node(o).root_state()->anchor_active &&
            overlay::resolved_anchor(*this, o).kind == 0)
            sources.emplace_back(o, false);

    std::map<Key, std::vector<uint32_t>> rows;
    for (auto [source, is_focused] : sources) {
        Key reached = source;
        for (Key k = node(source).parent; k != NO_KEY; k = node(k).parent) {
            const Node& a = node(k);
            if (a.list()) {
                if (auto row = a.list()->row_of(reached)) {
                    auto& kept = rows[k];
                    kept.push_back(*row);
                    if (is_focused) {
                        if (*row > 0) kept.push_back(*row - 1);
                        if (*row + 1 < a.list()->count) kept.push_back(*row + 1);
                    }
                }
                reached = k;
            } else {
                reached = k;
            }
        }
    }
    std::vector<Key> lists;
    for (auto& [list, kept] : rows) {
        std::sort(kept.begin(), kept.end());
        kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
        node(list).list()->set_kept(kept);
        lists.push_back(list);
    }
    for (Key old : kept_lists)
        if (!rows.count(old) && contains(old) && node(old).list()) node(old).list()->set_kept({});
    kept_lists = std::move(lists);
}

void Core::set_spare(Key key, bool spare) {
    Node& n = node(key);
    if (n.spare == spare) return;
    n.spare = spare;
    if (!n.created) return;
    mount.push_back(mount::item::ViewStyle{n.mounted_view_style(), n.id});
    mount.push_back(mount::item::ViewProps{n.mounted_props(), n.id});
}

ShaderResult Core::compile(std::string_view source) {
    return shader_part.compile(source);
}

}  // namespace kiv_core::core
