// The chest's stored date-time text: any text either reads back as a moment in range or is refused;
// a moment that reads back writes back to text that reads the same moment.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "frontend/packed_date_time.hpp"

using namespace canopy::packed_time;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes pick a zone offset of up to +-14 h in quarter hours.
    int quarters = static_cast<int>((data[0] | (data[1] << 8)) % 113) - 56;
    std::int64_t offset = quarters * 15 * kTicksPerMinute;
    std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    auto local = parseLocal(text, offset);
    if (!local) return 0;
    (void)calendarText(*local);
    if (auto again = formatLocal(*local, offset)) {
        auto back = parseLocal(*again, offset);
        if (!back || *back != *local) __builtin_trap();
    }
    return 0;
}
