// Fuzz target: the query-string and url-encoded body decoders on arbitrary bytes; the
// table must stay within its rows and hold no control byte but the line feed.
#include "RequestDecoding.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "StdinFromBytes.h"
#include "VelkGlobals.h"

namespace {

entry g_table[VELK_MAX_ENTRIES];

void check_text(const char* text) {
    if (text == nullptr)
        std::abort();
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if ((c < 0x20 && c != '\n') || c >= 0x80)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the decoder; the rest is the query string or the body.
    const int mode = data[0] % 3;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    int rows = 0;
    if (mode == 0) {
        setenv("REQUEST_METHOD", "GET", 1);
        const std::string query(text, strnlen(text, length));
        setenv("QUERY_STRING", query.c_str(), 1);
        rows = ht_decode_cgi_query(g_table);
    } else {
        rows = with_request_body(text, length, [mode] {
            return mode == 1 ? ht_decode_post_query(g_table) : ht_decode_post_query1(g_table);
        });
    }
    if (rows < 0 || rows > HT_MAX_DECODED_ROWS)
        std::abort();
    for (int i = 0; i < rows; ++i) {
        check_text(g_table[i].name);
        check_text(g_table[i].val);
        if (g_table[i].file != nullptr || g_table[i].isFile != 0)
            std::abort();
        if (mode != 0 && g_table[i].name[0] == '\0') { // a body drops empty names
            std::abort();
        }
        release_entry(g_table[i]);
    }
    return 0;
}
