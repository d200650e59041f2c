#pragma once
// xcb replies are malloc'ed by the library and freed by the caller: owned here, freed on every path.

#include <cstdlib>
#include <memory>

namespace kiv_host::x11 {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* raw) {
    return Reply<T>(raw, &std::free);
}

}  // namespace kiv_host::x11
