// Definitions of the process-wide settings declared in VelkGlobals.h.
#include "VelkGlobals.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#define VELK_COUNT_ONE(name) +1

namespace {

// The text globals lie in one zero-filled block of a large page's size and alignment. Start-up
// writes most of them, each a page of its own; a block one large page can back costs one
// page fault instead of one per global. Sanitizer builds keep their usual layout.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t TEXT_BLOCK_ALIGNMENT = 64;
#else
constexpr std::size_t TEXT_BLOCK_ALIGNMENT = std::size_t{2} << 20;
#endif
struct alignas(TEXT_BLOCK_ALIGNMENT) TextGlobalBlock {
#define VELK_TEXT_MEMBER(name) char name[VELK_TEXT_SIZE];
    VELK_TEXT_GLOBALS(VELK_TEXT_MEMBER)
#undef VELK_TEXT_MEMBER
};
TextGlobalBlock textGlobals;

constexpr std::size_t TEXT_GLOBAL_COUNT = 0 VELK_TEXT_GLOBALS(VELK_COUNT_ONE);

} // namespace

#define VELK_DEFINE_TEXT(name) char (&name)[VELK_TEXT_SIZE] = textGlobals.name;
#define VELK_DEFINE_NUMBER(name) int name = 0;
#define VELK_DEFINE_FLAG(name) bool name = false;
VELK_TEXT_GLOBALS(VELK_DEFINE_TEXT)
VELK_NUMBER_GLOBALS(VELK_DEFINE_NUMBER)
VELK_FLAG_GLOBALS(VELK_DEFINE_FLAG)
#undef VELK_DEFINE_TEXT
#undef VELK_DEFINE_NUMBER
#undef VELK_DEFINE_FLAG

char* WHICH_STYLESHEET = nullptr;
char* HT_LIBRARY_SERVER_URL = nullptr;
char* HT_LIBRARY_CGI_PATH = nullptr;

namespace {

// The parameter table lies in a mapping of its own rather than in static storage: a sanitizer
// build's leak check at exit scans all static storage, and 32 MB of mostly empty table made
// every request's process pay for that scan. Either way no page is backed until a row is
// written.
entry* map_parameter_table()
{
    const std::size_t size = sizeof(entry) * VELK_MAX_ENTRIES;
    void* table = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (table == MAP_FAILED) {
        std::fprintf(stderr, "%s:%d: cannot map the request's parameter table: %s\n", __FILE__, __LINE__,
                     std::strerror(errno));
        std::abort();
    }
    return static_cast<entry*>(table);
}

int g_notedRows = 0;

} // namespace

entry* const entries = map_parameter_table();
int nentries = 0;

void velk_note_parameter_rows(int rows)
{
#if defined(__SANITIZE_ADDRESS__)
    if (g_notedRows > 0) __lsan_unregister_root_region(entries, sizeof(entry) * g_notedRows);
    if (rows > 0) __lsan_register_root_region(entries, sizeof(entry) * rows);
#endif
    g_notedRows = rows;
}

bool velk_set_text(char* global, const char* text)
{
    global[0] = '\0';
    return velk_append_text(global, text);
}

bool velk_append_text(char* global, const char* text)
{
    if (text == nullptr) return true;
    std::size_t used = std::strlen(global);
    std::size_t room = VELK_TEXT_SIZE - 1 - used;
    std::size_t len = std::strlen(text);
    std::size_t n = len < room ? len : room;
    std::memcpy(global + used, text, n);
    global[used + n] = '\0';
    return n == len;
}

void velk_prepare_text_globals()
{
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto block = reinterpret_cast<std::uintptr_t>(&textGlobals);
    const auto from = block & ~(page - 1);
    const auto to = (block + TEXT_GLOBAL_COUNT * VELK_TEXT_SIZE + page - 1) & ~(page - 1);
    if (sizeof textGlobals == TEXT_BLOCK_ALIGNMENT && block % TEXT_BLOCK_ALIGNMENT == 0)
        madvise(&textGlobals, sizeof textGlobals, MADV_HUGEPAGE);
    // Older kernels lack the requests; the pages then simply fault in one by one.
    madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

void velk_reset_globals()
{
#define VELK_RESET_TEXT(name) name[0] = '\0';
#define VELK_RESET_NUMBER(name) name = 0;
#define VELK_RESET_FLAG(name) name = false;
    VELK_TEXT_GLOBALS(VELK_RESET_TEXT)
    VELK_NUMBER_GLOBALS(VELK_RESET_NUMBER)
    VELK_FLAG_GLOBALS(VELK_RESET_FLAG)
#undef VELK_RESET_TEXT
#undef VELK_RESET_NUMBER
#undef VELK_RESET_FLAG
    std::free(WHICH_STYLESHEET);
    WHICH_STYLESHEET = nullptr;
    std::free(HT_LIBRARY_SERVER_URL);
    HT_LIBRARY_SERVER_URL = nullptr;
    std::free(HT_LIBRARY_CGI_PATH);
    HT_LIBRARY_CGI_PATH = nullptr;
    // A request's strings live until the process ends; a reset starts a new request in
    // the same process, so the old table's strings are released here.
    for (int i = 0; i < nentries && i < VELK_MAX_ENTRIES; ++i) release_entry(entries[i]);
    nentries = 0;
    velk_note_parameter_rows(0);
}
