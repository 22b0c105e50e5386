// Any bytes as a text table: parsing and every lookup stay inside the table.
#include <cstddef>
#include <cstdint>

#include "qel2ex/Excel.h"

// Loads the bytes as a table and calls its getters with column, row and sub-value indexes from -1
// up to at most 7, 7 and 3, so a small table is also read just outside its edges.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Excel excel;
    excel.setContent(reinterpret_cast<const char*>(data), size);
    const int columns = excel.getXcount();
    const int rows = excel.getYcount();
    for (int y = -1; y <= rows && y < 8; ++y) {
        for (int x = -1; x <= columns && x < 8; ++x) {
            for (int z = -1; z < 4; ++z) {
                excel.getInt(x, y, z);
                excel.getFloat(x, y, z);
                excel.getString(x, y, z);
            }
            excel.getZcount(x, y);
        }
    }
    if (columns > 0) excel.getYIndex(excel.getString(0, 0, 0));
    return 0;
}
