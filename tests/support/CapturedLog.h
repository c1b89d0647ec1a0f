// The process log in a file of its own for the life of the object, so that a test can read
// what the code under test logged.
#pragma once

#include <string>

#include "TestSupport.h"
#include "jeq_misclib.h"

namespace velk_test {

class CapturedLog {
public:
    explicit CapturedLog(const char* program = "test") { jeq_open_log(program, dir_.file("log").c_str()); }
    ~CapturedLog() { jeq_close_log(); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::string text() const { return file_exists(dir_.file("log")) ? read_file(dir_.file("log")) : ""; }

private:
    TempDir dir_;
};

} // namespace velk_test
