#include "kiv-core/element/component/error.h"

#include <stdexcept>
#include <string>

namespace kiv_core::element::component {

std::string panic_message(std::exception_ptr payload) {
    if (!payload) return "a panic";
    try {
        std::rethrow_exception(payload);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& text) {
        return text;
    } catch (const char* text) {
        return text ? std::string(text) : std::string("a panic");
    } catch (...) {
        return "a panic";
    }
}

}  // namespace kiv_core::element::component
