// Sessions of the laid-out site made the way a browser makes them: the real sorbane starts
// one, and the real ovinrod prepares it from sorbane's refresh address. With the small
// readers of refresh addresses, redirects and session files the navigation tests share.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../deposition/DepositionFixtures.h"
#include "CifStateObj.h"
#include "NavigationSite.h"
#include "TextPatterns.h"

namespace nav_test {

inline std::string sessions_root() { return site_test::Site().root + "/velk/sessions/qarn-velk/"; }
inline std::string session_dir(const std::string& id) { return sessions_root() + id + "/"; }
inline std::string scratch_dir(const std::string& id) { return site_test::Site().root + "/velk/scratch/qarn-velk/" + id + "/"; }
inline std::string upload_area() { return site_test::Site().root + "/velk/scratch/upload/"; }

// The address of a page's refresh (META Refresh, either spelling), "" when it has none.
inline std::string refresh_url(const std::string& page)
{
    velk_test::MatchGroups m;
    if (!velk_test::re_search(page, "(?:content|CONTENT)=\"0; URL=([^\"]*)\"", &m)) return "";
    std::string url = m[1];
    if (url.size() >= 2 && url.front() == '\'' && url.back() == '\'') url = url.substr(1, url.size() - 2);
    return url;
}

// The "Location: " header line of an answer, "" when there is none.
inline std::string location_of(const std::string& answer)
{
    const std::size_t at = answer.find("Location: ");
    if (at == std::string::npos) return "";
    return answer.substr(at + 10, answer.find('\n', at) - at - 10);
}

// An address as it stands in HTML: character references of "&" undone.
inline std::string unescaped(std::string url)
{
    for (std::size_t at; (at = url.find("&amp;")) != std::string::npos;) url.replace(at, 5, "&");
    return url;
}

// The query of an address (after "?") and one value of it, "(absent)" when missing.
inline std::string query_of(const std::string& url)
{
    const std::size_t q = url.find('?');
    return q == std::string::npos ? "" : url.substr(q + 1);
}
inline std::string param(const std::string& url, const std::string& name)
{
    const std::string query = "&" + query_of(url) + "&";
    const std::size_t at = query.find("&" + name + "=");
    if (at == std::string::npos) return "(absent)";
    const std::size_t start = at + name.size() + 2;
    return query.substr(start, query.find('&', start) - start);
}

// A new session by sorbane; the query of its refresh to ovinrod.
inline std::string started_session_query()
{
    const velk_test::RunResult r = run_cgi("sorbane", "");
    EXPECT_EQ(r.status, 1) << r.err;
    return query_of(refresh_url(r.out));
}

// A new session prepared by ovinrod as sorbane's refresh asks; its id.
inline std::string prepared_session()
{
    const std::string query = started_session_query();
    const velk_test::RunResult r = run_cgi("ovinrod", query);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(location_of(r.out).find("/tessivar?"), std::string::npos) << r.out;
    return param("?" + query, "ufid");
}

// One column of the session state.
inline std::string state_value(const std::string& id, const std::string& column)
{
    const auto file = deposition_test::OpenFile(session_dir(id) + "StateObj.odb", READ_MODE);
    ISTable* t = file->GetTablePtr("state", CifStateObj::TABLE_NAME);
    if (t == nullptr) return "(no state)";
    const int col = t->GetColumnIndex(column.c_str());
    const char* text = "";
    if (col < 0 || t->GetCell(&text, col, 0) != 0) return "(no cell)";
    return text;
}

// A request started in the background, and whether it is still waiting a while later.
inline std::future<velk_test::RunResult> start_cgi(const std::string& program, const std::string& query)
{
    return std::async(std::launch::async, [program, query] { return run_cgi(program, query); });
}
inline bool still_waiting(std::future<velk_test::RunResult>& answer)
{
    return answer.wait_for(std::chrono::milliseconds(1500)) != std::future_status::ready;
}

// A multipart POST of text fields (and one small file field) as a browser form sends it.
inline velk_test::RunResult post_cgi(const std::string& program, const std::vector<std::pair<std::string, std::string>>& fields)
{
    const std::string boundary = "----navtestboundary7";
    std::string body;
    for (const auto& [name, value] : fields)
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"dffileid\"; filename=\"note.txt\"\r\n"
            "Content-Type: text/plain\r\n\r\nA note.\n\r\n";
    body += "--" + boundary + "--\r\n";
    velk_test::RunOptions options = cgi_options(program, "POST");
    options.env["CONTENT_TYPE"] = "multipart/form-data; boundary=" + boundary;
    options.env["CONTENT_LENGTH"] = std::to_string(body.size());
    options.unset_env = {"QUERY_STRING"};
    options.stdin_data = body;
    return run_program_of_site(program, options);
}

// Tests on a session prepared for the forms, as a browser finds it after the start.
class PreparedSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_SITE_LAID_OUT();
        id_ = prepared_session();
        ASSERT_FALSE(id_.empty());
    }
    std::string id_;
};

} // namespace nav_test
