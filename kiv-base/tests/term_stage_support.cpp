// What the terminal's stage tests read on the engine thread and of the stage's surface.

#include "kiv-base/tests/term_stage_support.h"

#include "kiv-base/term/row.h"
#include "kiv-base/testing/term_calls.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/system/clipboard.h"
#include "kiv-platform-macos/mount/mounter.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/headless_services.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <fmt/format.h>

#include <cmath>
#include <utility>

namespace kiv_base::term::testing {

namespace ambient = kiv_core::element::ambient;
using kiv_base::testing::WidgetStage;

kiv_host::headless::HeadlessEditor* term_editor(WidgetStage& stage) {
    auto& window = static_cast<kiv_host::headless::HeadlessWindow&>(stage.app().window());
    for (auto it = window.editors().rbegin(); it != window.editors().rend(); ++it) {
        auto* e = static_cast<kiv_host::headless::HeadlessEditor*>(it->get());
        if (!e->removed()) return e;
    }
    return nullptr;
}

float term_advance(WidgetStage& stage) {
    float advance = 0;
    stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        advance = ambient::measure_text("13px monospace", "0000000000") / 10.0f;
    });
    return advance;
}

std::optional<bool> term_apple_keys(WidgetStage& stage) {
    std::optional<bool> apple;
    stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        apple = ambient::apple_keys();
    });
    return apple;
}

size_t term_advances_cached(WidgetStage& stage) {
    size_t n = 0;
    stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        n = row::advances_cached();
    });
    return n;
}

void term_put_on_clipboard(WidgetStage& stage, std::string_view text) {
    stage.app().services().clipboard.write(
        {{std::string(kiv_host::system::TEXT_TYPE), std::vector<uint8_t>(text.begin(), text.end())}});
}

namespace {

// Reads the terminal once every engine turn from the next one on, until the text shows `last`.
// Started before a write, it reads ahead of the slice of the turn: what the turns before fed and
// committed.
ambient::Async<ambient::Unit> term_read_every_turn(kiv_core::core::Core* core, std::string last,
                                                   std::shared_ptr<std::vector<TermTurn>> turns) {
    for (int turn = 0; turn < 100'000; ++turn) {
        co_await ambient::NextTurn();
        const std::string json = kiv_base::testing::terminal_call_on_engine(*core, "text");
        std::string text = json.empty() || json.front() != '"'
                               ? json
                               : kiv_core::element::Json::parse(json).get<std::string>();
        const bool done = text.find(last) != std::string::npos;
        turns->push_back(TermTurn{std::move(text), core->batches});
        if (done) break;
    }
}

std::string term_hex(kiv_core::style::Color c) { return fmt::format("#{:08x}", c.value); }

// The bytes of `text` from UTF-16 offset `from` to `to`.
std::string term_utf16_slice(const std::string& text, uint32_t from, uint32_t to) {
    std::string out;
    uint32_t unit = 0;
    for (size_t i = 0; i < text.size();) {
        const auto b = uint8_t(text[i]);
        const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (unit >= from && unit < to) out.append(text, i, n);
        unit += n == 4 ? 2 : 1;
        i += n;
    }
    return out;
}

}  // namespace

std::optional<std::string> term_write_reading_every_turn(WidgetStage& stage,
                                                         const kiv_core::element::reactive::Owner& owner,
                                                         std::string bytes, std::string last,
                                                         std::shared_ptr<std::vector<TermTurn>> turns) {
    std::optional<std::string> written;
    const bool looked = stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        owner.scope([&] { (void)ambient::spawn<ambient::Unit>(term_read_every_turn(&core, last, turns)); });
        std::vector<kiv_core::element::Json> args;
        args.emplace_back(std::move(bytes));
        written = kiv_base::testing::terminal_call_on_engine(core, "write", std::move(args));
    });
    if (!looked) return std::nullopt;
    return written;
}

std::string term_row_listing(WidgetStage& stage, int row) {
    const float top = 16.0f + 18.0f * float(row);
    const auto& views = stage.app().surface().mount().views();
    std::string out;
    for (const auto& v : stage.app().mounted()) {
        if (v.hidden || v.frame.y < top - 1.5f || v.frame.y >= top + 17.0f || v.frame.height > 20.0f)
            continue;
        const auto found = views.find(v.id);
        if (found == views.end() || !found->second) continue;
        const auto& state = found->second->state();
        const bool text = v.kind == kiv_platform_macos::view::ViewKind::Text;
        out += fmt::format("{} x={} w={}", text ? "text" : "view", v.frame.x - 16.0f, v.frame.width);
        if ((state.style->background_color.value & 0xFF) != 0)
            out += " bg=" + term_hex(state.style->background_color);
        if (text && state.text && state.text->text) {
            const auto& drawn = *state.text->text;
            for (const auto& span : drawn.spans) {
                const std::string piece = term_utf16_slice(drawn.text, span.start, span.end);
                if (piece.empty()) continue;
                out += fmt::format(" [\"{}\" {}", piece, term_hex(span.style.color));
                if (span.style.font_weight != 400) out += fmt::format(" w{}", span.style.font_weight);
                if (span.style.italic) out += " italic";
                if (span.style.underline) out += " underline";
                if (span.style.line_through) out += " line-through";
                if (span.style.letter_spacing != 0)
                    out += fmt::format(" spacing={:.2f}", span.style.letter_spacing);
                out += "]";
            }
        }
        out += "\n";
    }
    return out;
}

std::vector<std::string> term_text_rows(WidgetStage& stage, int rows) {
    const auto& views = stage.app().surface().mount().views();
    std::vector<std::string> out(static_cast<size_t>(rows));
    for (const auto& v : stage.app().mounted()) {
        if (v.hidden || v.frame.height > 20.0f || v.kind != kiv_platform_macos::view::ViewKind::Text)
            continue;
        const int row = int(std::floor((v.frame.y + 1.5f - 16.0f) / 18.0f));
        if (row < 0 || row >= rows) continue;
        std::string& shown = out[size_t(row)];
        shown += fmt::format("#{} \"{}\"", v.id, v.text);
        if (const auto found = views.find(v.id); found != views.end() && found->second) {
            const auto& state = found->second->state();
            if (state.text && state.text->text)
                for (const auto& span : state.text->text->spans) shown += " " + term_hex(span.style.color);
        }
        shown += "; ";
    }
    return out;
}

std::vector<TermBox> term_row_boxes(WidgetStage& stage, int row) {
    const float top = 16.0f + 18.0f * float(row);
    const auto& views = stage.app().surface().mount().views();
    std::vector<TermBox> out;
    for (const auto& v : stage.app().mounted()) {
        if (v.hidden || v.frame.y < top - 1.5f || v.frame.y >= top + 17.0f || v.frame.height > 20.0f)
            continue;
        const auto found = views.find(v.id);
        if (found == views.end() || !found->second || v.kind == kiv_platform_macos::view::ViewKind::Text)
            continue;
        const auto& state = found->second->state();
        if ((state.style->background_color.value & 0xFF) == 0 || v.frame.width < 0.5f) continue;
        out.push_back(TermBox{v.id, float(v.frame.x) - 16.0f, float(v.frame.width),
                              term_hex(state.style->background_color)});
    }
    return out;
}

}  // namespace kiv_base::term::testing
