// The converter's one source of the current time, so that tests can fix "now" (hold dates that
// count from the run's time, provenance texts) without changing what the program does.
#pragma once

#include <ctime>
#include <functional>

std::time_t converter_now();

// Replaces the clock; an empty function puts the system clock back.
void set_converter_clock(std::function<std::time_t()> clock);
