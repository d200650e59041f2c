#pragma once
// Links opened with the application, files opened with it and changes of the app URL, over the
// event side's state alone (url_schemes.cpp): `Core::set_url_schemes` and `Core::url_scheme` hand
// over to these, so that the file takes this header instead of the whole core.

#include <cstdint>
#include <string>
#include <vector>

namespace kiv_core::core::events {

struct EventState;

// As `Core::set_url_schemes`: the schemes the application claims, kept in lower case.
void set_url_schemes(EventState& ev, std::vector<std::string> schemes);
// As `Core::url_scheme`: checks a reported link, file or app-URL change and records or queues it.
void take_reported_url(EventState& ev, std::string url, bool page, bool quiet, uint8_t kind);

}  // namespace kiv_core::core::events
