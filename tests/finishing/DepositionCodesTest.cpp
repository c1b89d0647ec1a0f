// The code counter beside the identifier pool and the naming and address rules of the
// deposition mails, on private copies of the site's files.
#include <gtest/gtest.h>

#include "DepositionCodes.h"
#include "DepositionMails.h"
#include "TestSupport.h"
#include "VelkGlobals.h"

namespace {

using velk_test::file_exists;
using velk_test::read_file;
using velk_test::write_file;

TEST(DepositionCounter, AdvancesAndPublishesTheNextRow)
{
    struct Case {
        const char* before;
        int row;
        const char* after;
    };
    const Case cases[] = {{"41       ", 42, "42       "}, {"", 1, "1       "}, {"  7\n", 8, "8       "}};
    for (const Case& c : cases) {
        velk_test::TempDir config, session;
        velk_set_text(VELK_CONFIG_PATH, config.path().c_str());
        velk_set_text(VELK_SESSION_PATH, (session.path() + "/").c_str());
        write_file(config.file("depNum_QARN.txt"), c.before);
        EXPECT_EQ(get_deposition_number("QARN"), c.row) << c.before;
        EXPECT_EQ(read_file(config.file("depNum_QARN.txt")), c.after);
        EXPECT_EQ(read_file(config.file("depNum_QARN.txt_tmp")), c.before);
        EXPECT_EQ(read_file(session.file("depNum_QARN.txt")), c.after);
        EXPECT_EQ(velk_test::files_in(config.path()).size(), 2u) << "no private file is left behind";
    }
}

TEST(DepositionMailNames, AttachmentNamesAndAddresses)
{
    const std::pair<const char*, const char*> names[] = {
        {"/s/qrn25123.nmrif.post.nmrstr", "qrn25123.nmrstr"},
        {"qrn25123.str", "qrn25123.str"},
        {"/s/plain", "plain"},
        {"", "deposition.str"},
    };
    for (const auto& [path, name] : names) EXPECT_EQ(attachment_name(path), name) << path;
    EXPECT_EQ(mail_boundary("1234"), "****MIME**BOUNDARY**1234*******");

    const std::pair<const char*, bool> addresses[] = {
        {"ada@example.org", true},       {"a.b+c$d`e@x-y.example.org", true},
        {"-oQ/tmp/x@example.org", false}, {"a@b.org c@d.org", false},
        {"a\"b@example.org", false},     {"noat.example.org", false},
        {"a@b@example.org", false},      {"a@example.org\n", false},
        {"", false},                     {"a@", false},
    };
    for (const auto& [address, valid] : addresses) EXPECT_EQ(is_valid_mail_address(address), valid) << address;
}

} // namespace
