#pragma once
// A reader of JSON text straight into the system's JSON values, for texts large enough that the
// general parser's cost shows. It accepts exactly what `Json::parse` accepts (strict JSON, a
// byte-order mark at the very start, the four white-space characters, UTF-8 checked as the parser
// checks it, a NUL byte after the value taken for the end of the text) and gives the same values: a number without fraction or exponent is an unsigned
// integer when it is not negative, a signed one when it is, and floating point past their range;
// a key given twice keeps its first place and its last value. It never recurses, so any depth
// reads, and a reader can check a value without building it, or build it only to a depth.
//
// It tells only whether the text is JSON, never where it is not: callers that report the parser's
// messages keep the parser.

#include "kiv-core/element/json.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::element {

// The whole text as one JSON value, or none when it is not JSON.
std::optional<Json> read_json(std::string_view text);

// A position in a JSON text, for callers that read its outer structure themselves. Each reading
// function skips the white space before what it reads and answers false when the text does not
// hold it there (the position is then unspecified).
class JsonReader {
public:
    // The text, past a byte-order mark at its start; false when the text starts with part of one.
    explicit JsonReader(std::string_view text);
    bool started() const { return m_started; }

    // Whether `c` comes next (not taken), or takes it when it does.
    bool peek(char c);
    bool take(char c);
    // A string, unescaped.
    bool string(std::string& out);
    // A value, built. Where it nests deeper than `max_depth` (itself at depth 0) it is read to its
    // end without being built, `out` is left null and `too_deep` set.
    bool value(Json& out, size_t max_depth, bool& too_deep);
    // A value, read to its end and checked, not built.
    bool skip();
    // Whether only white space is left, or white space and then a NUL byte, after which the parser
    // reads nothing either.
    bool at_end();

private:
    const char* m_at;
    const char* m_end;
    bool m_started = true;
    // What `value` keeps between its steps: the open containers' kinds (1 for an object), and while
    // building, where each one's members begin among the values and keys read so far.
    std::vector<uint8_t> m_kinds;
    std::vector<std::pair<size_t, size_t>> m_starts;
    std::vector<Json> m_values;
    std::vector<std::string> m_keys;
    std::string m_scratch;

    void space();
    bool read_string(std::string& out);
    bool scan_string(std::string_view& plain);
    bool escaped_string(const char* from, std::string& out);
    bool number(Json* out);
    bool literal(std::string_view word);
    bool walk(Json* out, size_t max_depth, bool& too_deep);
};

}  // namespace kiv_core::element
