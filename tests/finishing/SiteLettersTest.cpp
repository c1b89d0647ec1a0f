// The site's mail templates read by the real template filler: a malformed field drops the
// rest of its line from the letter, so every field of every letter the site ships must
// expand without a template error.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "CifFileObj.h"
#include "MailTemplates.h"
#include "../site/SiteFixture.h"
#include "TestSupport.h"
#include "VelkGlobals.h"

namespace {

using site_test::Site;

TEST(SiteLetters, EveryFieldExpandsWithoutATemplateError)
{
    ASSERT_SITE_LAID_OUT();
    velk_test::TempDir session;
    velk_set_text(VELK_UNIQUE_ID, "sess-7");
    velk_set_text(VELK_SESSION_PATH, session.path().c_str());
    velk_set_text(VELK_QARN_UTILS_FNAME, session.file("QarnUtils.odb").c_str());
    CifFileObj entry((Site().config + "/default-entry.odb").c_str(), READ_MODE, 140, "?", 0, 0);
    std::unique_ptr<char[]> block(entry.GetBlockName(0));

    // Each letter with a line that shows its numbered fields were filled.
    const struct {
        const char* name;
        const char* filledLine;
    } letters[] = {
        {"letter_ack.tmpl", "Deposition code:   D-1\n"},
        {"letter_preview.tmpl", "session\nsess-7 on "},
        {"letter_to_annotator_template.txt", "Accession number: Q-2\n"},
        {"letter_jbnmr.tmpl", "number of your entry is Q-2."},
        {"letter_dovy.tmpl", "entry is V-3, archive identifier X-4.\n"},
    };
    for (const auto& l : letters) {
        SCOPED_TRACE(l.name);
        const std::string out = session.file("letter.txt");
        unlink(session.file("mail_template.log").c_str());
        fill_mail_template(&entry, block.get(), (Site().config + "/" + l.name).c_str(), out.c_str(), "D-1", "Q-2",
                           "V-3", "X-4", false);
        const std::string letter = velk_test::read_file(out);
        const std::string trace = velk_test::read_file(session.file("mail_template.log"));
        EXPECT_EQ(trace.find("Error"), std::string::npos) << trace;
        EXPECT_EQ(letter.find_first_of("{}$"), std::string::npos) << letter;
        EXPECT_NE(letter.find(l.filledLine), std::string::npos) << letter;
    }
    entry.CloseFile(TblFileObj::DONT_MAKE_BIN, 0);
}

} // namespace
