// One address rule for the contact form, the deposit's check and the site's mail program:
// each address of the table is stored by the form reader (folweth as a process) exactly when
// the site's mail program delivers to it, and a deposit whose only confirmation address it is
// goes ahead, and mails it, exactly then.
#include <string>

#include "../finishing/FinishingSite.h"
#include "../forms/FormSession.h"
#include "MailAddress.h"

namespace {

struct AddressCase {
    const char* address;
    bool taken;
};
// The addresses the site met: a contact row holding one the mail program refuses made it
// refuse the whole message, and an empty domain label no mail system takes.
constexpr AddressCase kAddresses[] = {
    {"pi@example.org", true},
    {"first.last+tag=v%1_x-y@mail-1.example.org", true},
    {"o'brien@example.org", false},
    {"a|id@x.org", false},
    {"a&b@x.org", false},
    {"a!b@x.org", false},
    {"a?b@x.org", false},
    {"a#b@x.org", false},
    {"a$b@x.org", false},
    {"a@x..org", false},
    {"a@.x.org", false},
    {"a@x.org.", false},
    {"a@x_y.org", false},
};

// Whether the laid-out site's mail program delivers a message to the address.
bool mail_program_takes(const std::string& address)
{
    velk_test::TempDir spool;
    velk_test::RunOptions o;
    o.env = {{"VELK_MAIL_SPOOL", spool.path()}};
    o.unset_env = {"VELK_FAIL_MAIL"};
    o.stdin_data = "a message\n";
    const velk_test::RunResult r =
        velk_test::run_program(site_test::Site().root + "/localbin/mail", {"-s", "test", "--", address}, o);
    return r.status == 0 && velk_test::files_in(spool.path()).size() == 1;
}

TEST(MailAddress, TheFormTheMailProgramAndTheRuleAgree)
{
    ASSERT_SITE_LAID_OUT();
    using namespace folweth_test;
    const std::string id = prepared_session();
    const FormLayout layout = form_layout(id, "contact_persons");
    const int t = layout.category("Contact_person");
    ASSERT_GE(t, 0);
    for (const AddressCase& c : kAddresses) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(is_valid_mail_address(c.address), c.taken);
        EXPECT_EQ(mail_program_takes(c.address), c.taken);

        StoredTable table = read_table(id, "Contact_person");
        ASSERT_FALSE(table.rows.empty());
        table.rows[0][static_cast<std::size_t>(table.col("Email_address"))] = "?";
        write_table(id, "Contact_person", table);
        FormPost p = group_post(id, "contact_persons");
        add_stored_rows(p, id, layout, 0);
        p.cell(t, 0, layout.column(t, "Email_address"), c.address);
        ASSERT_EQ(run_folweth(p.body()).status, 0);
        EXPECT_EQ(read_table(id, "Contact_person").column("Email_address")[0], c.taken ? c.address : "?");
    }
}

// The deposit's check refuses an entry whose only confirmation address the mail program
// refuses; one it takes is deposited and its confirmation delivered to that address.
TEST(MailAddress, TheDepositTakesAnAddressExactlyWhenTheMailProgramDoes)
{
    ASSERT_SITE_LAID_OUT();
    using namespace finishing_test;
    for (const AddressCase& c : kAddresses) {
        SCOPED_TRACE(c.address);
        const std::string id = prepared_session();
        set_cells(id, "Contact_person", {{"Email_address", 0, c.address}, {"Email_address", 1, "?"}});
        const velk_test::RunResult r =
            run_cgi("casvary", "POST", "ufid=" + id + "&submit_button=DEPOSIT+ENTRY&deposit_anyway=yes");
        ASSERT_EQ(r.status, 0) << r.err;
        const bool refused = r.out.find("The entry has no valid contact e-mail address.") != std::string::npos;
        EXPECT_EQ(refused, !c.taken) << r.out;
        if (!c.taken) {
            EXPECT_FALSE(velk_test::file_exists(session_dir(id) + "lockFlagFileQarn"));
            continue;
        }
        const std::string code = cell(id, "Entry", "Assigned_QARN_deposition_code");
        EXPECT_EQ(wait_for_worker(id), "finished " + code + "\n");
        EXPECT_EQ(mails_with(std::string("To: ") + c.address + "\n").size(), 1u);
    }
}

} // namespace
