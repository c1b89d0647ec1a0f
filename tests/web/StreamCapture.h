// What a writer puts on a stream, as a string (through an in-memory stream).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace velk_test {

template <typename Writer>
std::string capture(Writer write) {
    char* data = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&data, &size);
    write(out);
    std::fclose(out);
    std::string text(data, size);
    std::free(data);
    return text;
}

} // namespace velk_test
