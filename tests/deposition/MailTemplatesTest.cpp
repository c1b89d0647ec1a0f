// Tests of the mail templates: fields filled from the entry's tables and the caller's codes,
// empty and "." values, malformed fields, hostile cell text, the trace file and the dates.
#include <ctime>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "DepositionFixtures.h"
#include "MailTemplates.h"
#include "VelkGlobals.h"

using namespace deposition_test;

namespace {

// Fills mail templates from a small table file and compares the text written, the trace log and
// the date and cell helpers with exact strings. The fixture stores one contact table under this
// block name, and each fill opens that file for reading and passes the same name to find the
// table. Caller codes such as the deposition number come in as arguments, while the session id
// comes from a global setting.
const char* kBlock = "entry";

class MailTemplate : public ::testing::Test {
protected:
    void SetUp() override {
        velk_set_text(VELK_UNIQUE_ID, "sess-42");
        // The trace test reads mail_template.log from this folder, so the setting has to name the
        // temporary folder before a fill with tracing on.
        velk_set_text(VELK_SESSION_PATH, dir_.path().c_str());
        velk_set_text(VELK_QARN_UTILS_FNAME, dir_.file("QarnUtils.odb").c_str());
        // Rows count from 0. Row 0 is a normal contact, rows 1 and 2 hold the missing forms "?",
        // "." and empty, and row 3 holds a line break and text that looks like template fields.
        WriteTables(path_, kBlock,
                    {{"Contact_person", {"Given_name", "Family_name"},
                      {{"Ann", "Lee"}, {"?", "."}, {"", "x"},
                       {"Eve\nBcc: all@example.org", "{restartId}$:_Contact_person.Given_name:0$"}}}});
    }
    // The output of a one-line template.
    std::string Fill(const std::string& line, const char* qoxNum = nullptr) {
        // The line end added here is why the expected texts end in one; the unclosed brace case
        // ends in two.
        velk_test::write_file(dir_.file("t.tmpl"), line + "\n");
        std::unique_ptr<CifFileObj> file = OpenFile(path_, READ_MODE);
        // After the output path come the deposition, QARN, dovy and QOX codes, then the trace
        // switch. A null code makes its field empty.
        fill_mail_template(file.get(), kBlock, dir_.file("t.tmpl").c_str(), dir_.file("out.txt").c_str(),
                           "D1", nullptr, nullptr, qoxNum, false);
        return velk_test::read_file(dir_.file("out.txt"));
    }
    velk_test::TempDir dir_;
    // Initialised from dir_, so it must stay declared after it.
    std::string path_ = dir_.file("Table-db.odb");
};

// In {$Dear $:_Contact_person.Given_name:0$,$} the parts are prefix, key and suffix, giving "Dear
// Ann,". When the key has no value, prefix and suffix vanish with it, and the brackets around such
// cases show that nothing is left.
TEST_F(MailTemplate, Fields) {
    const struct {
        const char* line;
        const char* qoxNum;
        const char* expected;
    } cases[] = {
        {"plain text, no fields", nullptr, "plain text, no fields\n"},
        {"{$Dear $:_Contact_person.Given_name:0$,$}", nullptr, "Dear Ann,\n"},
        {"[{$Dear $:_Contact_person.Given_name:1$,$}]", nullptr, "[]\n"},       // "?"
        {"[{$Dear $:_Contact_person.Family_name:1$,$}]", nullptr, "[]\n"},      // "."
        {"[{$Dear $:_Contact_person.Given_name:2$,$}]", nullptr, "[]\n"},       // empty
        {"[{$Dear $:_Contact_person.Given_name:9$,$}]", nullptr, "[]\n"},       // no row
        {"[{:_Contact_person.Nickname:0}{:_Nobody.Given_name:0}]", nullptr, "[]\n"},
        {"{$(qox $qoxNum$)$}", "1ABC", "(qox 1ABC)\n"},
        {"[{$(qox $qoxNum$)$}]", nullptr, "[]\n"},
        {"id {restartId}, dep {depNum}, [{RestartId}] [{qarnNum}]", nullptr, "id sess-42, dep D1, [] []\n"},
        {"open { but never closed", nullptr, "open { but never closed\n\n"},
        {"a {$unpaired} dropped", nullptr, "a \n"},
        {"b {$p$key$unpaired} dropped", nullptr, "b \n"},
        {"c {:_Contact_person.Given_name} dropped", nullptr, "c \n"},
        // Entry text stays one line and is never expanded again.
        {"To: {:_Contact_person.Given_name:3}", nullptr, "To: Eve Bcc: all@example.org\n"},
        {"{:_Contact_person.Family_name:3}", nullptr, "{restartId}$:_Contact_person.Given_name:0$\n"},
    };
    for (const auto& c : cases) {
        // Names the template line in a failure message, since the comparison sits in a loop.
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Fill(c.line, c.qoxNum), c.expected);
    }
}

TEST_F(MailTemplate, LaterLinesAfterAnErrorAndTheTrace) {
    // The malformed field costs only itself: the text before it and the later lines are still
    // written. The last line has no line end in the template but gets one in the output.
    velk_test::write_file(dir_.file("t.tmpl"), "x {$bad}\n{$Dear $:_Contact_person.Given_name:0$$}\n\nend");
    std::unique_ptr<CifFileObj> file = OpenFile(path_, READ_MODE);
    fill_mail_template(file.get(), kBlock, dir_.file("t.tmpl").c_str(), dir_.file("out.txt").c_str(),
                       nullptr, "Q7", nullptr, nullptr, true);
    EXPECT_EQ(velk_test::read_file(dir_.file("out.txt")), "x \nDear Ann\n\nend\n");
    const std::string trace = velk_test::read_file(dir_.file("mail_template.log"));
    // Position 0 requires the trace to open with this header, in which null codes print as [null].
    EXPECT_EQ(trace.find("===================================================START======================\n"
                         "fill_template: dep ID [null], QARN # Q7, dovy # [null], QOX ID [null]\n"
                         "PROOF THAT I'm MAKING A CHANGE.\n"),
              0u);
    // Each text is searched from the start, so presence is tested but not order.
    for (const char* line : {"Just read the following line from temp1: x {$bad}\n",
                             "Error: unterminated $ in $bad\n", "Tag: key is: _Contact_person.Given_name:0\n",
                             "get_value_for(tagval,fobj,entry, Contact_person, Given_name, 0)\n",
                             "Tag value is: Ann\n", "no substitution in end\n"})
        EXPECT_NE(trace.find(line), std::string::npos) << line;
}

TEST_F(MailTemplate, UnreadableTemplateWritesNoOutput) {
    std::unique_ptr<CifFileObj> file = OpenFile(path_, READ_MODE);
    fill_mail_template(file.get(), kBlock, dir_.file("none.tmpl").c_str(), dir_.file("out.txt").c_str(),
                       nullptr, nullptr, nullptr, nullptr, false);
    // The template must be opened before the output is created, or a failed read would leave an
    // empty mail behind.
    EXPECT_FALSE(velk_test::file_exists(dir_.file("out.txt")));
}

TEST(MailDate, Formats) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char iso[32], us[32], day[64];
    std::strftime(iso, sizeof iso, "%Y-%m-%d", &t);
    std::strftime(us, sizeof us, "%m/%d/%Y", &t);
    std::strftime(day, sizeof day, "%B %Y", &t);
    // The day is built from the number because strftime's %d would pad it: the fifth must read
    // "5", not "05".
    EXPECT_EQ(std::string(get_now_date_string(1).Text()), std::to_string(t.tm_mday) + " " + day);
    EXPECT_EQ(std::string(get_now_date_string(2).Text()), iso);
    EXPECT_EQ(std::string(get_now_date_string(3).Text()), us);
    // An unknown format number returns a text naming that number, which would then stand in place
    // of the date.
    EXPECT_EQ(std::string(get_now_date_string(7).Text()), "DATE ERROR: invalid format: num=7");
}

TEST(MailValue, MissingCellsReadEmpty) {
    velk_test::TempDir dir;
    WriteTables(dir.file("t.odb"), "b", {{"T", {"A"}, {{"v"}, {"."}}}});
    std::unique_ptr<CifFileObj> file = OpenFile(dir.file("t.odb"), READ_MODE);
    const struct {
        const char* table;
        const char* column;
        int row;
        // An empty result covers a "." cell, a row past the end, a negative row, an unknown column
        // and an unknown table alike, so callers cannot tell these apart.
        const char* expected;
    } cases[] = {{"T", "A", 0, "v"}, {"T", "A", 1, ""}, {"T", "A", 2, ""}, {"T", "B", 0, ""}, {"U", "A", 0, ""}, {"T", "A", -1, ""}};
    for (const auto& c : cases) {
        // Starting from "stale" shows that a missing cell clears the caller's string and does not
        // just leave it untouched.
        CifString value("stale");
        get_value_for(value, file.get(), "b", c.table, c.column, c.row);
        EXPECT_EQ(std::string(value.Text()), c.expected) << c.table << "." << c.column << ":" << c.row;
    }
}

} // namespace
