// Fuzzes the checker's line-based handling of outside input: the shift-loop extraction, the
// line mapping (fast and plain forms must agree) and the report that re-reads the input.
#include "CheckReport.h"
#include "CheckerSettings.h"
#include "MessageList.h"
#include "ShiftExtraction.h"
#include "TempFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FilePtr in(std::tmpfile());
    FilePtr extracted(std::tmpfile());
    FilePtr out(std::tmpfile());
    if (!in || !extracted || !out)
        return 0;
    std::fwrite(data, 1, size, in.get());
    std::rewind(in.get());

    reset_settings();
    g_html = size > 0 && (data[0] & 1);
    ExtractionResult result;
    if (!extract_shift_loops(in.get(), extracted.get(), result))
        std::abort();
    LineNumberMap map(g_keepLines);
    for (int n = -2; n < 200; ++n)
        if (map.original(n) != originalLineNum(n))
            std::abort();

    starErrReport.clear();
    if (result.blank || !result.atLeastOneShiftLoop)
        add_no_shift_loop_message();
    if (result.didV2toV3)
        add_nmrstar21_message(result);
    for (int line : {1, 2, 3, 7})
        addToParseErrors(line == 3 ? 603 : 0, line, -1, "<tok>", "msg ${PASS}\n");
    FILE* savedErr = stderr;
    FilePtr err(std::tmpfile());
    stderr = err.get();
    report_one_input(in.get(), "fuzz", out.get());
    stderr = savedErr;
    starErrReport.clear();
    return 0;
}
