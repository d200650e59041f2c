#pragma once
// One running instance per application on the desktop's session bus. The first process of an
// application owns its name there and serves the desktop's application interface
// (org.freedesktop.Application): a later launch hands its URLs to it ("Open") or asks for its window
// ("Activate") and ends. Files the toolkit reports as opened with the application arrive the same way.
// Without a bus every launch runs on its own.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv_host::qt {

class QtAppInstance {
public:
    // `app_id` names the application ("dev.kiv.tidings"); `bus_address` the bus, empty for the
    // session bus.
    QtAppInstance(const std::string& app_id, const std::string& bus_address = {});
    ~QtAppInstance();
    QtAppInstance(const QtAppInstance&) = delete;
    QtAppInstance& operator=(const QtAppInstance&) = delete;

    // Whether this process is the application's instance: it owns the name, or there is no bus.
    bool first() const;
    // Hands `urls` to the instance that owns the name (none: asks it to come forward). False when
    // this process is the instance or the other one did not answer.
    bool hand_over(const std::vector<std::string>& urls);
    // Called on the main thread when a later launch (or the toolkit) opens URLs, or asks for the
    // application again.
    void set_handlers(std::function<void(std::vector<std::string>)> open, std::function<void()> reopen);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// The bus name and object path of an application id, made valid where the id is not: other
// characters become "_", an element may not start with a digit, and a one-element id is put under
// "dev.kiv".
std::string bus_name_of(const std::string& app_id);
std::string object_path_of(const std::string& bus_name);

}  // namespace kiv_host::qt
