// A session deposited as the depositor deposits it after the upload page: "CONTINUE
// DEPOSITION", a contact's address, and the deposit confirmed as it is, with the finishing
// worker waited for.
#pragma once

#include <string>

#include "../finishing/FinishingSite.h"
#include "UploadSite.h"

namespace upload_test {

// Deposits the session; the entry's code.
inline std::string deposited(const std::string& id)
{
    post({{"ufid", id}, {"upload_submit", "CONTINUE DEPOSITION"}}, {});
    finishing_test::set_cells(id, "Contact_person", {{"Email_address", 0, "ada@example.org"}});
    const velk_test::RunResult answer = finishing_test::run_cgi(
        "casvary", "POST", finishing_test::request_from_page(id, true, "DEPOSIT ENTRY", {{"deposit_anyway", "yes"}}));
    EXPECT_EQ(answer.status, 0) << answer.err;
    const std::string code = finishing_test::cell(id, "Entry", "Assigned_QARN_deposition_code");
    EXPECT_EQ(finishing_test::wait_for_worker(id), "finished " + code + "\n")
        << velk_test::read_file(session_dir(id) + "cvslog.txt");
    return code;
}

} // namespace upload_test
