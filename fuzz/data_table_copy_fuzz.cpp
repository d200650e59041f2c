// Copied cells split back: any cells (the input cut at 0x1F bytes into cells and at 0x1E bytes into
// rows) quoted and joined as a copy joins them come back as exactly those cells.
#include "kiv-base/data_table/copy.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::vector<std::string>> cells(1, std::vector<std::string>(1));
    for (size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\x1F') cells.back().emplace_back();
        else if (c == '\x1E') cells.emplace_back(1);
        else cells.back().back() += c;
    }
    std::string text;
    for (size_t r = 0; r < cells.size(); ++r) {
        if (r > 0) text += '\n';
        for (size_t k = 0; k < cells[r].size(); ++k) {
            if (k > 0) text += '\t';
            kiv_base::data_table::write_copied_cell(cells[r][k], text);
        }
    }
    if (kiv_base::data_table::split_copied(text) != cells) std::abort();
    return 0;
}
