// The converter's clock seam: the system clock unless a test has put a fixed one in its place.
#include "ConverterClock.h"

namespace {
std::function<std::time_t()>& clock_function() {
    static std::function<std::time_t()> clock;
    return clock;
}
}  // namespace

std::time_t converter_now() {
    const auto& clock = clock_function();
    return clock ? clock() : std::time(nullptr);
}

void set_converter_clock(std::function<std::time_t()> clock) {
    clock_function() = std::move(clock);
}
