// Lets a fuzz target feed bytes to code that reads standard input: the bytes become a
// CGI request body (with its CONTENT_LENGTH) for the length of one call.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

// Runs `decode()` with standard input reading `data`; returns its result, or 0 when
// the in-memory stream cannot be opened.
template <typename Decode>
int with_request_body(const char* data, std::size_t length, Decode decode) {
    setenv("REQUEST_METHOD", "POST", 1);
    setenv("CONTENT_LENGTH", std::to_string(length).c_str(), 1);
    static char empty[1];
    FILE* body =
        fmemopen(length > 0 ? const_cast<char*>(data) : empty, length > 0 ? length : 1, "rb");
    if (body == nullptr)
        return 0;
    FILE* saved = stdin;
    stdin = body;
    const int result = decode();
    stdin = saved;
    std::fclose(body);
    return result;
}
