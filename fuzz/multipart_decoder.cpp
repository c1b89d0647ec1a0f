// Fuzz target: the multipart walk on arbitrary bodies (through the decoder that logs
// instead of ending the process); every stored file must land directly in the upload
// folder under a name without control bytes, and the table must stay within its rows.
#include "MultipartIntake.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "StdinFromBytes.h"
#include "VelkGlobals.h"

namespace {

entry g_table[VELK_MAX_ENTRIES];

const std::string& upload_folder() {
    static const std::string folder = [] {
        char tmpl[] = "/tmp/fuzz-multipart-XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            std::abort();
        return std::string(tmpl) + "/";
    }();
    return folder;
}

void check_stored(const char* file) {
    const std::string& folder = upload_folder();
    if (std::strncmp(file, folder.c_str(), folder.size()) != 0)
        std::abort();
    for (const char* p = file + folder.size(); *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '/' || c < 0x20 || c == 0x7F)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first line is the boundary, the rest the body.
    const char* text = reinterpret_cast<const char*>(data);
    const char* eol = static_cast<const char*>(std::memchr(text, '\n', size));
    if (eol == nullptr || eol == text)
        return 0;
    const std::string boundary(text, strnlen(text, eol - text));
    if (boundary.empty())
        return 0;
    const char* body = eol + 1;
    const size_t length = size - (body - text);

    setenv("CONTENT_TYPE", ("multipart/form-data; boundary=" + boundary).c_str(), 1);
    const int rows = with_request_body(body, length, [] {
        return ht_decode_multipart_form_data(g_table, upload_folder().c_str());
    });

    if (rows < 0 || rows > VELK_MAX_ENTRIES)
        std::abort();
    for (int i = 0; i < rows; ++i) {
        entry& row = g_table[i];
        if (row.name == nullptr)
            std::abort();
        if (row.isFile && row.file != nullptr)
            check_stored(row.file);
        release_entry(row);
    }
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(upload_folder(), ec)) {
        std::filesystem::remove_all(e.path(), ec);
    }
    return 0;
}
