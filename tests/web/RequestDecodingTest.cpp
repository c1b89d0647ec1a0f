// Request decoding: query strings and url-encoded bodies decoded in a child process
// with a real CGI environment and standard input, the look-ups, and the string helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "RequestDecoding.h"
#include "RequestInChild.h"
#include "TestSupport.h"
#include "VelkGlobals.h"

using velk_test::ChildRequest;
using velk_test::ChildRun;
using velk_test::run_request_in_child;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The length comes from body.size(), which counts NUL bytes too, so the 13-byte body with a raw
// NUL below is announced whole.
ChildRequest post(const std::string& body) {
    return {{{"REQUEST_METHOD", "POST"},
             {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
             {"CONTENT_LENGTH", std::to_string(body.size())}},
            body};
}

ChildRequest get(const std::string& query) {
    return {{{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}}, ""};
}

// Null names and values become "<null>", so a null string never compares equal to an empty one.
// The file checks do not stop the loop: a bad row is reported and the list still comes back whole.
Pairs pairs_of(const ChildRun& run) {
    Pairs pairs;
    for (const auto& row : run.rows) {
        EXPECT_FALSE(row.file.has_value());
        EXPECT_EQ(row.isFile, 0);
        pairs.emplace_back(row.name.value_or("<null>"), row.val.value_or("<null>"));
    }
    return pairs;
}

ChildRun decode(const ChildRequest& request) {
    return run_request_in_child(request, [](entry* table) { return ht_decode_cgi_query(table); });
}

struct DecodeCase {
    const char* what;
    ChildRequest request;
    Pairs expected;
};

// Many pairs "k0=v&k1=v..." (distinct names) or "r=1&r=1..." (one name).
std::string many_pairs(int n, bool distinct) {
    std::string body;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            body += '&';
        // Row i of the distinct form is named "k" plus i, so a row's name tells which parameter
        // landed there; many_pairs(3, true) is "k0=v&k1=v&k2=v".
        body += distinct ? "k" + std::to_string(i) + "=v" : "r=1";
    }
    return body;
}

} // namespace

TEST(RequestDecoding, DecodesBodiesAndQueryStrings) {
    const std::string hostile = "\"'!$`../-rf <b>&";
    // The last & is sent as %26 and must stay in the value, so a body has to be split at & before
    // its escapes are decoded.
    const std::string hostileEncoded = "%22%27%21%24%60..%2F-rf+%3Cb%3E%26";
    // At = the order is the other way round: "x%3Dy=1" becomes "x=y=1" and is then split at its
    // first =. A body merges repeats with a comma and drops a pair with an empty name, while a
    // query string keeps both.
    const DecodeCase cases[] = {
        {"repeated names merge, empty value kept", post("a=1&a=2&b="), {{"a", "1,2"}, {"b", ""}}},
        {"empty name dropped", post("=x&c=3"), {{"c", "3"}}},
        {"escapes and plus", post("v=%41%2b&p=a+b"), {{"v", "A+"}, {"p", "a b"}}},
        {"encoded = splits the name", post("x%3Dy=1"), {{"x", "y=1"}}},
        // A browser sends each line end of a text area as CR LF: the CR goes, a lone CR
        // is blanked like any other control character.
        {"controls and high bytes blank, LF kept, CR before LF dropped",
         post("t=a%09b%80c%0Ad%0D%0Ae%0Df"),
         {{"t", "a b c\nd\ne f"}}},
        {"encoded and raw NUL become blanks",
         post(std::string("n=a%00b&m=c\0d", 13)),
         {{"n", "a b"}, {"m", "c d"}}},
        {"raw CRLF in a value", post("c=1\r\n2"), {{"c", "1\n2"}}},
        {"short escape kept", post("s=50%&t=%4"), {{"s", "50%"}, {"t", "%4"}}},
        {"no = gives an empty value", post("flag&x=1"), {{"flag", ""}, {"x", "1"}}},
        {"hostile value unchanged", post("h=" + hostileEncoded), {{"h", hostile}}},
        {"name starting with -", post("-rf=%2F"), {{"-rf", "/"}}},
        {"query: repeats keep their rows", get("x=1&x=2"), {{"x", "1"}, {"x", "2"}}},
        {"query: empty name kept", get("=v&a"), {{"", "v"}, {"a", ""}}},
        {"query: decoded alike", get("q=%41+b%0D%0A"), {{"q", "A b\n"}}},
        {"query: empty", get(""), {}},
        {"query: missing", {{{"REQUEST_METHOD", "GET"}}, ""}, {}},
        {"other method", {{{"REQUEST_METHOD", "PUT"}, {"QUERY_STRING", "a=1"}}, "a=1"}, {}},
        {"no method", {{{"QUERY_STRING", "a=1"}}, "a=1"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildRun run = decode(c.request);
        EXPECT_EQ(run.status, 0);
        // A child that died early has no rows and a count of -1, so the count tells it from a
        // request that decodes to nothing.
        EXPECT_EQ(run.count, static_cast<int>(c.expected.size()));
        EXPECT_EQ(pairs_of(run), c.expected);
    }
}

TEST(RequestDecoding, ContentLengthBoundsTheBody) {
    struct LengthCase {
        const char* what;
        const char* length; // null: not set
        Pairs expected;
    };
    const std::string body = "a=1&b=2";
    // The body has 7 bytes. A length of 5 leaves "a=1&b", so b is a name without =, and 4 leaves
    // "a=1&", whose trailing & starts no further pair. A number too large for 64 bits acts like
    // any length beyond the body, while a negative one or text that is not a plain number gives no
    // rows.
    const LengthCase cases[] = {
        {"longer than the body: what arrived", "100", {{"a", "1"}, {"b", "2"}}},
        {"shorter: cut inside the body", "5", {{"a", "1"}, {"b", ""}}},
        {"cut after the stop byte", "4", {{"a", "1"}}},
        {"zero", "0", {}},
        {"missing", nullptr, {}},
        {"not a number", "12abc", {}},
        {"negative", "-5", {}},
        {"beyond 64 bits", "99999999999999999999999", {{"a", "1"}, {"b", "2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChildRequest request{{{"REQUEST_METHOD", "POST"}}, body};
        if (c.length != nullptr)
            request.env["CONTENT_LENGTH"] = c.length;
        const ChildRun run = decode(request);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(pairs_of(run), c.expected);
    }
}

// Each row tells whether decoding blanked bytes of its pair that a table cell cannot hold,
// so that a program storing the value can say so; a line end sent as CR LF is no such byte.
TEST(RequestDecoding, RowsOfReplacedBytesAreMarked) {
    // The mark is not a count: b loses the two bytes %C3%BC and still gets 1. In the second case r
    // has its blanked byte in its last value and s in its first, so merging must keep a mark from
    // either side.
    const struct {
        const char* what;
        ChildRequest request;
        std::vector<int> replaced;
    } cases[] = {
        {"body", post("a=plain&b=M%C3%BCller&c=x%0D%0Ay&d=tab%09&e=%0D"), {0, 1, 0, 1, 1}},
        {"a repeated name takes the mark of any of its values", post("r=ok&s=%FF&r=%80&s=ok"), {1, 1}},
        {"query", get("q=%FF&p=1"), {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildRun run = decode(c.request);
        std::vector<int> marks;
        for (const auto& row : run.rows)
            marks.push_back(row.replaced);
        EXPECT_EQ(marks, c.replaced);
    }
}

TEST(RequestDecoding, StopsAtTheTableLimit) {
    // A large form's post (the test entry's shift list posts over 13,000 fields) is read
    // whole; only a request beyond the table's rows is cut, one row short of the table,
    // and the cut is told, so that nobody stores a part of it as the whole.
    struct LimitCase {
        const char* what;
        ChildRequest request;
        int rows;
        bool cut;
    };
    // Exactly HT_MAX_DECODED_ROWS pairs reach the limit without a cut; one more pair sets the
    // mark.
    const LimitCase cases[] = {
        {"url-encoded body beyond the table", post(many_pairs(VELK_MAX_ENTRIES + 1000, true)), HT_MAX_DECODED_ROWS,
         true},
        {"url-encoded body that fills the table", post(many_pairs(HT_MAX_DECODED_ROWS, true)), HT_MAX_DECODED_ROWS,
         false},
        {"query string of a large form", get(many_pairs(20000, true)), 20000, false},
        {"query string beyond the table", get(many_pairs(HT_MAX_DECODED_ROWS + 1, true)), HT_MAX_DECODED_ROWS, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildRun run = decode(c.request);
        EXPECT_EQ(run.cut, c.cut);
        EXPECT_EQ(run.count, c.rows);
        // Fatal on a mismatch, because the next lines index row 9999 and take the last row. Each
        // case therefore needs at least 10000 rows.
        ASSERT_EQ(run.rows.size(), static_cast<std::size_t>(c.rows));
        EXPECT_EQ(run.rows[9999].name, "k9999");
        EXPECT_EQ(run.rows.back().name, "k" + std::to_string(c.rows - 1));
    }
}

TEST(RequestDecoding, LargeValuesAndManyRepeatsStayWhole) {
    const std::string big(10 * 1024 * 1024, 'x');
    ChildRun run = decode(post("big=" + big + "&after=1"));
    ASSERT_EQ(run.count, 2);
    EXPECT_EQ(run.rows[0].val->size(), big.size());
    EXPECT_EQ(*run.rows[0].val, big);
    EXPECT_EQ(run.rows[1].val, "1");

    // 200000 repeats of one name merge into one value without quadratic copying.
    run = decode(post(many_pairs(200000, false)));
    ASSERT_EQ(run.count, 1);
    // 200000 one-byte values and the 199999 commas between them make 399999 bytes.
    EXPECT_EQ(run.rows[0].val->size(), 2u * 200000 - 1);

    // A long value in a query string stays whole, while a name is cut: 300 bytes of m come back as
    // HT_MAX_QUERY_NAME of them.
    run = decode(get("long=" + std::string(300, 'n') + "&" + std::string(300, 'm') + "=v"));
    ASSERT_EQ(run.count, 2);
    EXPECT_EQ(run.rows[0].name, "long");
    EXPECT_EQ(run.rows[0].val, std::string(300, 'n'));
    EXPECT_EQ(run.rows[1].name, std::string(HT_MAX_QUERY_NAME, 'm'));
}

TEST(RequestDecoding, UnmergedDecoderKeepsEveryPair) {
    const ChildRun run = run_request_in_child(
        post("a=1&a=2&=x&b"), [](entry* table) { return ht_decode_post_query1(table); });
    EXPECT_EQ(pairs_of(run), (Pairs{{"a", "1"}, {"a", "2"}, {"b", ""}}));
}

TEST(RequestDecoding, WrongMethodEndsTheProcess) {
    struct MethodCase {
        const char* what;
        const char* method; // null: not set
        int (*decoder)(entry*);
        const char* logLine;
    };
    // The method is compared with regard to case, so "post" is refused too; an unset one is logged
    // as empty text, which leaves the blank at the end of the line.
    const MethodCase cases[] = {
        {"post decoder on GET", "GET", ht_decode_post_query,
         "ht_check_post_request: Wrong REQUEST_METHOD GET\n"},
        {"post decoder on post", "post", ht_decode_post_query1,
         "ht_check_post_request: Wrong REQUEST_METHOD post\n"},
        {"get decoder on POST", "POST", ht_decode_get_query,
         "ht_check_get_request: Wrong REQUEST_METHOD POST\n"},
        {"get decoder without method", nullptr, ht_decode_get_query,
         "ht_check_get_request: Wrong REQUEST_METHOD \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChildRequest request{{{"QUERY_STRING", "a=1"}, {"CONTENT_LENGTH", "3"}}, "a=1"};
        if (c.method != nullptr)
            request.env["REQUEST_METHOD"] = c.method;
        const ChildRun run = run_request_in_child(request, c.decoder);
        // Status 1 comes from the decoder: the runner itself exits with 0, 120 or 121. The count
        // stays -1 because the child ended before it wrote its rows.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.count, -1);
        EXPECT_NE(run.log.find(c.logLine), std::string::npos) << run.log;
    }
}

TEST(RequestDecoding, LookupsSkipEmptyAndNullValues) {
    char a[] = "a", b[] = "b", f[] = "f", one[] = "1", empty[] = "", path[] = "/up/x.str";
    // a is empty in row 0 and "1" in row 2, b is null before its "1", and f has an empty upload
    // before the real path. The row with a null name must be passed over even when "" is asked
    // for. The last row has file text but isFile 0, so b has a value and no file.
    entry table[] = {
        {a, empty, nullptr, 0},     {b, nullptr, nullptr, 0}, {a, one, nullptr, 0},
        {nullptr, one, nullptr, 0}, {f, empty, nullptr, 1},   {f, path, path, 1},
        {b, one, one, 0},
    };
    const int n = static_cast<int>(std::size(table));
    struct LookupCase {
        const char* name;
        const char* value; // null: no value
        const char* file;  // null: no file
    };
    const LookupCase cases[] = {
        {"a", "1", nullptr},     {"b", "1", nullptr},    {"f", "/up/x.str", "/up/x.str"},
        {"A", nullptr, nullptr}, {"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CgiText value(ht_get_keyword_value(c.name, table, n));
        CgiText file(ht_get_keyword_file(c.name, table, n));
        EXPECT_EQ(value ? std::string(value.get()) : "<null>", c.value ? c.value : "<null>");
        EXPECT_EQ(file ? std::string(file.get()) : "<null>", c.file ? c.file : "<null>");
    }
    // Only the first `count` rows are looked at.
    EXPECT_EQ(CgiText(ht_get_keyword_value("a", table, 2)), nullptr);
}

TEST(RequestDecoding, StringHelpers) {
    EXPECT_EQ(x2c("41"), 'A');
    EXPECT_EQ(x2c("2b"), '+');
    EXPECT_EQ(x2c("zz"), 'S'); // no check: (35 * 16 + 35) & 0xFF

    struct InPlaceCase {
        void (*op)(char*);
        const char* in;
        const char* out;
    };
    // An escape with fewer than two digits stays as text. controltospace keeps the length: the CR
    // before a line feed turns into a blank here, although request decoding drops it, and 0x7f
    // passes unchanged. ht_strip_nl takes off one line feed at most.
    const InPlaceCase inPlace[] = {
        {unescape_url, "%41%2b%", "A+%"},
        {unescape_url, "a%4", "a%4"},
        {plustospace, "a+b+", "a b "},
        {spacetoplus, "a b ", "a+b+"},
        {controltospace, "a\tb\r\n\x7f\xc3\xa9", "a b \n\x7f  "},
        {ht_strip_nl, "line\n\n", "line\n"},
        {ht_strip_nl, "", ""},
    };
    for (const auto& c : inPlace) {
        std::string text = c.in;
        c.op(text.data());
        EXPECT_STREQ(text.c_str(), c.out) << c.in;
    }

    struct StripCase {
        const char* in;
        const char* out;
    };
    const StripCase strips[] = {
        {"C:\\data\\shifts.str", "shifts.str"},
        {"/tmp/x/shifts.str", "shifts.str"},
        {"a\\b/c\\d", "d"},
        {"a/b\\c/d", "d"},
        {"plain", "plain"},
        {"dir/", ""},
    };
    for (const auto& c : strips) {
        std::string text = c.in;
        EXPECT_STREQ(ht_strip_leading_path(text.data()), c.out) << c.in;
    }

    char line[] = "name=value&rest";
    char word[sizeof line];
    // getword copies up to the stop byte, drops that byte and moves the rest to the front of line.
    // makeword below finds no & and so takes everything, leaving line empty.
    getword(word, line, '&');
    EXPECT_STREQ(word, "name=value");
    EXPECT_STREQ(line, "rest");
    CgiText made(makeword(line, '&'));
    EXPECT_STREQ(made.get(), "rest");
    EXPECT_STREQ(line, "");

    EXPECT_EQ(ind("a=b=c", '='), 1);
    EXPECT_EQ(rind("a=b=c", '='), 3);
    EXPECT_EQ(ind("abc", '='), -1);
    EXPECT_EQ(rind("abc", '\0'), -1);
}

TEST(RequestDecoding, StreamHelpers) {
    FILE* in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    std::fputs("ab&cd&efgh", in);
    std::rewind(in);
    // Each word pays for its bytes and its stop byte: "ab&" leaves 4, "cd&" leaves 1, and that 1
    // allows just the e; "fgh" stays unread.
    long long count = 7;
    CgiText w1(fmakeword(in, '&', &count));
    CgiText w2(fmakeword(in, '&', &count));
    CgiText w3(fmakeword(in, '&', &count));
    EXPECT_STREQ(w1.get(), "ab");
    EXPECT_STREQ(w2.get(), "cd");
    EXPECT_STREQ(w3.get(), "e"); // the count ends the word after its last byte
    EXPECT_EQ(count, 0);
    std::fclose(in);

    in = std::tmpfile();
    std::fputs("one\r\ntwo\x04three\nabcdefgh", in);
    std::rewind(in);
    // Room for five characters and the NUL. "three" fills it before its line feed is read, so that
    // line feed makes the empty line of the next call. "abcdefgh" is split in the same way, and
    // the call that meets the end of the file returns 1. The byte 0x04 ends a line as a line feed
    // does.
    char line[6];
    EXPECT_EQ(getline(line, sizeof line, in), 0);
    EXPECT_STREQ(line, "one"); // a carriage return gives way to the line feed after it
    EXPECT_EQ(getline(line, sizeof line, in), 0);
    EXPECT_STREQ(line, "two");
    EXPECT_EQ(getline(line, sizeof line, in), 0);
    EXPECT_STREQ(line, "three");
    EXPECT_EQ(getline(line, sizeof line, in), 0);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(getline(line, sizeof line, in), 0);
    EXPECT_STREQ(line, "abcde");
    EXPECT_EQ(getline(line, sizeof line, in), 1);
    EXPECT_STREQ(line, "fgh");
    std::fclose(in);
}

TEST(RequestDecoding, ShellEscapeStaysWithinItsBuffer) {
    char room[128] = "a&b;c`d'e\"f|g*h?i~j<k>l^m(n)o[p]q{r}s$t\\u v\nw!";
    ASSERT_TRUE(escape_shell_cmd(room, sizeof room));
    EXPECT_STREQ(room,
                 "a\\&b\\;c\\`d\\'e\\\"f\\|g\\*h\\?i\\~j\\<k\\>l\\^m\\(n\\)o\\[p\\]q\\{r\\}s\\$"
                 "t\\\\u v\nw!");
    // "a\$b" is 4 characters and needs 5 bytes with its NUL, exactly the size passed. Four escaped
    // $ would need 9 bytes in a buffer of 8: the call returns false and leaves the text as it was.
    char tight[8] = "a$b";
    EXPECT_TRUE(escape_shell_cmd(tight, 5));
    EXPECT_STREQ(tight, "a\\$b");
    char full[8] = "$$$$";
    EXPECT_FALSE(escape_shell_cmd(full, sizeof full));
    EXPECT_STREQ(full, "$$$$");
}

TEST(RequestDecoding, ServerUrlAndScriptPath) {
    // The settings are process-wide, so they are cleared here and again at the end for the tests
    // that follow.
    velk_reset_globals();
    EXPECT_EQ(CgiText(ht_get_server_url()), nullptr);
    CgiText none(ht_add_script_path("sorbane"));
    EXPECT_STREQ(none.get(), "sorbane");

    ht_set_server_url("http://host:8080");
    ht_set_server_cgi_path("/cgi-bin/qarn-velk/");
    // Empty and null are ignored: the address and path set before stay in force.
    ht_set_server_url("");
    ht_set_server_cgi_path(nullptr);
    EXPECT_STREQ(CgiText(ht_get_server_url()).get(), "http://host:8080");
    EXPECT_STREQ(CgiText(ht_get_server_cgi_path()).get(), "/cgi-bin/qarn-velk/");
    EXPECT_STREQ(CgiText(ht_add_script_path("ovinrod?op=edit")).get(),
                 "http://host:8080/cgi-bin/qarn-velk/ovinrod?op=edit");

    const std::string longScript(2000, 's');
    CgiText cut(ht_add_script_path(longScript.c_str()));
    EXPECT_EQ(std::strlen(cut.get()), 1023u);
    velk_reset_globals();
}

TEST(RequestDecoding, UniqueNamesKeepHostileHostsOutOfPaths) {
    const std::string pid = std::to_string(getpid());
    struct HostCase {
        const char* host; // null: not set
        const char* name;
        const char* fid;
    };
    // The name keeps the host as it was sent, but the path loses slashes, blanks, tabs, ; and `,
    // so the last host shrinks to "....etcxy" and the file stays directly in /tmp.
    const HostCase cases[] = {
        {nullptr, "Session.", "/tmp/Session."},
        {"client.example.org", "client.example.org.", "/tmp/client.example.org."},
        {"../../etc/x y\t;`", "../../etc/x y\t;`.", "/tmp/....etcxy."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host ? c.host : "(unset)");
        if (c.host)
            setenv("REMOTE_HOST", c.host, 1);
        else
            unsetenv("REMOTE_HOST");
        EXPECT_EQ(std::string(CgiText(ht_get_unique_name()).get()), c.name + pid);
        EXPECT_EQ(std::string(CgiText(ht_get_unique_fid()).get()), c.fid + pid);
    }
    setenv("SERVER_NAME", "www.example.org", 1);
    unsetenv("SERVER_PORT");
    // REMOTE_HOST still holds the value of the last case, which the search below relies on, so
    // that case must stay last.
    const std::string cluster = CgiText(ht_get_unique_name_cluster()).get();
    EXPECT_NE(cluster.find(".localhost.80.../../etc/x y\t;`." + pid), std::string::npos) << cluster;
    unsetenv("REMOTE_HOST");
    unsetenv("SERVER_NAME");
}

TEST(RequestDecoding, DumpMasksValuesAndRefusesPlantedLinks) {
    const char* dumpPath = "/var/tmp/entry_dump.dat";
    std::remove(dumpPath);
    char n1[] = "ufid", v1[] = "a/b c", n2[] = "", v2[] = "x";
    entry table[] = {{n1, v1, nullptr, 0}, {n2, v2, nullptr, 0}};
    ht_dump_entries(table, 2);
    // Slash and blank are masked as *, rows are numbered from 1, and an empty name gets no Name
    // line.
    EXPECT_EQ(velk_test::read_file(dumpPath), "[ 1] Name:ufid\n[ 1] Value:a*b*c\n[ 2] Value:x\n");
    std::remove(dumpPath);

    velk_test::TempDir dir;
    const std::string victim = dir.file("victim");
    velk_test::write_file(victim, "keep");
    // Fatal, because without the link the victim would keep its text for the wrong reason.
    // ht_dump_entries must not write through a link at its fixed path.
    ASSERT_EQ(symlink(victim.c_str(), dumpPath), 0);
    ht_dump_entries(table, 2);
    EXPECT_EQ(velk_test::read_file(victim), "keep");
    std::remove(dumpPath);
}

TEST(RequestDecoding, InitialisesNavigatorState) {
    HTSTATE state;
    // Filled with x first, so that a field ht_init_htstate leaves out shows up instead of being
    // zero by chance.
    std::memset(&state, 'x', sizeof state);
    ht_init_htstate(&state);
    for (const auto& text : state.text)
        EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(state.longText[0], '\0');
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(state.numbers[i], 0);
        EXPECT_EQ(state.flags[i], 0);
    }
}
