// Fuzz target of the item store reader: arbitrary headers, index entries and item bytes
// must be refused with codes, never read out of bounds or over-allocated.
//
// Input: 32 header bytes for block 0, a 2-byte little-endian length L, L bytes laid out
// from block 1 on (the items), and the rest laid out from block 2 on (the index). Inputs
// of three blocks or more are taken as a whole file instead.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "FileNavigator.h"

namespace {

constexpr std::size_t kBlock = 8192;

std::string LayOut(const std::uint8_t* data, std::size_t size) {
    if (size >= 3 * kBlock)
        return std::string(reinterpret_cast<const char*>(data), size);
    std::string file(3 * kBlock, '\0');
    const std::size_t header = size < 32 ? size : 32;
    file.replace(0, header, reinterpret_cast<const char*>(data), header);
    if (size < 34)
        return file;
    const std::size_t itemBytes = std::min<std::size_t>(data[32] | data[33] << 8, size - 34);
    const std::string items(reinterpret_cast<const char*>(data + 34), itemBytes);
    const std::string index(reinterpret_cast<const char*>(data + 34 + itemBytes),
                            size - 34 - itemBytes);
    file.replace(kBlock, items.size(), items);
    file.replace(2 * kBlock, index.size(), index);
    return file;
}

void ReadItem(FileNavigator& nav, Word item) {
    int err = 0;
    uWord n = 0;
    std::free(nav.GetString(item, err));
    char** strings = nav.GetStrings(item, n, err);
    for (uWord i = 0; strings != nullptr && i < n; ++i)
        std::free(strings[i]);
    std::free(strings);
    nav.GetWord(item, err);
    nav.GetUWord(item, err);
    std::free(nav.GetWords(item, n, err));
    std::free(nav.GetUWords(item, n, err));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file = LayOut(data, size);
    const char* path = "itemstore-fuzz.odb";
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return 0;
    const bool written = write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size());
    close(fd);
    if (!written)
        return 0;
    FileNavigator nav;
    if (nav.OpenFile(path, READ_MODE, 0) != 0 || nav.ReadFileHeader() != 0)
        return 0;
    for (Word item = -1; item < 300; ++item)
        ReadItem(nav, item);
    nav.CloseFile();
    return 0;
}
