// The last phase of the round: each queued command is answered by the engine, refused by a
// capability gate, kept for the list machinery, or routed to the platform as a command mount item
// ordered after the tree changes of the same frame.

#include "kiv-core/core/core.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/core/lists/list_update.h"
#include "kiv-core/core/scroll/culling_state.h"
#include "kiv-core/core/scroll/viewports.h"

#include "kiv-core/desktop/command.h"
#include "kiv-core/desktop/menu.h"
#include "kiv-core/desktop/window.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kiv_core::core {

namespace {

namespace cmd = ops::command;

constexpr std::string_view WEB_INPUT_REFUSED =
    "trusted web view input is not granted: add `\"input\": true` to capabilities.webview in kiv.json";
constexpr std::string_view STATUS_BAR_REFUSED =
    "the status bar is not granted: add `\"statusBar\": true` to capabilities in kiv.json";
constexpr std::string_view CLIPBOARD_REFUSED =
    "the clipboard is not granted: add `\"clipboard\": true` to capabilities in kiv.json";

std::string host_name_quoted(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20)
            out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
        else
            out += c;
    }
    return out + "\"";
}

std::string host_invalid_name(std::string_view name) {
    return fmt::format("kiv/host: invalid function name {} ({})", host_name_quoted(name),
                       "1 to 128 of A-Z a-z 0-9 _ . : -, without `..`");
}

std::string host_not_granted(std::string_view name) {
    return fmt::format("kiv/host: `{}` is not granted: add it to capabilities.host in kiv.json", name);
}

// The command with the icons of its menus checked against the media rules; the same command when
// it carries no menu.
std::shared_ptr<const desktop::DesktopCommand> checked_menus(Core& core,
                                                             std::shared_ptr<const desktop::DesktopCommand> command) {
    namespace dc = desktop::command;
    const auto& value = command->value;
    if (auto* set = std::get_if<dc::SetMenu>(&value)) {
        auto copy = std::make_shared<desktop::DesktopCommand>(*command);
        std::get<dc::SetMenu>(copy->value).items = core.check_menu_icons(set->items);
        return copy;
    }
    if (auto* popup = std::get_if<dc::PopupMenu>(&value); popup && popup->items) {
        auto copy = std::make_shared<desktop::DesktopCommand>(*command);
        std::get<dc::PopupMenu>(copy->value).items =
            std::make_shared<const std::vector<desktop::MenuItem>>(core.check_menu_icons(*popup->items));
        return copy;
    }
    if (auto* tray = std::get_if<dc::SetTray>(&value); tray && tray->tray && tray->tray->menu) {
        auto copy = std::make_shared<desktop::DesktopCommand>(*command);
        std::get<dc::SetTray>(copy->value).tray->menu =
            std::make_shared<const std::vector<desktop::MenuItem>>(core.check_menu_icons(*tray->tray->menu));
        return copy;
    }
    return command;
}

}  // namespace

void Core::route_commands() {
    // The application's own capability rules; an unrestricted application passes every gate.
    const access::Access* rules = media.access->is_unrestricted() ? nullptr : media.access.get();
    std::vector<std::pair<uint32_t, ops::Command>> kept;
    for (auto& [id, command] : std::exchange(commands, {})) {
        if (auto* m = std::get_if<cmd::Measure>(&command)) {
            answer_measure(id, m->call);
            continue;
        }
        if (auto* m = std::get_if<cmd::MeasureScrollPosition>(&command)) {
            answer_scroll_position(id, m->call);
            continue;
        }
        auto k = key(id);
        if (!k) continue;
        // A culled target gets its view back first; one that cannot be made gets nothing.
        if (!node(*k).created && node(*k).creation_pending && node(*k).parent != NO_KEY && node(node(*k).parent).created)
            create_attached(*k);
        if (!node(*k).created && node(*k).creation_pending) continue;
        if (!node(*k).created && node(*k).held_back && !cull::uncull(*this, *k)) continue;
        if (auto* d = std::get_if<cmd::Desktop>(&command); d && d->command && !prop_world.unrestricted())
            d->command = checked_menus(*this, d->command);
        // The list machinery turned this round's scrolls of a virtualised list into offsets before
        // routing; one queued since waits for its next update.
        if (node(*k).list() && (std::holds_alternative<cmd::ScrollToIndex>(command) ||
                                std::holds_alternative<cmd::ScrollToEnd>(command))) {
            kept.emplace_back(id, std::move(command));
            continue;
        }
        if (auto* info = std::get_if<cmd::ImageInfo>(&command); info && !prop_world.unrestricted()) {
            MediaVerdict verdict = prop_world.rules->media_source(info->uri);
            if (!verdict.granted) {
                std::string text = media_not_granted("Image.getSize / prefetch of", info->uri, verdict.advice);
                answer_image_info(info->id, tl::unexpected(text));
                deny(std::move(text));
                continue;
            }
        }
        bool refused = false;
        if (rules) {
            if (std::holds_alternative<cmd::SendInput>(command) && !rules->allows_web_input()) {
                deny(std::string(WEB_INPUT_REFUSED));
                refused = true;
            } else if (auto* load = std::get_if<cmd::Load>(&command); load && !rules->allows_webview(load->load->src)) {
                deny(not_granted("the web page", load->load->src, "webview.hosts"));
                refused = true;
            } else if (std::holds_alternative<cmd::StatusBar>(command) && !rules->allows_status_bar()) {
                deny(std::string(STATUS_BAR_REFUSED));
                refused = true;
            } else if (auto* h = std::get_if<cmd::HostCall>(&command)) {
                std::optional<std::string> error;
                if (!access::valid_host_name(h->name()))
                    error = host_invalid_name(h->name());
                else if (!rules->allows_host(h->name()))
                    error = host_not_granted(h->name());
                if (error) {
                    deny(*error);
                    answer_host(h->id, tl::unexpected(events::host_error(*error)));
                    refused = true;
                }
            } else if (auto* p = std::get_if<cmd::HostPost>(&command)) {
                std::optional<std::string> error;
                if (!access::valid_host_name(p->name()))
                    error = host_invalid_name(p->name());
                else if (!rules->allows_host(p->name()))
                    error = host_not_granted(p->name());
                if (error) {
                    deny(*error);
                    refused = true;
                }
            }
        }
        if (refused) continue;
        const bool clipboard = std::holds_alternative<cmd::SetClipboard>(command) ||
                               std::holds_alternative<cmd::ReadClipboard>(command) ||
                               std::holds_alternative<cmd::SetClipboardImage>(command) ||
                               std::holds_alternative<cmd::ReadClipboardImage>(command) ||
                               std::holds_alternative<cmd::ReadClipboardFiles>(command);
        if (clipboard) {
            if (rules && !rules->allows_clipboard()) {
                // A read waits for its answer: it gets the refusal as its error.
                std::optional<uint32_t> read;
                if (auto* r = std::get_if<cmd::ReadClipboard>(&command)) read = r->id;
                if (auto* r = std::get_if<cmd::ReadClipboardImage>(&command)) read = r->id;
                if (auto* r = std::get_if<cmd::ReadClipboardFiles>(&command)) read = r->id;
                // The waiting read resolves with nothing read rather than hanging.
                if (read) answer_clipboard(*read, events::ClipboardAnswer{});
                deny(std::string(CLIPBOARD_REFUSED));
                continue;
            }
        }

        // Routing to the platform.
        Node& n = node(*k);
        if (std::holds_alternative<cmd::ScrollToIndex>(command)) continue;
        if (auto* end = std::get_if<cmd::ScrollToEnd>(&command)) {
            if (!n.scroll() || !n.scroll()->content_size) continue;
            const bool horizontal = n.scroll()->horizontal;
            const float content =
                horizontal ? n.scroll()->content_size->first : n.scroll()->content_size->second;
            const float frame = std::isnan(n.last_frame[0]) ? 0.0f : (horizontal ? n.last_frame[2] : n.last_frame[3]);
            const float offset = std::max(content - frame, 0.0f);
            command = ops::Command(cmd::ScrollTo{horizontal ? offset : 0.0f, horizontal ? 0.0f : offset, end->animated});
        }
        if (auto* to = std::get_if<cmd::ScrollTo>(&command); to && n.kind == NodeKind::Scroll && n.scroll()) {
            n.scroll()->pending_scroll = std::pair{to->x, to->y};
            // A programmatic scroll is numbered like the engine's own: until the platform reports
            // it done, the lists in the view expect the offset it goes to.
            parent_viewport::issue(*n.scroll(), 1, n.scroll()->horizontal ? to->x : to->y);
            n.scroll()->awaited = n.scroll()->scroll_seq;
            viewport::dependents_dirty(*this, *k);
        }
        mount.push_back(mount::item::Command{std::move(command), id});
    }
    for (auto& entry : kept) commands.push_back(std::move(entry));
}

}  // namespace kiv_core::core
