#pragma once
// The reader of the `capabilities` object of an application's manifest (kiv.json). A manifest
// without the object gets `Capabilities::all`; an object with a key the reader does not know, or a
// value of the wrong form, is refused with a text that names the key and the form it expects, so a
// misspelt grant is never silently read as "not granted" or as something else.

#include "kiv-core/access/access.h"

#include "kiv-core/element/json_fwd.h"
#include <tl/expected.hpp>

#include <string>

namespace kiv_core::access {

// The capabilities of one `capabilities` object.
tl::expected<Capabilities, std::string> read_capabilities(const kiv_core::element::Json& object);
// The capabilities a whole manifest declares: `Capabilities::all` when it has no `capabilities` key.
tl::expected<Capabilities, std::string> manifest_capabilities(const kiv_core::element::Json& manifest);

// A socket grant as the manifest writes it: host, ":" and port, an IPv6 address in brackets. The
// host comes out in lower case, without brackets or a trailing dot.
tl::expected<SocketGrant, std::string> read_socket(std::string_view text);

}  // namespace kiv_core::access
