// The converters that read an upload (brastwole, bodrenel, starcopy), run as processes on files
// they cannot read: each line of their error names the program, the file and the line, in the
// form the upload program reads back from a converter's log for the depositor.
#include "OutsideFiles.h"
#include "ReaderFindings.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace outside_test;
using velk_test::TempDir;

namespace {

struct Converter {
    const char* program;
    std::vector<std::string> (*args)(const std::string& input, const TempDir& dir);
};

const Converter kConverters[] = {
    {"brastwole",
     [](const std::string& input, const TempDir& dir) {
         return std::vector<std::string>{
             velk_test::source_path("site/config/nmrstr2.1-nmrstr3.1_prod.str"), input, "-o",
             dir.file("out.3.str")};
     }},
    {"bodrenel",
     [](const std::string& input, const TempDir&) {
         return std::vector<std::string>{"-p", "-f", sample_dictionary(), input};
     }},
    {"starcopy",
     [](const std::string& input, const TempDir& dir) {
         return std::vector<std::string>{input, dir.file("copy.str")};
     }},
};

const struct Unreadable {
    const char* what;
    std::string text;
    long line;        // the first finding's line
    std::string held; // what its words hold
} kUnreadable[] = {
    {"a quoted value broken by a line end", "data_x\nsave_a\n _A.b 'first\nsecond'\nsave_\n", 4,
     "(near 'second'')"},
    {"a text field never closed", "data_x\nsave_a\n _A.b\n;\nnever closed\n", 4,
     "Semicolon-bounded text starting on line 4 has no closing semicolon."},
    {"a stray loop_", "data_x\nsave_a\n _A.b 1\n loop_\nsave_\n", 5, "(near 'save_')"},
    // The value it stands near is cut short: a long one would bury the finding.
    {"a long value broken by a line end",
     "data_x\nsave_a\n _A.b 'first\n" + std::string(3000, 'y') + "'\nsave_\n", 4,
     "(near '" + std::string(60, 'y') + "...')"},
};

TEST(ConverterFindings, EachConverterNamesTheFileTheLineAndTheCauseOnEveryLine) {
    for (const Converter& conv : kConverters) {
        for (const Unreadable& u : kUnreadable) {
            SCOPED_TRACE(std::string(conv.program) + ": " + u.what);
            TempDir dir;
            const std::string input = dir.file("in.str");
            velk_test::write_file(input, u.text);
            const velk_test::RunResult r = velk_test::run_program(
                velk_test::program_path(conv.program), conv.args(input, dir));
            EXPECT_EQ(r.status, 1);
            std::istringstream lines(r.err);
            for (std::string line; std::getline(lines, line);)
                EXPECT_EQ(line.rfind(std::string(conv.program) + ": " + input + ": ", 0), 0u)
                    << line;
            std::istringstream log(r.err);
            const std::vector<ReaderFinding> found = reader_findings(log, input, 3, 200);
            ASSERT_FALSE(found.empty()) << r.err;
            EXPECT_EQ(found[0].line, u.line) << r.err;
            EXPECT_NE(found[0].what.find(u.held), std::string::npos) << found[0].what;
            EXPECT_LE(found[0].what.size(), 200u);
            EXPECT_EQ(r.err.find(std::string(61, 'y')), std::string::npos) << r.err;
        }
    }
}

} // namespace

namespace {

// The upload's converters given a file they read well and an output they cannot put in place
// (a folder stands under its name): the error names the output and the system's reason, in the
// form the upload program reads back, so that the depositor is told the server failed, not the
// file.
TEST(ConverterFindings, AnOutputThatCannotBeWrittenIsNamedWithTheSystemsReason) {
    const struct {
        const char* program;
        std::vector<std::string> (*args)(const std::string& input, const TempDir& dir);
        const char* output; // beside the input
        const char* input;  // the test entry the converter reads
    } cases[] = {
        {"brastwole", kConverters[0].args, "out.3.str", "entry-15000-v21.str"},
        {"bodrenel", kConverters[1].args, "in.nmrif", "entry-15000-v3.str"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        TempDir dir;
        const std::string input = dir.file("in.str");
        velk_test::write_file(input, velk_test::read_file(velk_test::testdata_path(c.input)));
        std::filesystem::create_directory(dir.file(c.output));
        const velk_test::RunResult r =
            velk_test::run_program(velk_test::program_path(c.program), c.args(input, dir));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(std::string(c.program) + ": " + dir.file(c.output) +
                             ": cannot be written: Is a directory\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(unwritten_output_reason(r.err), "Is a directory");
    }
    EXPECT_EQ(unwritten_output_reason("bodrenel: ./in.str: line 3: cannot be read\n"), "");
}

} // namespace
