#include "kiv-engine/error/app_error.h"

#include "kiv-core/text/white_space.h"

namespace kiv_engine::error {

namespace {

bool begins_stack_line(std::string_view line) {
    while (size_t n = kiv_core::text::white_space_at(line)) line.remove_prefix(n);
    return line.starts_with("at ");
}

}  // namespace

AppError AppError::make(uint8_t kind, std::string_view text) {
    AppError error;
    error.kind = kind;
    size_t first_end = text.find('\n');
    size_t line_start = first_end == std::string_view::npos ? text.size() : first_end + 1;
    while (line_start < text.size()) {
        size_t end = text.find('\n', line_start);
        size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (begins_stack_line(text.substr(line_start, next - line_start))) {
            // The message ends before the line break that ends the previous line.
            error.message = std::string(text.substr(0, line_start - 1));
            error.stack = std::string(text.substr(line_start));
            return error;
        }
        line_start = next;
    }
    error.message = std::string(text);
    return error;
}

AppError AppError::with_package(std::shared_ptr<const PackageInfo> info) && {
    package = std::move(info);
    return std::move(*this);
}

std::string AppError::display() const {
    if (!stack) return message;
    return message + "\n" + *stack;
}

}  // namespace kiv_engine::error
