// Camera files; the lap length comes from the first input byte so that short and long laps,
// and a zero lap, are all tried. A converted file keeps its header and converts again.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "sidefiles/cameras.h"

using namespace trackrev;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size < 1 || size > INT32_MAX) return 0;
    static const double laps[] = {1000.0, 0.0, 4023.36, 0.5, 1e9, -100.0};
    double lap = laps[data[0] % (sizeof laps / sizeof laps[0])];
    Image image(data + 1, data + size);
    auto n = static_cast<std::int32_t>(image.size());
    if (!run_guarded(fixed_messages::cameras_set(), [&] { reverse_cameras(image.data(), n, lap); })) return 0;
    FUZZ_CHECK(n >= 12 && std::memcmp(image.data(), data + 1, 12) == 0, "camera header changed");
    FUZZ_CHECK(run_guarded(fixed_messages::cameras_set(), [&] { reverse_cameras(image.data(), n, lap); }),
               "a converted camera file was refused");
    return 0;
}
