// The process-wide log. Entries are built in memory (header, "--> ", text) and
// written with one write on a descriptor opened with O_APPEND, so concurrent
// processes appending to the shared log never split each other's entries. The
// formatter hands every conversion to snprintf; buffers are fixed and bounded.
#include "jeq_misclib.h"

#include "jeq_string_util.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <fcntl.h>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr size_t kMessageSize = 200000;  // the formatter's message and conversion buffers
constexpr size_t kMessageLimit = 199998; // a conversion is appended only below this length
constexpr size_t kEntrySize = kMessageSize + 1024;
constexpr int kHighestLevel = 10;
constexpr int kFirstDebugLevel = 4;

int JEQDEBUGLEVEL = 2;
int JEQSHOWSTDOUT = 0;
int elog = -1; // the open log's descriptor, or -1
time_t time0 = 0;
char PROGRAM_NAME[100] = "";

// Static, not on the stack: one log call at a time per process.
char g_message[kMessageSize];
char g_conversion[kMessageSize];
char g_entry[kEntrySize];

struct HeaderFormat {
    int level;
    const char* format; // arguments: program name, date
};

constexpr HeaderFormat kHeaders[] = {
    {1, "Error message from %s on %s\n"},
    {2, "Warning message from %s on %s\n"},
    {3, "Message from %s on %s\n"},
};
// Arguments: level, program name, date, elapsed seconds.
constexpr const char* kDebugHeader = "Debug[%2d] message from %s on %s (%8.2f secs)\n";

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

// ---- writing -----------------------------------------------------------------

void write_all(int fd, const char* data, size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return; // write errors of the log are not reported
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
}

// Joins the parts in one buffer and writes them with a single write.
void write_entry(std::initializer_list<std::string_view> parts) {
    size_t total = 0;
    for (auto part : parts) {
        total += part.size();
    }
    char* buffer = g_entry;
    std::unique_ptr<char, FreeDeleter> large;
    if (total > kEntrySize) {
        large.reset(static_cast<char*>(std::malloc(total)));
        if (large) {
            buffer = large.get();
        } else {
            total = kEntrySize; // cut rather than split the entry
        }
    }
    size_t at = 0;
    for (auto part : parts) {
        size_t n = std::min(part.size(), total - at);
        std::memcpy(buffer + at, part.data(), n);
        at += n;
    }
    write_all(elog, buffer, at);
}

// The current local time as ctime(3) gives it, with single blanks and no line end.
void current_date(char* date, size_t size) {
    time_t now = std::time(nullptr);
    char text[64];
    if (ctime_r(&now, text) == nullptr) {
        text[0] = '\0';
    }
    jeq_clean_string(text);
    std::snprintf(date, size, "%s", text);
}

const char* header_format(int level) {
    for (const auto& header : kHeaders) {
        if (header.level == level) {
            return header.format;
        }
    }
    return nullptr;
}

std::string_view header_for(int level, char* buffer, size_t size) {
    char date[64];
    current_date(date, sizeof date);
    int n;
    if (level >= kFirstDebugLevel) {
        double elapsed = std::difftime(std::time(nullptr), time0);
        n = std::snprintf(buffer, size, kDebugHeader, level, PROGRAM_NAME, date, elapsed);
    } else {
        n = std::snprintf(buffer, size, header_format(level), PROGRAM_NAME, date);
    }
    return std::string_view(buffer, n < 0 ? 0 : std::min(size_t(n), size - 1));
}

std::string_view text_or_null(const char* text) {
    return text != nullptr ? std::string_view(text) : std::string_view("(null)");
}

// ---- the formatter -------------------------------------------------------------

struct Arguments {
    va_list list;
};

// One conversion of the format, taken apart so that it can be rebuilt for
// snprintf with bounded widths and the '*' arguments filled in.
struct Conversion {
    const char* end = nullptr; // just after the conversion character
    char flags[8] = {};        // each flag character once
    int width = -1;            // -1: none
    int precision = -1;        // -1: none
    bool starWidth = false;
    bool starPrecision = false;
    char length[3] = {}; // hh, h, l, ll, j, z, t, L or q
    char kind = '\0';    // the conversion character; '\0' at the end of the format
};

constexpr int kWidestField = static_cast<int>(kMessageSize); // wider fields are cut anyway

bool is_supported(char kind) {
    return kind != '\0' && std::strchr("diouxXcsfFeEgGaAp", kind) != nullptr;
}

int read_number(const char*& p) {
    int value = 0;
    while (*p >= '0' && *p <= '9') {
        value = std::min(value * 10 + (*p - '0'), kWidestField);
        ++p;
    }
    return value;
}

void add_flag(Conversion& c, char flag) {
    if (std::strchr(c.flags, flag) == nullptr) {
        c.flags[std::strlen(c.flags)] = flag;
    }
}

// Reads one conversion starting at the character after '%'; consumes no argument.
Conversion parse_conversion(const char* p) {
    Conversion c;
    while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr) {
        add_flag(c, *p++);
    }
    if (*p == '*') {
        c.starWidth = true;
        ++p;
    } else if (*p >= '0' && *p <= '9') {
        c.width = read_number(p);
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            c.starPrecision = true;
            ++p;
        } else {
            c.precision = read_number(p); // "." alone is a precision of 0
        }
    }
    static constexpr const char* kLengths[] = {"hh", "ll", "h", "l", "j", "z", "t", "L", "q"};
    for (const char* length : kLengths) {
        size_t n = std::strlen(length);
        if (std::strncmp(p, length, n) == 0) {
            std::memcpy(c.length, length, n);
            p += n;
            break;
        }
    }
    c.kind = *p;
    c.end = *p != '\0' ? p + 1 : p;
    return c;
}

class Formatter {
public:
    explicit Formatter(int level) : level_(level) {}

    // Builds the message in g_message; text that overflows it goes out as entries.
    void Run(const char* format, Arguments& args) {
        len_ = 0;
        const char* p = format;
        while (*p != '\0') {
            if (*p != '%') {
                AppendLiteral(p, 1);
                ++p;
                continue;
            }
            if (p[1] == '%') {
                AppendLiteral(p, 1);
                p += 2;
                continue;
            }
            Conversion c = parse_conversion(p + 1);
            if (is_supported(c.kind)) {
                AppendConversion(Convert(c, args));
            } else {
                AppendLiteral(p, static_cast<size_t>(c.end - p)); // not a conversion: as it is
            }
            p = c.end;
        }
        g_message[len_] = '\0';
    }

private:
    void AppendLiteral(const char* s, size_t n) {
        n = std::min(n, kMessageSize - 1 - len_); // the message never exceeds its buffer
        std::memcpy(g_message + len_, s, n);
        len_ += n;
    }

    void AppendConversion(size_t n) {
        if (len_ + n < kMessageLimit) {
            std::memcpy(g_message + len_, g_conversion, n);
            len_ += n;
            return;
        }
        // Full: what is built so far goes out as an entry; the conversion is dropped.
        g_message[len_] = '\0';
        jeq_print_log_message(level_, g_message);
    }

    // Rebuilds the conversion for snprintf with any '*' replaced by its argument,
    // then takes the value argument of the conversion's type.
    size_t Convert(Conversion c, Arguments& args) {
        if (c.starWidth) {
            int width = va_arg(args.list, int);
            if (width < 0) { // a negative width is the '-' flag
                add_flag(c, '-');
                width = width == INT_MIN ? kWidestField : -width;
            }
            c.width = std::min(width, kWidestField);
        }
        if (c.starPrecision) {
            c.precision = std::min(va_arg(args.list, int), kWidestField); // negative: none
        }
        char spec[64];
        int at = std::snprintf(spec, sizeof spec, "%%%s", c.flags);
        if (c.width >= 0) {
            at += std::snprintf(spec + at, sizeof spec - at, "%d", c.width);
        }
        if (c.precision >= 0) {
            at += std::snprintf(spec + at, sizeof spec - at, ".%d", c.precision);
        }
        std::snprintf(spec + at, sizeof spec - at, "%s%c", c.length, c.kind);
        return Value(spec, c, args);
    }

    static size_t Print(int n) { return n < 0 ? 0 : std::min(size_t(n), kMessageSize - 1); }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    template <class T>
    static size_t Put(const char* spec, T value) {
        return Print(std::snprintf(g_conversion, kMessageSize, spec, value));
    }
#pragma GCC diagnostic pop

    static size_t Value(const char* spec, const Conversion& c, Arguments& args) {
        std::string_view length(c.length);
        switch (c.kind) {
        case 'd':
        case 'i':
            if (length == "l") {
                return Put(spec, va_arg(args.list, long));
            }
            if (length == "ll" || length == "q" || length == "L") {
                return Put(spec, va_arg(args.list, long long));
            }
            if (length == "j") {
                return Put(spec, va_arg(args.list, intmax_t));
            }
            if (length == "z") {
                return Put(spec, va_arg(args.list, ssize_t));
            }
            if (length == "t") {
                return Put(spec, va_arg(args.list, ptrdiff_t));
            }
            return Put(spec, va_arg(args.list, int));
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            if (length == "l") {
                return Put(spec, va_arg(args.list, unsigned long));
            }
            if (length == "ll" || length == "q" || length == "L") {
                return Put(spec, va_arg(args.list, unsigned long long));
            }
            if (length == "j") {
                return Put(spec, va_arg(args.list, uintmax_t));
            }
            if (length == "z") {
                return Put(spec, va_arg(args.list, size_t));
            }
            if (length == "t") {
                return Put(spec, va_arg(args.list, ptrdiff_t));
            }
            return Put(spec, va_arg(args.list, unsigned int));
        case 'c':
            if (length == "l") {
                return Put(spec, va_arg(args.list, wint_t));
            }
            return Put(spec, va_arg(args.list, int));
        case 's':
            if (length == "l") {
                const wchar_t* wide = va_arg(args.list, const wchar_t*);
                return Put(spec, wide != nullptr ? wide : L"(null)");
            } else {
                const char* text = va_arg(args.list, const char*);
                return Put(spec, text != nullptr ? text : "(null)");
            }
        case 'p':
            return Put(spec, va_arg(args.list, void*));
        default: // the floating conversions
            if (length == "L") {
                return Put(spec, va_arg(args.list, long double));
            }
            return Put(spec, va_arg(args.list, double));
        }
    }

    int level_;
    size_t len_ = 0;
};

void format_message(int level, const char* format, va_list list) {
    Arguments args;
    va_copy(args.list, list);
    Formatter(level).Run(format, args);
    va_end(args.list);
}

} // namespace

extern "C" {

void jeq_set_debug_level(int level) {
    JEQDEBUGLEVEL = level;
}

int jeq_get_debug_level(void) {
    return JEQDEBUGLEVEL;
}

void jeq_set_show_stdout(int on) {
    JEQSHOWSTDOUT = on;
}

int jeq_get_show_stdout(void) {
    return JEQSHOWSTDOUT;
}

int jeq_open_log(const char* programName, const char* path) {
    time0 = std::time(nullptr);
    std::snprintf(PROGRAM_NAME, sizeof PROGRAM_NAME, "%s",
                  programName != nullptr ? programName : "Unknown");
    if (elog >= 0) {
        jeq_close_log();
    }
    if (path == nullptr) {
        return 1;
    }
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        return 0;
    }
    elog = fd;
    jeq_log_message(3, "(Re)opening error log ... ");
    return 1;
}

void jeq_close_log(void) {
    jeq_log_message(3, "Closing error log...");
    if (elog >= 0) {
        ::close(elog);
    }
    elog = -1;
}

void jeq_print_log_message(int level, const char* text) {
    if (level > JEQDEBUGLEVEL || elog < 0) {
        return;
    }
    if (level >= 1 && level <= kHighestLevel) {
        char header[512];
        write_entry({header_for(level, header, sizeof header), "--> ", text_or_null(text), "\n"});
    }
    if (JEQSHOWSTDOUT && level >= 1 && level <= 3) {
        std::printf("--> %s\n", text != nullptr ? text : "(null)");
        std::fflush(stdout);
    }
}

void jeq_print_log_message_text(int level, const char* text) {
    if (elog < 0 || level > JEQDEBUGLEVEL) {
        return;
    }
    write_entry({"--> ", text_or_null(text), "\n"});
}

void jeq_log_message(int level, const char* format, ...) {
    // A level above the threshold would write nothing, not even an overflow entry.
    if (JEQDEBUGLEVEL == 0 || elog < 0 || format == nullptr || level > JEQDEBUGLEVEL) {
        return;
    }
    va_list list;
    va_start(list, format);
    format_message(level, format, list);
    va_end(list);
    jeq_print_log_message(level, g_message);
}

void jeq_log_message_text(int level, const char* format, ...) {
    if (level > JEQDEBUGLEVEL || elog < 0 || format == nullptr) {
        return;
    }
    va_list list;
    va_start(list, format);
    format_message(level, format, list);
    va_end(list);
    write_entry({g_message, "\n"});
}

} // extern "C"
