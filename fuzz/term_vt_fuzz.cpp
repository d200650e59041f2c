// Terminal output through the built-in emulator. The first bytes choose the screen size; the rest is
// cut into pieces at places the input names, with resizes, full resets and mode changes between
// some of them. After every step the screen model's invariants hold, and a second emulator fed the
// same bytes in one piece (with the same steps between) ends on the same screen.
#include "kiv-base/term/vt/vt.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using kiv_base::term::vt::VtEmulator;

void term_fuzz_check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const auto cols = uint16_t(data[0] % 100);
    const auto rows = uint16_t(data[1] % 40);
    const uint8_t scrollback = data[2];
    std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);

    VtEmulator split(cols, rows, scrollback);
    VtEmulator whole(cols, rows, scrollback);
    // Bytes 0xF8 to 0xFB (never part of valid UTF-8) end a piece and pick a step.
    std::string piece_for_whole;
    while (!rest.empty()) {
        size_t cut = 0;
        while (cut < rest.size() && (uint8_t(rest[cut]) < 0xF8 || uint8_t(rest[cut]) > 0xFB)) ++cut;
        const std::string_view piece = rest.substr(0, cut);
        // The piece goes to the split emulator in two halves, to the whole one at once.
        split.feed(piece.substr(0, piece.size() / 2));
        term_fuzz_check(split.state().consistent());
        split.feed(piece.substr(piece.size() / 2));
        whole.feed(piece);
        term_fuzz_check(split.state().consistent());
        if (cut == rest.size()) break;
        const uint8_t step = uint8_t(rest[cut]) - 0xF8;
        const uint8_t arg = cut + 1 < rest.size() ? uint8_t(rest[cut + 1]) : 0;
        rest.remove_prefix(std::min(rest.size(), cut + 2));
        for (VtEmulator* e : {&split, &whole}) {
            switch (step) {
                case 0: e->resize(uint16_t(arg % 120), uint16_t((arg * 7) % 50)); break;
                case 1: e->feed("\x1b" "c"); break;
                case 2: e->feed(arg & 1 ? "\x1b[?1049h" : "\x1b[?1049l"); break;
                default: e->feed(arg & 1 ? "\x1b[?7;25l" : "\x1b[?7;25;1;2004h"); break;
            }
            term_fuzz_check(e->state().consistent());
        }
    }
    term_fuzz_check(split.line_count() == whole.line_count());
    for (size_t i = 0; i < whole.line_count(); ++i) term_fuzz_check(split.line(i) == whole.line(i));
    term_fuzz_check(split.cursor() == whole.cursor());
    term_fuzz_check(split.modes() == whole.modes());
    term_fuzz_check(split.take_events() == whole.take_events());
    return 0;
}
