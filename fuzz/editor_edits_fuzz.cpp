// The code editor's buffer fed an edit script: each record picks an operation (a batch of one or
// two replacements of any kind, typing at hundreds of carets, a whole-text swap, undo, redo, the end
// of a typing run) with offsets and texts of any bytes. After every step the buffer's text must
// equal a plain string edited the same way (texts normalised as the buffer stores them), hold no CR
// and only well-formed UTF-8, and its offsets and positions must agree with each other; at the end
// undoing everything must give back the first text.
#include "kiv-base/editor/text/buffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using kiv_base::editor::Buffer;
using kiv_base::editor::EditKind;
using kiv_base::editor::Selection;
using kiv_base::editor::Selections;
using kiv_base::editor::buffer::normalize;
using kiv_base::editor::buffer::Replacement;

namespace {

struct EditsReader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t word() { return uint16_t(byte() | (byte() << 8)); }
    std::string text() {
        const size_t n = byte() % 24;
        std::string out;
        while (out.size() < n && at < size) out.push_back(char(data[at++]));
        return out;
    }
};

bool edits_is_start(const std::string& t, size_t at) { return at >= t.size() || (uint8_t(t[at]) & 0xC0) != 0x80; }

size_t edits_floor(const std::string& t, size_t at) {
    at = std::min(at, t.size());
    while (!edits_is_start(t, at)) --at;
    return at;
}

void edits_check(const Buffer& b, const std::string& model) {
    const std::string text = b.text();
    if (text != model) std::abort();
    if (text.find('\r') != std::string::npos) std::abort();
    if (normalize(text) != text) std::abort();  // well-formed UTF-8 already
    size_t lines = 1;
    for (const char c : text) lines += c == '\n';
    if (b.line_count() != lines) std::abort();
    for (size_t o = 0; o <= text.size() + 1; o += 1 + o / 8) {
        const uint64_t clipped = b.clip(o);
        if (clipped != edits_floor(text, o)) std::abort();
        const auto p = b.position(o);
        if (b.offset_of(p.line, p.column) != clipped) std::abort();
        if (b.line_start(p.line) > clipped || b.line_end(p.line) < clipped) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EditsReader in{data, size};
    std::string model = normalize(in.text());
    auto made = Buffer::make(model);
    if (!made) std::abort();
    Buffer b = std::move(*made);
    const std::string first = model;
    const Selections caret = Selections::one(Selection::caret(0));
    int steps = 0;
    while (in.more() && steps++ < 200) {
        const uint8_t op = in.byte();
        switch (op % 6) {
        case 0:
        case 1:
        case 2: {
            if (op & 0x40) {
                // Typing at hundreds of carets: one text at ascending offsets, some of them equal.
                const size_t n = 256 + in.byte();
                const uint8_t step = in.byte();
                const std::string key = in.text();
                std::vector<Replacement> batch;
                size_t at = 0;
                for (size_t k = 0; k < n; ++k) {
                    at = edits_floor(model, std::min(model.size(), at + (step >> (k % 8) & 3)));
                    batch.push_back({at, at, key});
                }
                std::string next = model;
                for (auto it = batch.rbegin(); it != batch.rend(); ++it) next.insert(it->start, normalize(key));
                b.edit(batch, caret, caret, EditKind(op % 3));
                model = next;
                break;
            }
            // One or two ascending replacements on character boundaries of the model.
            const size_t a = edits_floor(model, in.word() % (model.size() + 1));
            const size_t b1 = edits_floor(model, a + in.byte() % 8);
            std::vector<Replacement> batch{{a, b1, in.text()}};
            std::string next = model;
            if (op & 0x10) {
                const size_t c = edits_floor(model, b1 + in.byte() % 8);
                const size_t d = edits_floor(model, c + in.byte() % 4);
                batch.push_back({c, d, in.text()});
                next.replace(c, d - c, normalize(batch[1].text));
            }
            next.replace(a, b1 - a, normalize(batch[0].text));
            const auto kind = EditKind(op % 3);
            b.edit(batch, caret, caret, kind);
            model = next;
            break;
        }
        case 3: {
            const std::string t = in.text();
            if (!b.set_text(t, caret, caret)) std::abort();
            model = normalize(t);
            break;
        }
        case 4:
            if (b.undo()) model = b.text();
            break;
        default:
            if (op & 0x20) {
                b.end_run();
            } else if (b.redo()) {
                model = b.text();
            }
            break;
        }
        edits_check(b, model);
    }
    while (b.undo()) {
    }
    if (b.text() != first) std::abort();
    return 0;
}
