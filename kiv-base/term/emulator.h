#pragma once
// What the terminal component knows of an emulator: the styled lines it reports, the events it
// queues while parsing, and the seven operations it offers. The component never parses output
// itself; an application may hand it an emulator of its own through `TerminalEmulatorFactory`, and
// without one it uses the built-in `vt::VtEmulator`.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_base::term::emulator {

// A colour of the palette model: a palette entry, a direct colour, or the component's default. The
// bytes a variant does not use are always zero, so equality compares what the variant carries.
class TerminalColor {
public:
    enum class Tag : uint8_t { Indexed = 0, Rgb = 1, Default = 2 };

    constexpr TerminalColor() = default;
    static constexpr TerminalColor indexed(uint8_t i) { return TerminalColor(Tag::Indexed, i, 0, 0); }
    static constexpr TerminalColor rgb(uint8_t r, uint8_t g, uint8_t b) { return TerminalColor(Tag::Rgb, r, g, b); }
    static constexpr TerminalColor default_color() { return TerminalColor(); }

    constexpr Tag tag() const { return m_tag; }
    constexpr bool is_default() const { return m_tag == Tag::Default; }
    constexpr uint8_t index() const { return m_a; }
    constexpr uint8_t r() const { return m_a; }
    constexpr uint8_t g() const { return m_b; }
    constexpr uint8_t b() const { return m_c; }
    constexpr bool operator==(const TerminalColor&) const = default;

private:
    constexpr TerminalColor(Tag tag, uint8_t a, uint8_t b, uint8_t c) : m_tag(tag), m_a(a), m_b(b), m_c(c) {}
    Tag m_tag = Tag::Default;
    uint8_t m_a = 0;
    uint8_t m_b = 0;
    uint8_t m_c = 0;
};
static_assert(sizeof(TerminalColor) == 4);

// The style of a cell or a run: seven flags in this order, then the two colours. The flags share
// one byte, so that a cell is 16 bytes and rows fill and copy as plain memory.
struct TerminalStyle {
    bool bold : 1 = false;
    bool dim : 1 = false;
    bool italic : 1 = false;
    bool underline : 1 = false;
    bool strikethrough : 1 = false;
    bool inverse : 1 = false;
    bool hidden : 1 = false;
    TerminalColor fg;
    TerminalColor bg;
    bool operator==(const TerminalStyle&) const = default;
    bool plain() const { return *this == TerminalStyle{}; }
};
static_assert(sizeof(TerminalStyle) == 9);

// One maximal stretch of equally styled text within a line: a character per occupied cell (the
// second cell of a wide character adds nothing), each with the combining marks that joined it. A
// `narrow` run is one wide character whose second cell was written over: it stands in one cell.
struct TerminalRun {
    std::string text;
    TerminalStyle style;
    bool narrow = false;
    bool operator==(const TerminalRun&) const = default;
};

// A line: merged runs, left to right, without trailing default blanks. An empty line has no runs.
struct TerminalLine {
    std::vector<TerminalRun> runs;
    bool operator==(const TerminalLine&) const = default;
    // The runs' texts one after another.
    std::string text() const;
};

struct TitleEvent {
    std::string title;
    bool operator==(const TitleEvent&) const = default;
};
struct BellEvent {
    bool operator==(const BellEvent&) const = default;
};
// Bytes the host program must receive as if typed (device attributes, status and position reports).
struct ReplyEvent {
    std::string bytes;
    bool operator==(const ReplyEvent&) const = default;
};
using TerminalEmulatorEvent = std::variant<TitleEvent, BellEvent, ReplyEvent>;

struct TerminalModes {
    bool application_cursor_keys = false;
    bool bracketed_paste = false;
    bool operator==(const TerminalModes&) const = default;
};

struct CursorCell {
    uint16_t col = 0;
    uint16_t row = 0;
    bool operator==(const CursorCell&) const = default;
};

// The largest grid an emulator is asked for: a layout of a huge view or a tiny font would otherwise
// ask for 65,535 × 65,535 cells.
inline constexpr uint16_t MAX_COLS = 1024;
inline constexpr uint16_t MAX_ROWS = 1024;
// The most scrollback lines a terminal keeps, whatever its `scrollback` asks for.
inline constexpr uint32_t MAX_SCROLLBACK = 1'000'000;
// The most events that wait between two `take_events`; later ones are dropped (a flood of status
// queries would otherwise queue a reply each without end).
inline constexpr size_t MAX_EVENTS = 1024;

class TerminalEmulator {
public:
    virtual ~TerminalEmulator() = default;
    // Consumes output of the host program; a sequence cut between two calls is completed by the next.
    virtual void feed(std::string_view bytes) = 0;
    // Sets the screen size in cells, each at least 1; the same size changes nothing.
    virtual void resize(uint16_t cols, uint16_t rows) = 0;
    // Scrollback lines plus screen rows.
    virtual size_t line_count() const = 0;
    // Line `index` from the oldest scrollback line through the screen rows; past the end, empty.
    virtual TerminalLine line(size_t index) const = 0;
    // The cursor cell (row from the top of the screen); none while the cursor is hidden.
    virtual std::optional<CursorCell> cursor() const = 0;
    // The events queued since the last call, oldest first.
    virtual std::vector<TerminalEmulatorEvent> take_events() = 0;
    virtual TerminalModes modes() const = 0;
};

// The context value through which an application hands the component an emulator of its own:
// called once per component with 80 columns, 24 rows and the scrollback limit.
struct TerminalEmulatorFactory {
    std::shared_ptr<const std::function<std::unique_ptr<TerminalEmulator>(uint16_t, uint16_t, size_t)>> make;
    bool operator==(const TerminalEmulatorFactory&) const = default;
};

}  // namespace kiv_base::term::emulator
