// ulbrathe: the site's 7-bit text filter. Copies standard input (or the named file) to standard
// output keeping TAB, LF, CR and the printable bytes 0x20-0x7E, and reports what it dropped.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Filters a byte stream down to plain ASCII text. main reads blocks, asks kept about each byte,
// packs the accepted ones into a second buffer and counts the others by value. Output is checked
// after each block and again at the final flush, and drop_report turns the counts into one line
// for standard error. Dropped bytes are not an error: the exit status stays 0, with 1 for input or
// output failures and 2 for wrong usage.
bool kept(unsigned char c) {
    return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7E);
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// "dropped 3 bytes: 0x00 x2, 0xc3 x1"
std::string drop_report(const std::array<unsigned long, 256>& dropped, unsigned long total) {
    // Bytes are listed in rising order of value, and those never dropped are skipped.
    std::string text = "dropped " + std::to_string(total) + (total == 1 ? " byte:" : " bytes:");
    const char* sep = " ";
    for (int b = 0; b < 256; ++b) {
        if (dropped[b] == 0)
            continue;
        // The longest entry is 28 characters: separator 2, "0xff" 4, " x" 2 and a 64-bit count of
        // 20 digits.
        char part[40];
        std::snprintf(part, sizeof part, "%s0x%02x x%lu", sep, b, dropped[b]);
        text += part;
        sep = ", ";
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fputs("usage: ulbrathe [file]  (reads standard input without a file)\n", stderr);
        return 2;
    }
    // Owns only a file opened here; standard input is used through the plain pointer and never
    // closed.
    std::unique_ptr<FILE, FileCloser> opened;
    FILE* in = stdin;
    if (argc == 2) {
        opened.reset(std::fopen(argv[1], "rb"));
        if (!opened) {
            std::fprintf(stderr, "ulbrathe: %s: %s\n", argv[1], std::strerror(errno));
            return 1;
        }
        in = opened.get();
    }
    std::array<unsigned long, 256> dropped{};
    unsigned long total = 0;
    static char buffer[1 << 16];
    static char kept_bytes[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        std::size_t k = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(buffer[i]);
            if (kept(c)) {
                kept_bytes[k++] = buffer[i];
            } else {
                ++dropped[c];
                ++total;
            }
        }
        // A block with nothing to keep gives k = 0, and fwrite then returns 0, so it passes.
        if (std::fwrite(kept_bytes, 1, k, stdout) != k) {
            std::fprintf(stderr, "ulbrathe: write error: %s\n", std::strerror(errno));
            return 1;
        }
    }
    // fread returns 0 both at the end and on failure; only ferror tells them apart.
    if (std::ferror(in)) {
        std::fprintf(stderr, "ulbrathe: read error: %s\n", std::strerror(errno));
        return 1;
    }
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "ulbrathe: write error: %s\n", std::strerror(errno));
        return 1;
    }
    if (total > 0)
        std::fprintf(stderr, "ulbrathe: %s\n", drop_report(dropped, total).c_str());
    return 0;
}
