#include "kiv-platform-macos/system/dialogs.h"

#include "kiv-core/log/log.h"
#include "kiv-platform-macos/app/shell.h"

#include <algorithm>

namespace kiv_platform_macos::system {

using kiv_core::ops::DialogButtonStyle;
using kiv_core::ops::EventPayload;
using kiv_core::ops::PayloadValue;

BuiltAlert build_alert(const kiv_core::ops::Dialog& dialog) {
    BuiltAlert built;
    if (dialog.title) {
        built.alert.message = *dialog.title;
        if (dialog.message) built.alert.informative = *dialog.message;
    } else if (dialog.message) {
        built.alert.message = *dialog.message;
    }
    const auto& buttons = dialog.buttons;
    const int32_t n = int32_t(buttons.size());
    std::optional<int32_t> cancel;
    for (int32_t i = 0; i < n; ++i)
        if (buttons[i].style == DialogButtonStyle::Cancel) {
            cancel = i;
            break;
        }
    for (int32_t i = 0; i < n; ++i)
        if (i != cancel) built.order.push_back(i);
    // Two buttons or fewer read right to left, the way the desktop places its own; more buttons, and
    // sheets, keep the engine's order.
    const bool keep = n > 2 || dialog.sheet;
    if (!keep) std::reverse(built.order.begin(), built.order.end());
    if (cancel) built.order.push_back(*cancel);
    std::optional<int32_t> default_button;
    for (int32_t i = 0; i < n; ++i)
        if (buttons[i].style == DialogButtonStyle::Default) default_button = i;
    for (int32_t index : built.order) {
        const auto& b = buttons[index];
        kiv_host::system::AlertButton button{b.text, "", b.style == DialogButtonStyle::Destructive};
        if (!keep && default_button == index)
            button.key_equivalent = "\r";
        else if (b.style == DialogButtonStyle::Cancel)
            button.key_equivalent = "\x1b";
        built.alert.buttons.push_back(std::move(button));
    }
    built.alert.cancelable = dialog.cancelable;
    // An action sheet is a list of choices: its buttons stand one under another.
    built.alert.column = dialog.sheet;
    return built;
}

void Dialogs::show(app::Shell& shell, const kiv_core::ops::Dialog& dialog) {
    auto answer = std::make_shared<Answer>(Answer{shell.weak_from_this(), dialog.id, false});
    auto built = build_alert(dialog);
    auto* window = shell.windows().panel_window();
    const uint64_t serial = m_next++;
    auto& alerts = shell.services().alerts;
    if (window) {
        const uint64_t id = window->id();
        // A window holds one sheet at a time; the next waits for it to close.
        const bool busy = std::any_of(m_shown.begin(), m_shown.end(),
                                      [&](const Shown& s) { return s.mode == Mode::Sheet && s.window == id; });
        m_shown.push_back(Shown{serial, built.order, shell.weak_from_this(), shell.id(), std::move(built.alert),
                                answer, Mode::SheetQueued, id, &alerts});
        if (!busy) begin_sheet(m_shown.back());
        return;
    }
    m_shown.push_back(Shown{serial, built.order, shell.weak_from_this(), shell.id(), std::move(built.alert), answer,
                            Mode::Waiting, 0, &alerts});
    // Runs in modal loops too, so a waiting alert follows the one now running.
    shell.run_loop().post([this] { run_alone(); });
}

void Dialogs::begin_sheet(Shown& shown) {
    shown.mode = Mode::Sheet;
    const uint64_t serial = shown.serial;
    // The host may answer at once; `shown` is not touched after.
    shown.host->begin_sheet(shown.window, shown.alert, [this, serial](int32_t response) { closed(serial, response); });
}

void Dialogs::run_alone() {
    for (;;) {
        std::erase_if(m_shown, [](const Shown& s) { return s.mode == Mode::Waiting && s.shell.expired(); });
        if (std::any_of(m_shown.begin(), m_shown.end(), [](const Shown& s) { return s.mode == Mode::Running; })) return;
        auto next = std::find_if(m_shown.begin(), m_shown.end(), [](const Shown& s) { return s.mode == Mode::Waiting; });
        if (next == m_shown.end()) return;
        next->mode = Mode::Running;
        const uint64_t serial = next->serial;
        auto* host = next->host;
        auto alert = next->alert;
        // Blocks in a nested loop, which may show or clear other alerts meanwhile.
        const int32_t response = host->run_modal(std::move(alert));
        closed(serial, response);
    }
}

void Dialogs::answer(Shown& shown, int32_t index) {
    if (shown.answer->answered) return;
    shown.answer->answered = true;
    if (auto shell = shown.shell.lock())
        shell->link().event(1, kiv_core::ops::EventKind::Dialog,
                            EventPayload::fields({{kiv_core::element::SharedString::from_static("id"), PayloadValue::number(shown.answer->id)},
                                                  {kiv_core::element::SharedString::from_static("index"), PayloadValue::number(index)}}));
}

void Dialogs::closed(uint64_t serial, int32_t response) {
    auto found = std::find_if(m_shown.begin(), m_shown.end(), [&](const Shown& s) { return s.serial == serial; });
    if (found == m_shown.end()) return;
    Shown shown = std::move(*found);
    m_shown.erase(found);
    const int32_t index = response >= 0 && size_t(response) < shown.order.size() ? shown.order[response] : -1;
    answer(shown, index);
    if (shown.mode != Mode::Sheet) return;
    // The window is free for the next sheet of a shell that still runs.
    std::erase_if(m_shown, [](const Shown& s) { return s.mode == Mode::SheetQueued && s.shell.expired(); });
    auto next = std::find_if(m_shown.begin(), m_shown.end(),
                             [&](const Shown& s) { return s.mode == Mode::SheetQueued && s.window == shown.window; });
    if (next != m_shown.end()) begin_sheet(*next);
}

void Dialogs::window_closed(uint64_t window) {
    auto on_window = [&](const Shown& s) { return (s.mode == Mode::Sheet || s.mode == Mode::SheetQueued) && s.window == window; };
    // The queued ones first, so that taking the sheet down starts none of them.
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        if (it->mode == Mode::SheetQueued && it->window == window) {
            answer(*it, -1);
            it = m_shown.erase(it);
        } else {
            ++it;
        }
    }
    auto up = std::find_if(m_shown.begin(), m_shown.end(), on_window);
    if (up == m_shown.end()) return;
    const uint64_t serial = up->serial;
    auto* host = up->host;
    host->end_sheet(window);
    // A host that answers later finds the sheet answered already.
    closed(serial, kiv_host::system::AlertHost::ABORTED);
}

void Dialogs::clear(uint64_t shell_id) {
    std::vector<Shown> taken;
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        const bool mine = it->shell_id == shell_id || it->shell.expired();
        if (!mine || it->answer->answered) {
            ++it;
            continue;
        }
        answer(*it, -1);
        taken.push_back(*it);
        // A running modal alert leaves the list when its loop returns.
        if (it->mode == Mode::Running)
            ++it;
        else
            it = m_shown.erase(it);
    }
    for (auto& s : taken) {
        switch (s.mode) {
            case Mode::Sheet:
                s.host->end_sheet(s.window);
                break;
            case Mode::SheetQueued:
            case Mode::Waiting:
                break;
            case Mode::Running:
                if (!s.host->abort_modal())
                    kiv_core::log::write(kiv_core::log::Level::Warn, "kiv_platform_macos::system",
                                         "macos: an alert stays up under another app-modal window");
                break;
        }
    }
}

Dialogs& dialogs() {
    thread_local Dialogs instance;
    return instance;
}

}  // namespace kiv_platform_macos::system
