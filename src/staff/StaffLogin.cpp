// The staff login check: a POST with a token still good, or a name and password that the
// entry-tracking system's check accepts; the password never reaches a command line or a page.
#include "StaffLogin.h"

#include <algorithm>
#include <vector>

#include "DirectProgram.h"
#include "FileUtilities.h"
#include "RequestDecoding.h"
#include "StaffToken.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

namespace {

constexpr std::size_t kAnswerLength = 99;
constexpr std::size_t kLongestPassword = 1024;

// A parameter that was not sent and one sent empty both come back as "", and the checks below
// treat them alike.
std::string parameter(const char* name)
{
    CgiText value(velk_get_cgi_parameter(name));
    return value ? value.get() : "";
}

} // namespace

// When dir_name gives "/w/x/y", the path leads to "/w/localbin/tulmivarn".
std::string tulmivarn_path(const char* argv0) { return dir_name(argv0) + "/../../localbin/tulmivarn"; }

bool tulmivarn_accepts(const std::string& program, const std::string& configFile, const std::string& login,
                       const std::string& password)
{
    // The password is sent as one line, so a line end within it would cut it short. The explicit
    // length 3 makes the NUL part of the refused set.
    if (password.size() > kLongestPassword || password.find_first_of(std::string("\n\r\0", 3)) != std::string::npos)
        return false;
    const std::string input = password + "\n";
    DirectProgramInput in;
    in.text = &input;
    const DirectProgramRun run = run_direct_program({program, configFile, login}, in, kAnswerLength + 1);
    // Only the first line counts, up to 99 characters: "OK fine\nmore" gives "OK fine". Without a
    // line end find returns npos, and the minimum is 99. A program that could not be run leaves an
    // empty answer, which does not match "OK".
    const std::string answer = run.out.substr(0, std::min(run.out.find('\n'), kAnswerLength));
    return answer.compare(0, 2, "OK") == 0;
}

StaffLogin staff_login_of_request(const char* argv0)
{
    StaffLogin result;
    const std::string name = parameter("zemtUserName");
    const std::string password = parameter("zemtPlainPass");
    const std::string token = parameter(STAFF_TOKEN_PARAMETER);
    // The parameters are read before this test so that a password or token sent by another method
    // can be logged as refused, without its value.
    if (!velk_request_method_is("POST")) {
        if (!password.empty() || !token.empty())
            jeq_log_message(1, "staff login: refused a login that did not come by POST");
        return result;
    }
    if (!token.empty()) {
        // The login name comes from the token's record, not from the request's name field, and the
        // same token is handed on. A token that fails does not end the check: a name and password
        // sent with it are still tried.
        if (std::optional<std::string> login = staff_token_login(staff_token_folder(), token)) {
            result = {true, *login, token};
            return result;
        }
        jeq_log_message(1, "staff login: refused an unknown or expired token");
    }
    if (name.empty() || password.empty()) return result;
    const std::string config = std::string(VELK_CONFIG_PATH) + "velk-nmr-config.cif";
    if (!tulmivarn_accepts(tulmivarn_path(argv0), config, name, password)) {
        jeq_log_message(1, "staff login: refused the login of %s", name.c_str());
        return result;
    }
    // An accepted password alone is not enough: without a token to hand on, the login counts as
    // refused.
    const std::optional<std::string> issued = staff_token_issue(staff_token_folder(), name);
    if (!issued) {
        jeq_log_message(1, "staff login: no token could be issued for %s", name.c_str());
        return result;
    }
    result = {true, name, *issued};
    return result;
}
