// The WGSL front end on any text: a user shader's source reaches it from scripts. Compiling runs the
// parser, the validator, the uniform reflection and the GLSL emission; the bare front end runs on the
// text alone too, without the prelude.
#include "kiv-core/shader/compile.h"
#include "kiv-core/shader/wgsl/wgsl.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)kiv_core::shader::compile_source(text);
    auto module = kiv_core::shader::wgsl::parse(text);
    if (module && kiv_core::shader::wgsl::validate(*module)) {
        for (const auto& f : module->functions)
            for (const auto& g : module->functions)
                if (f.stage == kiv_core::shader::wgsl::Stage::Vertex && g.stage == kiv_core::shader::wgsl::Stage::Fragment)
                    (void)kiv_core::shader::wgsl::emit_glsl(*module, f.name, g.name);
    }
    return 0;
}
