#pragma once
// A broken invariant or a programming error (no runtime entered, a dead handle, a state the core
// must set first). It is thrown, caught where component failures are caught and turned into a
// component failure; anywhere else it stops the engine with its message, which is a full sentence.

#include <exception>
#include <string>

namespace kiv_core {

class Fatal : public std::exception {
public:
    explicit Fatal(std::string message) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }
    const std::string& message() const noexcept { return m_message; }

private:
    std::string m_message;
};

// Throws a `Fatal` with the given message; kept out of line so hot paths stay small.
[[noreturn]] void fatal(std::string message);

}  // namespace kiv_core
