// The view-address and progress files of a session folder. The progress file is written
// beside its final name and renamed over it, because its reader does not take the
// writers' lock and must never see it empty or half written.
#include "SessionFiles.h"

#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SessionLock.h"
#include "StagedFile.h"

namespace {

// get_current_view_address copies this many bytes into each caller's buffer, however short the
// text is.
constexpr int kFieldSize = 4096;
const char kViewAddressName[] = "Category.current";
const char kProgressName[] = "progressBar.txt";

// The progress file is written whole beside its final name and renamed over it.
bool write_progress(const std::string& path, const char* legend, int value)
{
    StagedFile staged(path);
    // The rename runs only after the write succeeds. The legend must be one line, because
    // read_progress_bar looks for the number right after the first line break.
    return staged.write_text(std::string(legend != nullptr ? legend : "") + "\n" + std::to_string(value) + "\n") &&
           staged.commit();
}

} // namespace

void putfield(FILE* stream, const char* value)
{
    // An empty field therefore reads back as "?", not as empty text.
    if (value == nullptr || *value == '\0') value = "?";
    for (const char* p = value; *p != '\0'; ++p)
        if (*p != '\r') std::fputc(*p, stream);
    std::fputc('\0', stream);
}

int getfield(FILE* stream, char* buffer, int size)
{
    if (size > 0) std::memset(buffer, 0, static_cast<std::size_t>(size));
    int count = 0;
    int c;
    while ((c = std::fgetc(stream)) != EOF && c != '\0') {
        // The last byte stays zero. With size 4, "abcdef" leaves "abc" and returns 6, and the
        // stream still stands at the next field.
        if (count < size - 1) buffer[count] = static_cast<char>(c);
        ++count;
    }
    return count;
}

void skipfield(FILE* stream)
{
    int c;
    while ((c = std::fgetc(stream)) != EOF && c != '\0') {
    }
}

void set_current_view_address(const char* dir, const char* block, const char* category,
                              const char* viewCategory)
{
    // Checked before the open, since mode "w" would empty the address already stored.
    if (category == nullptr || *category == '\0') return;
    // No slash is added here, so dir must end in one; the progress functions add their own.
    const std::string path = std::string(dir) + kViewAddressName;
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return;
    // The fields carry no names, so this order, which differs from the parameters, must match
    // targets in get_current_view_address.
    putfield(f, category);
    putfield(f, viewCategory);
    putfield(f, block);
    std::fclose(f);
}

void get_current_view_address(const char* dir, char* block, char* category, char* viewCategory)
{
    const std::string path = std::string(dir) + kViewAddressName;
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return;
    char field[kFieldSize];
    char* const targets[] = {category, viewCategory, block};
    for (char* target : targets) {
        getfield(f, field, kFieldSize);
        std::memcpy(target, field, kFieldSize);
    }
    std::fclose(f);
}

void update_progress_bar(const char* dir, const char* legend, int value)
{
    const std::string path = std::string(dir) + "/" + kProgressName;
    // Without the lock nothing is written, and the caller is not told.
    if (acquire_lock(path.c_str()) == 1) write_progress(path, legend, value);
    release_lock(path.c_str());
}

bool read_progress_bar(const char* dir, std::string& legend, int& value)
{
    legend.clear();
    value = -1;
    const std::string path = std::string(dir) + "/" + kProgressName;
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return false;
    char line[2048] = "";
    // fgets stops after the line break, so "Reading\n40\n" gives the legend "Reading\n" and leaves
    // 40 for fscanf.
    if (std::fgets(line, sizeof line, f) != nullptr) legend = line;
    if (std::fscanf(f, "%d", &value) != 1) value = -1;
    std::fclose(f);
    return true;
}
