#pragma once
// The escape-sequence parser of the built-in emulator: a DEC/ANSI state machine over UTF-8 that
// turns output bytes into calls of a `Handler`. What it keeps between two `feed`s is only the state
// of a sequence cut short, so any split of the same bytes makes the same calls.
//
// - UTF-8: an invalid sequence, an overlong form, a surrogate or a value past U+10FFFF prints one
//   U+FFFD; a byte that breaks off a sequence is read again on its own after the U+FFFD.
// - CSI: up to MAX_PARAMS parameters of up to MAX_VALUES values in all (the first value, then the
//   ":"-separated sub-parameters), each saturating at 65535; up to MAX_INTERMEDIATES intermediate
//   and private-marker bytes. More than that sets the overflow flag, and the handler is still told.
// - OSC: ";"-separated byte strings, ended by BEL or ST (ESC \); a payload past MAX_OSC bytes is
//   dropped whole and the parser waits for its terminator.
// - DCS, SOS, PM and APC strings are passed over unkept up to ST.
// - CAN and SUB abort any sequence; ESC starts a new one anywhere, and C0 controls inside an escape
//   or control sequence are executed where they stand.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::term::vt {

inline constexpr size_t MAX_PARAMS = 32;
inline constexpr size_t MAX_VALUES = 64;
inline constexpr size_t MAX_INTERMEDIATES = 4;
inline constexpr size_t MAX_OSC = 4096;

// One CSI parameter: its first value, then its sub-parameters; a missing value is 0.
using Param = std::span<const uint16_t>;

// The parameters of a CSI sequence as the parser hands them over.
class Params {
public:
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    Param operator[](size_t i) const {
        return Param(m_values.data() + m_starts[i], m_starts[i + 1] - m_starts[i]);
    }

private:
    friend class Parser;
    std::array<uint16_t, MAX_VALUES> m_values{};
    std::array<uint8_t, MAX_PARAMS + 1> m_starts{};
    size_t m_count = 0;
};

class Handler {
public:
    virtual ~Handler() = default;
    // A printable character (never a C0 control).
    virtual void print(char32_t c) = 0;
    // A run of printable ASCII characters, 0x20 to 0x7E; the same as one `print` each.
    virtual void print_ascii(std::string_view text) = 0;
    virtual void execute(uint8_t control) = 0;
    virtual void csi_dispatch(const Params& params, std::string_view intermediates, bool ignore, char final) = 0;
    virtual void esc_dispatch(std::string_view intermediates, bool ignore, char final) = 0;
    virtual void osc_dispatch(std::span<const std::string_view> params) = 0;
};

class Parser {
public:
    void feed(std::string_view bytes, Handler& handler);
    // Back to the ground state, forgetting a sequence cut short.
    void reset();

private:
    enum class State : uint8_t {
        Ground,
        Escape,
        EscapeIntermediate,
        CsiEntry,
        CsiParam,
        CsiIntermediate,
        CsiIgnore,
        Osc,
        OscEscape,
        String,
        StringEscape,
    };

    void byte(uint8_t b, Handler& handler);
    void utf8(uint8_t b, Handler& handler);
    // A control sequence of digits and ";" only, whole within the bytes from `p` (after its "ESC ["),
    // dispatched at once: answers the byte after its final, or null (nothing done) for any other.
    const uint8_t* plain_csi(const uint8_t* p, const uint8_t* end, Handler& handler);
    void clear_sequence();
    void param_byte(uint8_t b);
    void finish_param();
    void collect(uint8_t b);
    void csi_final(uint8_t b, Handler& handler);
    void osc_text(std::string_view text);
    void dispatch_osc(Handler& handler);

    State m_state = State::Ground;
    // A UTF-8 character cut short: the code point so far, the bytes still to come, the smallest value
    // its length may encode.
    uint32_t m_code = 0;
    uint8_t m_need = 0;
    uint32_t m_min = 0;

    Params m_params;
    size_t m_value_count = 0;
    uint32_t m_value = 0;
    bool m_has_value = false;
    bool m_in_param = false;
    std::array<char, MAX_INTERMEDIATES> m_intermediates{};
    size_t m_intermediate_count = 0;
    bool m_ignore = false;

    std::string m_osc;
    bool m_osc_dropped = false;
};

}  // namespace kiv_base::term::vt
