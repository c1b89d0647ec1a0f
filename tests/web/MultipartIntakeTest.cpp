// Multipart intake in a child process with a real CGI environment and body: files
// stored byte for byte (NUL bytes, CRLF, hostile names), the rows of the table, the
// error pages and their exit status, and the quieter twin decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "MultipartIntake.h"
#include "RequestInChild.h"
#include "StartupHarness.h"
#include "TestSupport.h"
#include "WebEscape.h"
#include "../faults/FaultProcess.h"

using velk_test::ChildRequest;
using velk_test::ChildRun;
using velk_test::TempDir;

namespace {

// The four dashes at the front belong to the boundary itself. A delimiter line puts two more
// before them, so it begins with six.
const std::string kBoundary = "----WebKitFormBoundary7MA4YWxkTrZu0gW";

// One part of a form. An absent filename makes it a field, while an empty one is a file input sent
// with no file chosen; the decoders treat the two differently.
struct Part {
    std::string name;
    std::optional<std::string> filename; // absent: an ordinary field
    std::string data;
    // Written for parts with a filename; a field is sent without a content type.
    std::string contentType = "application/octet-stream";
};

// A body as a browser sends it.
std::string multipart_body(const std::vector<Part>& parts, bool closed = true,
                           const std::string& boundary = kBoundary) {
    // A part is a delimiter line, its header lines, an empty line, the data and CR LF. That last
    // CR LF belongs to the next delimiter, so data that end in CR LF themselves are sent with two
    // and must come back with one. Name and filename go in unescaped: a test that wants a quote
    // inside has to write the backslash itself.
    std::string body;
    for (const Part& p : parts) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + p.name + "\"";
        if (p.filename) {
            body += "; filename=\"" + *p.filename + "\"\r\n";
            body += "Content-Type: " + p.contentType + "\r\n";
        } else {
            body += "\r\n";
        }
        body += "\r\n" + p.data + "\r\n";
    }
    // Left off on request, which gives the tests below a way to measure how many bytes come before
    // a part's data.
    if (closed)
        body += "--" + boundary + "--\r\n";
    return body;
}

// The announced length is the body's true size, so a request is consistent unless a test changes
// env afterwards. The boundary must be the one the body was built with.
ChildRequest upload(const std::string& body, const std::string& boundary = kBoundary) {
    return {{{"REQUEST_METHOD", "POST"},
             {"CONTENT_TYPE", "multipart/form-data; boundary=" + boundary},
             {"CONTENT_LENGTH", std::to_string(body.size())}},
            body};
}

// Runs the page decoder in a child process, because a refusal ends the process. The folder is
// handed over with a slash at its end, as the decoder puts the file name right behind it.
ChildRun intake(const ChildRequest& request, const std::string& folder) {
    const std::string path = folder + "/";
    return velk_test::run_request_in_child(request, [&](entry* table) {
        return html_decode_multipart_form_data(table, path.c_str());
    });
}

// A directory is read in no particular order, so the names are sorted to be comparable with a
// fixed list.
std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A file's own bytes: NUL, inner CRLF, a blank line, a near-boundary, high bytes and a
// last line that ends in CRLF, which must be kept.
const char kBinaryText[] = "line 1\r\nNUL\0byte\r\n\r\n--not-a-boundary\n\xff\xfe\r\nlast line\r\n";
// The length is given because the text holds a NUL, at which a string made from the pointer alone
// would end. The 1 taken off is the literal's own closing NUL.
const std::string kBinary(kBinaryText, sizeof kBinaryText - 1);

} // namespace

TEST(MultipartIntake, StoresFilesByteForByteAndFillsRows) {
    TempDir up;
    // Far longer than one read of the body, so a field's value has to be put together from many
    // pieces.
    const std::string big(10 * 1024 * 1024, 'v');
    // Fields and files are mixed so that the row order shows too. The paths use both kinds of
    // separator, "empty" is a file input without a file, and "unnamed file" has a file name but no
    // bytes.
    const std::vector<Part> parts = {
        {"ufid", std::nullopt, "2026-12-17.host.80.ab12"},
        {"note", std::nullopt, "two lines\r\nand a break\r\n"},
        {"upfile", "C:\\data\\shifts.str", kBinary},
        {"second", "/tmp/x/other.cif", "data_x\n"},
        {"empty", "", ""},
        {"big", std::nullopt, big},
        {"unnamed file", "d\\e/f\\g.txt", ""},
    };
    const ChildRun run = intake(upload(multipart_body(parts)), up.path());
    ASSERT_EQ(run.status, 0) << run.out;
    // On success the decoder writes nothing itself; the output is left to the program that called
    // it.
    EXPECT_EQ(run.out, "");
    // These two stop the test on a mismatch, because the loop below indexes the rows.
    ASSERT_EQ(run.count, 7);
    ASSERT_EQ(run.rows.size(), 7u);

    // An absent val or file stands for a null pointer in the row, which is something else than an
    // empty text.
    struct RowCase {
        const char* name;
        std::optional<std::string> val;
        std::optional<std::string> file;
        int isFile;
    };
    const std::string shifts = up.file("shifts.str");
    const std::string other = up.file("other.cif");
    const std::string g = up.file("g.txt");
    // Both val and file are set: for a field both hold its value, for a stored file both hold its
    // full path. A file input without a file has neither but still counts as a file, which is how
    // a caller can tell it from an empty field.
    const RowCase expected[] = {
        {"ufid", "2026-12-17.host.80.ab12", "2026-12-17.host.80.ab12", 0},
        {"note", "two lines\r\nand a break\r\n", "two lines\r\nand a break\r\n", 0},
        {"upfile", shifts, shifts, 1},
        {"second", other, other, 1},
        {"empty", std::nullopt, std::nullopt, 1},
        {"big", big, big, 0},
        {"unnamed file", g, g, 1},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(run.rows[i].name, expected[i].name);
        EXPECT_EQ(run.rows[i].val, expected[i].val);
        EXPECT_EQ(run.rows[i].file, expected[i].file);
        EXPECT_EQ(run.rows[i].isFile, expected[i].isFile);
    }
    EXPECT_EQ(velk_test::read_file(shifts), kBinary);
    EXPECT_EQ(velk_test::read_file(other), "data_x\n");
    EXPECT_EQ(velk_test::read_file(g), "");
    // Three files for four file parts: the one without a file name leaves nothing in the folder,
    // while the named one without bytes leaves an empty file.
    EXPECT_EQ(files_in(up.path()), (std::vector<std::string>{"g.txt", "other.cif", "shifts.str"}));
}

TEST(MultipartIntake, HostileFileNamesStayInsideTheUploadFolder) {
    struct NameCase {
        const char* sent;
        const char* stored;
    };
    // What follows the last slash or backslash is kept, and control bytes in it become
    // underscores: "tab\there\x01.str" is stored as "tab_here_.str". Characters that mean
    // something to a shell, and a leading dash, stay as sent, so code that passes such a name to a
    // command has to allow for them.
    const NameCase cases[] = {
        {"../../etc/passwd", "passwd"},
        {"..\\..\\x.str", "x.str"},
        {"-rf", "-rf"},
        {"it's $HOME `id` !1 a\\\"b.str", "it's $HOME `id` !1 a\"b.str"}, // a quote escaped as a client sends it
        {"tab\there\x01.str", "tab_here_.str"},
        {"line\nfeed.str", "line_feed.str"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        TempDir root;
        // One level below the temporary folder, so that a file written one step too high would
        // show up in root, where the test looks for it.
        const std::string up = root.file("upload");
        std::filesystem::create_directory(up);
        const ChildRun run = intake(upload(multipart_body({{"f", c.sent, "payload"}})), up);
        ASSERT_EQ(run.status, 0) << run.out;
        ASSERT_EQ(run.count, 1);
        EXPECT_EQ(run.rows[0].file, up + "/" + c.stored);
        EXPECT_EQ(files_in(up), std::vector<std::string>{c.stored});
        // The parent folder must still hold the upload folder and nothing else.
        EXPECT_EQ(files_in(root.path()), std::vector<std::string>{"upload"});
        EXPECT_EQ(velk_test::read_file(up + "/" + c.stored), "payload");
    }
}

TEST(MultipartIntake, TruncatedAndUnclosedBodies) {
    TempDir up;
    // The announced length is longer than what arrives: decoded as far as it goes.
    ChildRequest request = upload(multipart_body({{"a", std::nullopt, "1"}, {"f", "f.str", "x"}}));
    // The body ends 100 bytes early for the decoder, but its closing delimiter has arrived. So
    // both parts are taken, and the shortfall is noted in the log without a refusal.
    request.env["CONTENT_LENGTH"] = std::to_string(request.body.size() + 100);
    ChildRun run = intake(request, up.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.count, 2);
    EXPECT_NE(run.log.find("html_decode_multipart_form_data: Uploaded failed."), std::string::npos);
    EXPECT_EQ(velk_test::read_file(up.file("f.str")), "x");

    // No closing boundary, or a body cut anywhere: the body cannot be split into its parts, and
    // the request is refused, never read as the parts that arrived whole.
    const std::string whole = multipart_body({{"a", std::nullopt, "1"}, {"f", "h.str", "data"}});
    // The cuts fall at chosen places: no body at all, inside the first delimiter, after it without
    // and with its CR LF, and inside the headers. Taking off the boundary's size and 6 removes
    // exactly the closing delimiter line, "--", boundary, "--" and CR LF. The last three end
    // within that line; the very last leaves its boundary whole but lacks the two dashes that make
    // it the closing one.
    for (std::size_t cut : {std::size_t{0}, std::size_t{10}, kBoundary.size() + 2, kBoundary.size() + 4,
                            kBoundary.size() + 40, whole.size() - kBoundary.size() - 6, whole.size() - 30,
                            whole.size() - 12, whole.size() - 4}) {
        SCOPED_TRACE(cut);
        TempDir up3;
        // The announced length is that of the cut body, so what is refused here is the missing
        // structure and not a short read.
        run = intake(upload(whole.substr(0, cut)), up3.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find("could not split multipart form data correctly"), std::string::npos) << run.out;
        EXPECT_NE(run.log.find("the body cannot be split into its parts"), std::string::npos) << run.log;
    }
}

TEST(MultipartIntake, ErrorPagesEndTheRequest) {
    const char* pageA = "<p><h2>There was some error in the headers of the HTML protocol for this "
                        "upload.\nIt was not of type 'multipart/form-data'.\nThis is either an "
                        "error in the web server or in the web browser,\nor perhaps the connection "
                        "was interrupted.\n</h2>";
    const char* pageB = "<p><h2>Data transfer protocol error, could not split multipart form data "
                        "correctly\nThis is either an error in the web server or in the web "
                        "browser,\nor perhaps the connection was interrupted.\n</h2>";
    // The limit is 200 * 1024 * 1024 = 209715200 bytes. One byte more still rounds to 200.00
    // Megabytes, so it is the byte counts that show the difference to the user.
    const char* pageC = "<p><h2>This upload file is 209715201 bytes (200.00 Megabytes), but there "
                        "is a data size limit of 209715200 bytes (200.00 Megabytes) allowed on "
                        "this server.\nIf this is not a mistake and your file really is meant to "
                        "be that large, then please\ncontact the staff at QARN (<a href=\"mailto:";
    // From 2^31 on the size must not turn negative, and the page gives it in gigabytes. The blank
    // before 2.00 is part of the text.
    const char* pageC2G = "This upload file is 2147483649 bytes ( 2.00 Gigabytes)";
    const std::string multipart = "multipart/form-data; boundary=" + kBoundary;
    const std::string longerType = "multipart/form-dataX; boundary=" + kBoundary;
    // A null type or an empty length leaves the variable out of the child's environment, which is
    // a different case from setting it to nothing.
    struct PageCase {
        const char* what;
        const char* type;     // null: not set
        std::string length;   // empty: not set
        const char* expected; // in the page
    };
    // The type has to match in letter case and end after "form-data", otherwise page A is shown.
    // With the right type, a boundary or a length that is missing or unreadable gives page B, and
    // a readable length over the limit gives the size page. A number too large for 64 bits also
    // counts as too large and does not wrap round to a small one.
    const PageCase cases[] = {
        {"not multipart", "application/x-www-form-urlencoded", "3", pageA},
        {"no content type", nullptr, "3", pageA},
        {"other case", "Multipart/form-data; boundary=x", "3", pageA},
        {"the type's word with more after it", longerType.c_str(), "3", pageA},
        {"no boundary", "multipart/form-data", "3", pageB},
        {"empty boundary", "multipart/form-data; boundary=", "3", pageB},
        {"missing length", multipart.c_str(), "", pageB},
        {"non-numeric length", multipart.c_str(), "12x", pageB},
        {"negative length", multipart.c_str(), "-1", pageB},
        {"one byte over the limit", multipart.c_str(), "209715201", pageC},
        {"over 2^31", multipart.c_str(), "2147483649", pageC2G},
        {"beyond 64 bits", multipart.c_str(), "99999999999999999999999", "data size limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir up;
        // The body is the same three bytes in each case and no multipart text at all, so the
        // headers alone have to bring about the expected page.
        ChildRequest request{{{"REQUEST_METHOD", "POST"}}, "a=1"};
        if (c.type)
            request.env["CONTENT_TYPE"] = c.type;
        if (!c.length.empty())
            request.env["CONTENT_LENGTH"] = c.length;
        const ChildRun run = intake(request, up.path());
        EXPECT_EQ(run.status, 1);
        // The child ended inside the decoder, so there is no count that it could have returned.
        EXPECT_EQ(run.count, -1);
        EXPECT_TRUE(run.out.starts_with("Content-type: text/html\n\n<HTML>\n")) << run.out;
        EXPECT_NE(run.out.find("<TITLE>Data Transfer Error ...</TITLE>"), std::string::npos);
        EXPECT_NE(run.out.find(c.expected), std::string::npos) << run.out;
        EXPECT_TRUE(files_in(up.path()).empty());
    }

    // A file that cannot be stored: its page names why; files stored before it stay. A
    // folder that takes no file for a reason of the server's gets page D and the reason.
    struct StoreCase {
        const char* what;
        const char* folder; // below the test's folder
        const char* said;
        std::vector<std::string> stored;
    };
    // Parts are stored in the order they come. In the first case "first.str" is already on disk
    // when ".." is refused, and it stays; in the second the very first file fails, so there is
    // nothing to stay. The page ends with the system's own reason.
    const StoreCase stores[] = {
        {"a name that names no file", "", "<p><h2>The file name of this upload, <tt>..</tt>, names no file.",
         {"first.str"}},
        {"a folder that is gone", "/gone",
         "<p><h2>The server couldn't copy the data file from a temporary directory to the "
         "session.This might be because of a misconfiguration, or a disk being full, or a disk "
         "having an error.  Please contact the site administrator...\n(The file "
         "<tt>first.str</tt>: No such file or directory.)</h2>",
         {}},
    };
    const std::string body = multipart_body({{"a", "first.str", "1"}, {"b", "..", "2"}});
    for (const StoreCase& c : stores) {
        SCOPED_TRACE(c.what);
        TempDir up;
        const ChildRun run = intake(upload(body), up.path() + c.folder);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
        EXPECT_EQ(files_in(up.path()), c.stored);
    }
    TempDir up;

    // Any method but POST ends the process without a page.
    ChildRequest get = upload(body);
    get.env["REQUEST_METHOD"] = "GET";
    const ChildRun wrong = intake(get, up.path());
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.out, "");
}

TEST(MultipartIntake, ExactLimitIsAccepted) {
    TempDir up;
    ChildRequest request = upload(multipart_body({{"a", std::nullopt, "1"}}));
    // The limit itself is still allowed, and one byte more is refused in the test of the error
    // pages. The body sent is tiny: a body shorter than announced is accepted as long as its
    // closing delimiter came.
    request.env["CONTENT_LENGTH"] = std::to_string(VELK_UPLOAD_LIMIT);
    const ChildRun run = intake(request, up.path());
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.count, 1);
}

TEST(MultipartIntake, QuietTwinPlainsTextAndOnlyLogs) {
    TempDir up;
    // The literal is split after \xff because the "e" that follows is a hex digit and would be
    // read as part of the escape.
    const std::string text = "a\r\nb\rc\td\x01\xff"
                             "e\n";
    // A compressed file is stored as it came, its extension in any letter case.
    const char* const compressed[] = {"data.str.gz", "data.str.GZ", "data.str.Z", "data.str.zip", "DATA.STR.ZIP"};
    // The part with the file name ".." comes before the ordinary field, so the field shows that
    // decoding goes on after a file that cannot be stored.
    std::vector<Part> parts = {
        {"t", "text.str", text},
        {"z", compressed[0], text},
        {"bad", "..", "x"},
        {"v", std::nullopt, "value"},
    };
    // Starts at 1, since the first of the names already went into the part "z".
    for (std::size_t i = 1; i < std::size(compressed); ++i)
        parts.push_back({"more", compressed[i], text});
    const std::string path = up.path() + "/";
    ChildRun run = velk_test::run_request_in_child(upload(multipart_body(parts)), [&](entry* t) {
        return ht_decode_multipart_form_data(t, path.c_str());
    });
    EXPECT_EQ(run.status, 0);
    // The refused file keeps its row: the count is that of the parts sent and not that of the
    // files stored.
    ASSERT_EQ(run.count, static_cast<int>(parts.size()));
    // Text files are changed on the way: CR LF and a lone CR become LF, the tab becomes a blank,
    // and the bytes 0x01 and 0xff are dropped. The compressed files hold the same bytes and must
    // come out unchanged, so the extension decides.
    EXPECT_EQ(velk_test::read_file(up.file("text.str")), "a\nb\nc de\n");
    for (const char* name : compressed)
        EXPECT_EQ(velk_test::read_file(up.file(name)), text) << name;
    // Row 3 is the field behind the refused file, so the positions of the rows still follow those
    // of the parts.
    EXPECT_EQ(run.rows[3].val, "value");
    EXPECT_NE(run.log.find("ht_decode_multipart_form_data: entry=3 name=v value=value file=value "
                           "isFile=0"),
              std::string::npos)
        << run.log;

    // For a wrong type the page decoder shows a page and exits with 1. The twin returns 0 rows and
    // leaves a line in the log, so its caller has to look at the count.
    ChildRequest plain = upload("a=1");
    plain.env["CONTENT_TYPE"] = "text/plain";
    run = velk_test::run_request_in_child(
        plain, [&](entry* t) { return ht_decode_multipart_form_data(t, path.c_str()); });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.count, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.log.find("ht_decode_multipart_form_data: Wrong CONTENT_TYPE text/plain"),
              std::string::npos);
}

TEST(MultipartIntake, BoundaryAnywhereInALargeBodyIsFound) {
    // Move the boundary after a file across a quarter-megabyte mark, where the body is
    // read in pieces, one byte at a time.
    constexpr std::size_t kMark = kMultipartReadPiece;
    // Built with empty data to learn how many bytes stand before a file's data; the computed
    // offsets follow any change in multipart_body.
    const std::string head = multipart_body({{"f", "a.bin", ""}}, false);
    const std::size_t headLength = head.size() - 2; // without the CRLF that ends the data
    // at is the offset in the body of the first dash of the delimiter after the file. The first
    // round has that whole line, CR LF included, end exactly at the mark; the last has the CR LF
    // before it begin there. In between, the mark passes over each byte, which makes
    // kBoundary.size() + 7 rounds.
    for (std::size_t at = kMark - kBoundary.size() - 4; at <= kMark + 2; ++at) {
        SCOPED_TRACE(at);
        // The data fill the space between the headers and the CR LF that stands two bytes before
        // the delimiter.
        const std::string data(at - 2 - headLength, 'd');
        TempDir up;
        const ChildRun run = intake(
            upload(multipart_body({{"f", "a.bin", data}, {"v", std::nullopt, "1"}})), up.path());
        ASSERT_EQ(run.count, 2);
        // The field behind the file proves that the delimiter was seen; the file's size proves
        // that none of its bytes went into the data and none of the data was lost.
        EXPECT_EQ(run.rows[1].val, "1");
        EXPECT_EQ(velk_test::read_file(up.file("a.bin")).size(), data.size());
    }
}

// What follows the boundary's text on a delimiter line, cut by the edge of a read after each of
// its bytes: the bytes before the edge cannot tell what the line is, and the line is judged
// again once the next piece has come.
TEST(MultipartIntake, DelimiterLinesCutByAReadsEdgeAreFound) {
    const std::string head = multipart_body({{"f", "a.bin", ""}}, false);
    const std::size_t headLength = head.size() - 2; // without the CR LF that ends the data
    // What has to follow a delimiter that does not close the body: a complete second part and then
    // the closing line.
    const std::string field = "Content-Disposition: form-data; name=\"v\"\r\n\r\n1\r\n--" + kBoundary + "--\r\n";
    struct EdgeCase {
        const char* what;
        std::string after; // the delimiter line's bytes after the boundary's text
        std::string rest;  // the body after the delimiter line
        int rows;
    };
    // The dashes after the boundary make a line the closing delimiter, and blanks before the line
    // end are allowed on an ordinary one. A reader that judged the line too early could take
    // either for data, or a closing line for an ordinary one.
    const EdgeCase cases[] = {
        {"the closing delimiter", "--\r\n", "", 1},
        {"a delimiter with blanks before its line end", " \t \r\n", field, 2},
    };
    for (const EdgeCase& c : cases) {
        // Runs up to and including the full length, so both ends are tried: the edge right after
        // the boundary's text and the edge right after the line end.
        for (std::size_t before = 0; before <= c.after.size(); ++before) {
            SCOPED_TRACE(std::string(c.what) + ", bytes after the boundary before the edge: " + std::to_string(before));
            // The data are as long as puts CR LF, the boundary and `before` bytes of the line right
            // before the edge.
            const std::size_t edge = kMultipartReadPiece;
            // The 4 stands for the CR LF before the delimiter and its two dashes. Headers, data,
            // those 4 bytes, the boundary and `before` more bytes then add up to exactly one read.
            const std::string data(edge - before - kBoundary.size() - 4 - headLength, 'd');
            const std::string body = head.substr(0, headLength) + data + "\r\n--" + kBoundary + c.after + c.rest;
            // Checks the arithmetic above: the bytes after the boundary must begin `before` bytes
            // ahead of the edge, or the case would test some other cut.
            ASSERT_EQ(body.substr(edge - before, c.after.size()), c.after);
            TempDir up;
            const ChildRun run = intake(upload(body), up.path());
            ASSERT_EQ(run.status, 0) << run.out;
            ASSERT_EQ(run.count, c.rows);
            EXPECT_EQ(velk_test::read_file(up.file("a.bin")), data);
            if (c.rows == 2) {
                EXPECT_EQ(run.rows[1].val, "1");
            }
        }
    }
}

// Each decoder takes a boundary as long as its bound, and refuses one a character longer as no
// boundary at all: the page decoder with its page, the quieter twin with no rows.
TEST(MultipartIntake, BoundaryOfTheBoundTakenAndOneLongerRefused) {
    struct BoundCase {
        const char* what;
        // Both decoders have the same signature, so one table can drive them and show their
        // different bounds side by side.
        int (*decode)(entry*, const char*);
        std::size_t length;
        int status;
        int count; // -1: the process ended before the decoder returned
    };
    // The first four rows follow the constants, so they still fit after a change; the last four
    // repeat the bounds as plain numbers and would fail then. A refusal by the page decoder ends
    // the process with status 1, while the twin returns 0 rows with status 0.
    const BoundCase cases[] = {
        {"the page decoder, at its bound", html_decode_multipart_form_data, kLongestPageBoundary, 0, 1},
        {"the page decoder, one longer", html_decode_multipart_form_data, kLongestPageBoundary + 1, 1, -1},
        {"the quieter twin, at its bound", ht_decode_multipart_form_data, kLongestQuietBoundary, 0, 1},
        {"the quieter twin, one longer", ht_decode_multipart_form_data, kLongestQuietBoundary + 1, 0, 0},
        // The bounds themselves, as browsers and the site's forms rely on them: a change of
        // either constant is a change of what the site takes, not of the test.
        {"the page decoder, 244 characters", html_decode_multipart_form_data, 244, 0, 1},
        {"the page decoder, 245 characters", html_decode_multipart_form_data, 245, 1, -1},
        {"the quieter twin, 49 characters", ht_decode_multipart_form_data, 49, 0, 1},
        {"the quieter twin, 50 characters", ht_decode_multipart_form_data, 50, 0, 0},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The body and the header get the same boundary, so its length is the single thing that
        // can be refused.
        const std::string boundary(c.length, 'b');
        TempDir up;
        const std::string path = up.path() + "/";
        const ChildRun run =
            velk_test::run_request_in_child(upload(multipart_body({{"v", std::nullopt, "1"}}, true, boundary), boundary),
                                            [&](entry* t) { return c.decode(t, path.c_str()); });
        EXPECT_EQ(run.status, c.status) << run.out;
        ASSERT_EQ(run.count, c.count) << run.log;
        const std::string refusal = "the boundary string is " + std::to_string(c.length) + " characters long";
        // Ties the log line to the outcome in both directions: it must be there when the boundary
        // was refused and must be missing when it was taken.
        EXPECT_EQ(run.log.find(refusal) != std::string::npos, c.count != 1) << run.log;
        if (c.count == 1) {
            EXPECT_EQ(run.rows[0].val, "1");
        }
        // The user sees the general protocol page; the length that caused it is named in the log.
        if (c.count == -1) {
            EXPECT_NE(run.out.find("could not split multipart form data correctly"), std::string::npos) << run.out;
        }
    }
}

// Every way the decoder refuses a request, run as the web server runs a program that takes
// uploads (start-up decoding the body): the "Data Transfer Error" page, with the cause of this
// refusal in its words and no other's; the process lets go of everything it decoded before
// the refusal (the sanitizer build reports any leak on standard error); and the request's
// folder goes with the process.
TEST(MultipartIntake, EachRefusalNamesItsCauseAndLeavesNothingHeld) {
    using startup_test::CgiRequest;
    // With ".str" behind it the name has 304 characters, the number the page must give.
    const std::string longName(300, 'n');
    // Four times the 64k disk of the first case, so storing it must run out of room part of the
    // way through.
    const std::string file(256 * 1024, 's');
    // The causes that have nothing to do with storage must not mention this word.
    const char* const disk = "disk";
    // Each case pairs the words of its own cause with words that belong to a different one, so a
    // page that blamed the wrong thing would fail even if it also held the right text.
    const struct Case {
        const char* what;
        std::vector<Part> parts;
        const char* type; // CONTENT_TYPE; null: multipart with the boundary
        const char* areaSize; // a disk of this size under the upload area; null: none
        const char* said;
        const char* notSaid;
    } cases[] = {
        {"a full request folder",
         {{"ufid", std::nullopt, "S1"}, {"upload_fname", "shifts.str", file}},
         nullptr,
         "64k",
         "The server has no room left to store the file <tt>shifts.str</tt> of this upload (No space left on "
         "device).",
         "temporary directory"},
        {"a file name over 255 characters",
         {{"ufid", std::nullopt, "S1"}, {"upload_fname", longName + ".str", "data"}},
         nullptr,
         nullptr,
         "The name of the file <tt>nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn...</tt> is 304 characters long, longer than "
         "the server can store: a name may be at most 255 characters long.  Please give the file a shorter name and "
         "try the upload again.",
         disk},
        {"a file part that names no file",
         {{"ufid", std::nullopt, "S1"}, {"upload_fname", "C:\\data\\", "data"}},
         nullptr,
         nullptr,
         "The file name of this upload, <tt>C:\\data\\</tt>, names no file.  Please choose the file again and try the "
         "upload again.",
         disk},
        {"a body without its boundary",
         {{"ufid", std::nullopt, "S1"}, {"upload_fname", "shifts.str", "data"}},
         "multipart/form-data",
         nullptr,
         "Data transfer protocol error, could not split multipart form data correctly\n",
         disk},
    };
    // The part with the field comes before the file in all the cases, so where the body can be
    // split the decoder already holds a value when it refuses.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startup_test::TestSite site;
        const std::string area = velk_site::upload_dir(site.W());
        // Filled just for a case that asks for a small disk. It is declared after site, so it is
        // destroyed first, while the folder it was made for is still part of a living site.
        std::optional<fault_test::SmallDisk> small;
        if (c.areaSize != nullptr) {
            small.emplace(area, c.areaSize);
            // Mounting needs a right that the test's user may not have. GTEST_SKIP leaves the
            // whole test function and not just this round of the loop.
            if (!small->mounted()) GTEST_SKIP() << "no small disk can be mounted here: the test needs the right to "
                                                   "mount a tmpfs";
        }
        const CgiRequest request{.method = "POST",
                                 .body = multipart_body(c.parts),
                                 .contentType = c.type != nullptr ? c.type : "multipart/form-data; boundary=" + kBoundary,
                                 .opt = 2};
        const startup_test::CgiAnswer a = site.run(request);
        EXPECT_EQ(a.run.status, 1) << a.run.err;
        EXPECT_TRUE(a.run.out.starts_with("Content-type: text/html\n\n<HTML>\n")) << a.run.out;
        EXPECT_NE(a.run.out.find("<TITLE>Data Transfer Error ...</TITLE>"), std::string::npos) << a.run.out;
        // The opening tags are part of the search, so the cause has to be the first thing the page
        // says.
        EXPECT_NE(a.run.out.find(std::string("<p><h2>") + c.said), std::string::npos) << a.run.out;
        EXPECT_EQ(a.run.out.find(c.notSaid), std::string::npos) << a.run.out;
        // A leak report goes to standard error and would not change the page, so it is looked for
        // there.
        EXPECT_EQ(a.run.err.find("Sanitizer"), std::string::npos) << a.run.err;
        // Not just the files but also the folder made for this request must be gone.
        EXPECT_TRUE(std::filesystem::is_empty(area));
    }
}

namespace {

// A value as the start-up test program lists it: escaped for HTML, each control byte as a
// character reference.
std::string listed(const std::string& value) {
    // Escaping for HTML comes first: done afterwards, it would turn the "&" of the character
    // references into "&amp;". The byte 0x01, for example, is listed as "&#1;".
    std::string out;
    // Unsigned, so that bytes from 0x80 up are not negative and taken for control bytes by the
    // comparison below.
    for (unsigned char c : html_escape(value)) {
        if (c < 0x20 || c == 0x7f)
            out += "&#" + std::to_string(c) + ";";
        else
            out += static_cast<char>(c);
    }
    return out;
}

// What one part must become: a field and its value, or a file stored under a name with exactly
// its bytes.
struct ReadPart {
    // The optional stored name tells three cases apart: none for a field, an empty one for a file
    // input sent without a file, and any other for a file on disk.
    std::string name;
    std::string bytes;                 // the field's value, or the file's bytes
    std::optional<std::string> stored; // the name the file is stored under; none: a field
    int marked = 0;                    // bytes of the value or of the stored name replaced
    // Left empty when the name sent and the name stored are the same, so it is filled in for names
    // in which a byte was replaced.
    std::string sent;                  // a file's name as sent, as the test program lists it
};

// A body of the boundary "b0undary" from its lines, each followed by CR LF.
std::string crlf_lines(std::initializer_list<std::string> lines) {
    // An empty string in the list gives the empty line that ends a part's headers. A string may
    // hold line ends of its own, so a picture or a longer value can be one entry.
    std::string body;
    for (const std::string& l : lines)
        body += l + "\r\n";
    return body;
}

// The length is given because the bytes include NULs. Inside are lines that begin like a delimiter
// but go on with a single dash or an X, and so have to stay data.
const std::string kPicture("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\r\n\r\n--b0undary-\r\n--b0undaryX\r\n\xff\r\n", 44);

} // namespace

// Bodies as standard clients write them, and bodies that cannot be split, through the start-up
// of a real CGI process: each is read byte for byte, or refused with the intake's page (the
// request's folder then holds nothing); never read as other bytes or as empty values.
TEST(MultipartIntake, EveryLawfulBodyIsReadByteForByteAndAnyOtherRefused) {
    using startup_test::CgiRequest;
    const std::string type = "multipart/form-data; boundary=b0undary";
    const std::string head = "Content-Disposition: form-data; name=";
    const std::string close = "--b0undary--";
    // With ".txt" it makes 4,095 bytes. That is far over what can be stored, but the page has to
    // give the full length and not one cut short in reading.
    const std::string longName(4091, 'n');
    // Either parts says what must have been read or refused says what the page must contain. A
    // case with a refusal leaves parts empty.
    struct Case {
        const char* what;
        std::string contentType;
        std::string body;
        std::vector<ReadPart> parts;
        const char* refused = nullptr; // the refusal's page says this; null: read
    };
    // The same page serves all the bodies that cannot be split; it does not tell which rule was
    // broken.
    const char* const unsplit = "<p><h2>Data transfer protocol error, could not split multipart form data correctly";
    // The line end before a delimiter is not data. In the body with LF alone, "line\r\n--b0undary"
    // therefore gives "line\r": the LF goes with the delimiter and the CR stays. Escapes are
    // undone before the path is cut: "q\"uote\\d.png" becomes q"uote\d.png and is stored as
    // "d.png". In an extended name %20 becomes a blank, and a broken escape refuses the whole
    // body. A replaced byte is counted in marked: a NUL in a value turns into a blank, a control
    // byte in a file name into an underscore.
    const Case cases[] = {
        {"a header line after the content type",
         type,
         crlf_lines({"--b0undary", head + "\"upload_fname\"; filename=\"pic.png\"", "Content-Type: image/png",
                     "X-Note: 1", "", kPicture, close}),
         {{"upload_fname", kPicture, "pic.png"}}},
        {"a transfer encoding line before the content type, headers in other letter cases",
         type,
         crlf_lines({"--b0undary", "content-disposition: Form-Data; NAME=\"f\"; FileName=\"pic.png\"",
                     "Content-Transfer-Encoding: binary", "CONTENT-TYPE: application/octet-stream", "", kPicture,
                     close}),
         {{"f", kPicture, "pic.png"}}},
        {"the content type before the disposition, file name before the field's name",
         type,
         crlf_lines({"--b0undary", "Content-Type: image/png", "Content-Disposition: form-data; filename=\"b.png\"; name=\"f\"",
                     "", "bytes", "--b0undary", head + "\"v\"", "", "1", close}),
         {{"f", "bytes", "b.png"}, {"v", "1"}}},
        {"unquoted parameters and an extended name beside the name, as .NET sends them",
         "multipart/form-data; boundary=\"b0undary\"",
         crlf_lines({"--b0undary", "Content-Disposition: form-data; name=field; filename=unq.png; filename*=utf-8''unq.png",
                     "", kPicture, "--b0undary", "Content-Disposition: form-data; name=v", "", "2", close}),
         {{"field", kPicture, "unq.png"}, {"v", "2"}}},
        {"an extended name alone",
         type,
         crlf_lines({"--b0undary", head + "\"f\"; filename*=UTF-8''a%20b.png", "", "x", close}),
         {{"f", "x", "a b.png"}}},
        {"an extended name with a broken escape",
         type,
         crlf_lines({"--b0undary", head + "\"f\"; filename*=UTF-8''a%2", "", "x", close}),
         {},
         unsplit},
        {"an extended name with an escape whose second digit is no hex digit",
         type,
         crlf_lines({"--b0undary", head + "\"f\"; filename*=UTF-8''a%2Gb.png", "", "x", close}),
         {},
         unsplit},
        {"an extended name with an escape whose first digit is no hex digit",
         type,
         crlf_lines({"--b0undary", head + "\"f\"; filename*=UTF-8''a%G2b.png", "", "x", close}),
         {},
         unsplit},
        {"escaped quotes and backslashes in quoted values",
         type,
         crlf_lines({"--b0undary", head + "\"a\\\"b\"; filename=\"q\\\"uote\\\\d.png\"", "", "x", close}),
         {{"a\"b", "x", "d.png"}}},
        {"a charset after the boundary, blanks after the delimiters, a preamble and an epilogue",
         "multipart/form-data; boundary=b0undary; charset=utf-8",
         "preamble\r\n--b0undary  \r\n" + head + "\"v\"\r\n\r\n3\r\n--b0undary--\r\nepilogue --b0undary\r\n",
         {{"v", "3"}}},
        {"the boundary's text inside values and files, not at the start of a line or not ending it",
         type,
         crlf_lines({"--b0undary", head + "\"v\"", "", "a--b0undary\r\n--b0undaryx\r\n --b0undary", "--b0undary",
                     head + "\"f\"; filename=\"pic.png\"", "", kPicture, close}),
         {{"v", "a--b0undary\r\n--b0undaryx\r\n --b0undary"}, {"f", kPicture, "pic.png"}}},
        {"empty values and a file field sent without a file",
         type,
         crlf_lines({"--b0undary", head + "\"v\"", "", "", "--b0undary", head + "\"f\"; filename=\"\"",
                     "Content-Type: application/octet-stream", "", "", close}),
         {{"v", ""}, {"f", "", std::string()}}},
        {"parts of headers alone, the last line end before each delimiter the empty line's: an empty file and an "
         "empty value",
         type,
         crlf_lines({"--b0undary", head + "\"f\"; filename=\"e.txt\"", "Content-Type: text/plain", "", "--b0undary",
                     head + "\"v\"", "", close}),
         {{"f", "", "e.txt"}, {"v", ""}}},
        {"the boundary's text after a lone LF, and before one, in a CR LF body",
         type,
         crlf_lines({"--b0undary", head + "\"v\"", "", "a\n--b0undary\r\n--b0undary\nb", close}),
         {{"v", "a\n--b0undary\r\n--b0undary\nb"}}},
        {"the boundary's text inside a preamble line, a part after it",
         type,
         crlf_lines({"pre--b0undary", head + "\"v\"", "", "preamble", "--b0undary", head + "\"v\"", "", "part",
                     close}),
         {{"v", "part"}}},
        {"a header folded over lines",
         type,
         crlf_lines({"--b0undary", "Content-Disposition: form-data;", "\tname=\"f\";", "  filename=\"folded.png\"",
                     "Content-Type: image/png", "", "x", close}),
         {{"f", "x", "folded.png"}}},
        {"LF line ends alone",
         type,
         "--b0undary\n" + head + "\"v\"\nX-Other: y\n\nline\r\n--b0undary\n" + head +
             "\"f\"; filename=\"lf.txt\"\n\na\nb\n\n--b0undary--\n",
         {{"v", "line\r"}, {"f", "a\nb\n", "lf.txt"}}},
        {"a CR, a NUL and other control bytes in file names, a NUL in a value",
         type,
         crlf_lines({"--b0undary", head + "\"f\"; filename=\"ab\rcd.png\"", "", "1", "--b0undary",
                     head + "\"g\"; filename=\"n" + std::string(1, '\0') + "l\x7f\x01.png\"", "", "2", "--b0undary",
                     head + "\"v\"", "", std::string("a\0b", 3), close}),
         {{"f", "1", "ab_cd.png", 1, "ab\\x0Dcd.png"},
          {"g", "2", "n_l__.png", 1, "n\\x00l\\x7F\\x01.png"},
          {"v", "a b", std::nullopt, 1}}},
        {"a name of 4,095 bytes is read whole: the page names the length sent",
         type,
         crlf_lines({"--b0undary", head + "\"v\"; filename=\"" + longName + ".txt\"", "", "x", close}),
         {},
         "is 4095 characters long, longer than the server can store"},
        // Bodies that cannot be split.
        {"a wrong boundary", "multipart/form-data; boundary=other",
         crlf_lines({"--b0undary", head + "\"v\"", "", "1", close}), {}, unsplit},
        {"no last delimiter", type, crlf_lines({"--b0undary", head + "\"v\"", "", "1"}), {}, unsplit},
        {"a body cut inside a part", type, "--b0undary\r\n" + head + "\"v\"\r\n\r\n1", {}, unsplit},
        {"a part without an empty line", type, crlf_lines({"--b0undary", head + "\"v\"", "1", close}), {}, unsplit},
        {"a part without a disposition", type,
         crlf_lines({"--b0undary", "Content-Type: text/plain", "", "1", close}), {}, unsplit},
        {"a part of no field", type, crlf_lines({"--b0undary", "Content-Disposition: form-data", "", "1", close}), {}, unsplit},
        {"a disposition that is not form-data", type,
         crlf_lines({"--b0undary", "Content-Disposition: attachment; name=\"v\"", "", "1", close}), {}, unsplit},
        {"a quoted value without its end", type,
         crlf_lines({"--b0undary", head + "\"v; filename=\"x.png", "", "1", close}), {}, unsplit},
        {"a quote inside a quoted value, not escaped", type,
         crlf_lines({"--b0undary", head + "\"f\"; filename=\"a\"b.png\"", "", "1", close}), {}, unsplit},
        {"a parameter given twice", type,
         crlf_lines({"--b0undary", head + "\"f\"; filename=\"a.png\"; filename=\"b.png\"", "", "1", close}), {}, unsplit},
        {"a part in base64", type,
         crlf_lines({"--b0undary", head + "\"f\"; filename=\"a.png\"", "Content-Transfer-Encoding: base64", "",
                     "eA==", close}),
         {}, unsplit},
        {"two parts with no headers between", type,
         crlf_lines({"--b0undary", "--b0undary", head + "\"v\"", "", "1", close}), {}, unsplit},
        {"back-to-back delimiters and nothing after them", type, "--b0undary\r\n--b0undary--", {}, unsplit},
        {"two dispositions in one part", type,
         crlf_lines({"--b0undary", head + "\"v\"", head + "\"w\"", "", "1", close}), {}, unsplit},
        {"a first header line that begins with a blank", type,
         crlf_lines({"--b0undary", " " + head + "\"v\"", "", "1", close}), {}, unsplit},
        {"a boundary parameter that cannot be read", "multipart/form-data; boundary=\"b0undary",
         crlf_lines({"--b0undary", head + "\"v\"", "", "1", close}), {}, unsplit},
        {"an empty body", type, "", {}, unsplit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A site for each case, so that files or folders left by one cannot hide or cause a
        // failure in the next.
        startup_test::TestSite site;
        const std::string area = velk_site::upload_dir(site.W());
        TempDir kept;
        // The request's own folder is gone once the process has ended, so the files are compared
        // in the copy that the test program is told to keep here.
        const std::string copy = kept.file("copy");
        const startup_test::CgiAnswer a = site.run(CgiRequest{.method = "POST",
                                                              .body = c.body,
                                                              .contentType = c.contentType,
                                                              .env = {{"VELK_TEST_KEEP_UPLOADS", copy}},
                                                              .opt = 2});
        EXPECT_EQ(a.run.err.find("Sanitizer"), std::string::npos) << a.run.err;
        // A refused body must leave nothing behind and has no rows to compare, so the case ends
        // here.
        if (c.refused != nullptr) {
            EXPECT_EQ(a.run.status, 1) << a.run.out;
            EXPECT_NE(a.run.out.find("<TITLE>Data Transfer Error ...</TITLE>"), std::string::npos) << a.run.out;
            EXPECT_NE(a.run.out.find(c.refused), std::string::npos) << a.run.out;
            EXPECT_TRUE(std::filesystem::is_empty(area));
            continue;
        }
        EXPECT_EQ(a.run.status, 0) << a.run.out << a.run.err;
        // An empty value still makes an entry, so the count has to be that of all the parts,
        // fields and files alike.
        EXPECT_EQ(a.global("NENTRIES"), std::to_string(c.parts.size())) << a.run.out;
        // The expectations above don't stop the test. This check keeps the loop below from asking
        // for entries that are not there and lets the other cases run.
        if (a.run.status != 0 || a.entries.size() != c.parts.size())
            continue;
        std::vector<std::string> files;
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            const ReadPart& want = c.parts[i];
            const startup_test::PageEntry& got = a.entries.at(i);
            SCOPED_TRACE(want.name);
            EXPECT_EQ(got.name, listed(want.name));
            EXPECT_EQ(got.isFile, want.stored ? 1 : 0);
            EXPECT_EQ(got.marked, want.marked);
            // A field's value is compared as the program lists it, so the expected bytes go
            // through the same escaping.
            if (!want.stored) {
                EXPECT_EQ(got.val, listed(want.bytes));
                continue;
            }
            // The name as the client sent it is kept beside the stored one, with the replaced
            // bytes written as escapes such as \x0D.
            EXPECT_EQ(got.sent, want.sent.empty() ? *want.stored : want.sent);
            // A file input without a file has a row but no path, and adds nothing to the files
            // expected on disk.
            if (want.stored->empty()) {
                EXPECT_EQ(got.file, "");
                continue;
            }
            // The folder is made anew for the request and its name is not known here, so the path
            // is compared from its last slash on.
            EXPECT_TRUE(got.file.ends_with("/" + listed(*want.stored))) << got.file;
            const std::string stored = copy + "/" + *want.stored;
            EXPECT_TRUE(velk_test::file_exists(stored));
            // A missing file has already been reported by the line above; reading it as well would
            // add nothing.
            if (velk_test::file_exists(stored)) {
                EXPECT_EQ(velk_test::read_file(stored), want.bytes);
            }
            files.push_back(*want.stored);
        }
        std::sort(files.begin(), files.end());
        // Compared as whole lists, so a file that no part accounts for fails the case just as a
        // missing one does.
        EXPECT_EQ(files_in(copy), files);
    }
}
