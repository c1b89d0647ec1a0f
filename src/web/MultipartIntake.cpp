// Multipart upload intake: one read of the body into one buffer, a fast boundary search
// over it, and files written straight from that buffer into the upload folder.
#include "MultipartIntake.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CompressedUploads.h"
#include "DescriptorHolders.h"
#include "FileUtilities.h"
#include "MultipartHeaders.h"
#include "PageSkeleton.h"
#include "RequestDecoding.h"
#include "SiteEndpoints.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

constexpr char kMultipartType[] = "multipart/form-data";
constexpr char kErrorTitle[] = "Data Transfer Error ...";

constexpr char kMessageA[] =
    "There was some error in the headers of the HTML protocol for this upload.\n"
    "It was not of type 'multipart/form-data'.\n"
    "This is either an error in the web server or in the web browser,\n"
    "or perhaps the connection was interrupted.\n";
constexpr char kMessageB[] =
    "Data transfer protocol error, could not split multipart form data correctly\n"
    "This is either an error in the web server or in the web browser,\n"
    "or perhaps the connection was interrupted.\n";
constexpr char kMessageD[] =
    "The server couldn't copy the data file from a temporary directory to the session."
    "This might be because of a misconfiguration, or a disk being full, or a disk having an "
    "error.  Please contact the site administrator...";

// How the two decoders differ.
struct IntakeRules {
    const char* who;         // prefix of the log lines
    std::size_t maxBoundary; // characters kept after the two hyphens
    bool fatal;              // error page and end of process, or log and go on
    int limitLogLevel;       // level of the over-limit log line
    bool plainText;          // store text with plain line ends (not a compressed file)
};

constexpr IntakeRules kPageRules{"html_decode_multipart_form_data", kLongestPageBoundary, true, 1, false};
constexpr IntakeRules kQuietRules{"ht_decode_multipart_form_data", kLongestQuietBoundary, false, 10, true};

enum class Failure { NotMultipart, NoBoundary, TooLarge, NoMemory, NoRoom, NameTooLong, NoFileName, CannotStore };

// Why a request is refused, with what its page names: the body's length, the file that could
// not be stored (its name as the browser sent it and as it would be stored) and the system's
// reason.
struct Refusal {
    Failure failure;
    long long length = 0;
    std::string sent;
    std::string stored;
    int error = 0;
};

std::string too_large_message(const Refusal& r) {
    using site_endpoints::kDataBankHelpEmail;
    return "This upload file is " + size_in_words(r.length) + ", but there is a data size limit of " +
           size_in_words(VELK_UPLOAD_LIMIT) + " allowed on this server.\n" +
           "If this is not a mistake and your file really is meant to be that large, then please\n"
           "contact the staff at QARN (<a href=\"mailto:" +
           kDataBankHelpEmail + "\">" + kDataBankHelpEmail + "</a>)\n" +
           "for an alternate means of submitting this data.\n";
}

constexpr char kTryAgainLater[] =
    "  Please try the upload again later; if this happens again, contact the site administrator.";

// The longest start of a file name a page shows.
constexpr std::size_t kShownNameStart = 40;

std::string reason_of(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

// The longest file name the request's folder takes (the file system's own bound).
long longest_name(const std::string& folder) {
    const long bound = pathconf(folder.c_str(), _PC_NAME_MAX);
    return bound > 0 ? bound : NAME_MAX;
}

std::string file_name_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What each refusal tells the depositor: its cause, in the words of the request's own case.
struct RefusalText {
    Failure failure;
    std::string (*text)(const Refusal&);
};

const RefusalText kRefusalTexts[] = {
    {Failure::NotMultipart, [](const Refusal&) { return std::string(kMessageA); }},
    {Failure::NoBoundary, [](const Refusal&) { return std::string(kMessageB); }},
    {Failure::TooLarge, too_large_message},
    {Failure::NoMemory,
     [](const Refusal& r) {
         return "The server has not enough memory free now to take this upload of " + size_in_words(r.length) + "." +
                kTryAgainLater;
     }},
    {Failure::NoRoom,
     [](const Refusal& r) {
         return "The server has no room left to store the file <tt>" + html_escape(file_name_of(r.stored)) +
                "</tt> of this upload (" + html_escape(reason_of(r.error)) + ")." + kTryAgainLater;
     }},
    {Failure::NameTooLong,
     [](const Refusal& r) {
         const std::string name = file_name_of(r.stored);
         const std::string shown = name.size() > kShownNameStart ? name.substr(0, kShownNameStart) + "..." : name;
         return "The name of the file <tt>" + html_escape(shown) + "</tt> is " + std::to_string(name.size()) +
                " characters long, longer than the server can store: a name may be at most " +
                std::to_string(longest_name(r.stored.substr(0, r.stored.size() - name.size()))) +
                " characters long.  Please give the file a shorter name and try the upload again.";
     }},
    {Failure::NoFileName,
     [](const Refusal& r) {
         return "The file name of this upload, <tt>" + html_escape(r.sent) +
                "</tt>, names no file.  Please choose the file again and try the upload again.";
     }},
    {Failure::CannotStore,
     [](const Refusal& r) {
         return std::string(kMessageD) + "\n(The file <tt>" + html_escape(file_name_of(r.stored)) +
                "</tt>: " + html_escape(reason_of(r.error)) + ".)";
     }},
};

// A file that cannot be stored, by the system's reason: a name the file system refuses and
// a disk without room are the depositor's to know; anything else is the server's.
struct StoreCause {
    int error;
    Failure failure;
};
constexpr StoreCause kStoreCauses[] = {
    {ENAMETOOLONG, Failure::NameTooLong}, {EISDIR, Failure::NoFileName}, {ENOSPC, Failure::NoRoom},
    {EDQUOT, Failure::NoRoom},            {EFBIG, Failure::NoRoom},
};

Failure store_failure(int error) {
    for (const StoreCause& c : kStoreCauses)
        if (c.error == error)
            return c.failure;
    return Failure::CannotStore;
}

// Ends the request with the error page that names the refusal's cause.
[[noreturn]] void fail_with_page(const Refusal& refusal) {
    std::string message;
    for (const RefusalText& t : kRefusalTexts)
        if (t.failure == refusal.failure)
            message = t.text(refusal);
    html_failure_message(stdout, VELK_HOME_PATH, kErrorTitle, message.c_str(), HTML_STYLE_SITE);
    std::exit(1);
}

char* copy_bytes(const char* data, std::size_t n) {
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, data, n);
    copy[n] = '\0';
    return copy;
}

// The browser's name after its last "\" and "/": the name as sent, which the page shows when
// the file cannot be taken under it.
std::string_view sent_name(std::string_view sent) {
    std::size_t cut = sent.find_last_of('\\');
    if (cut != std::string_view::npos)
        sent.remove_prefix(cut + 1);
    cut = sent.find_last_of('/');
    if (cut != std::string_view::npos)
        sent.remove_prefix(cut + 1);
    return sent;
}

// The name a file is stored under: the name as sent with control bytes made "_", so that the
// name can be quoted on any command line; `replaced` tells whether one was, so that no program
// takes the name for the one sent.
std::string stored_name(std::string_view sent, bool& replaced) {
    std::string name(sent);
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            c = '_';
            replaced = true;
        }
    }
    return name;
}

// Text with plain line ends: CR LF and a lone CR become LF, a tab a blank, and bytes
// outside printable ASCII are dropped. Written through a small buffer.
bool write_plain_text(int fd, const char* data, std::size_t n) {
    char buffer[65536];
    std::size_t used = 0;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == '\r') {
            if (i + 1 < n && data[i + 1] == '\n')
                continue;
            c = '\n';
        } else if (c == '\t') {
            c = ' ';
        }
        if (!((c >= 0x20 && c <= 0x7F) || c == '\n'))
            continue;
        buffer[used++] = static_cast<char>(c);
        if (used == sizeof buffer) {
            if (!write_all(fd, buffer, used))
                return false;
            used = 0;
        }
    }
    return write_all(fd, buffer, used);
}

// Stores the first n bytes of a file part; 0, or the system's reason why the file cannot be
// written.
int store_file(const IntakeRules& rules, const char* file, const char* data, std::size_t n) {
    jeq_log_message(10, "%s: copying file to %s", rules.who, file);
    UniqueFd out(::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0660));
    if (out.get() < 0) {
        const int error = errno;
        jeq_log_message(1, "%s: Unable to open upload file %s: %s", rules.who, file, std::strerror(error));
        return error;
    }
    // A compressed file is no text: its bytes are stored as they came.
    const bool plain = rules.plainText && compression_of(file) == nullptr;
    errno = 0;
    const bool written = plain ? write_plain_text(out.get(), data, n) : write_all(out.get(), data, n);
    int error = errno;
    if (::close(out.release()) != 0 && written)
        error = errno;
    else if (written)
        return 0;
    if (error == 0)
        error = EIO;
    jeq_log_message(1, "%s: Unable to write upload file %s: %s", rules.who, file, std::strerror(error));
    return error;
}

// The whole body in one private mapping of its announced length plus one byte (huge
// pages where the system offers them, so that filling it costs few page faults).
class BodyBuffer {
public:
    explicit BodyBuffer(std::size_t room) : room_(room) {
        void* p = mmap(nullptr, room_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return;
        data_ = static_cast<char*>(p);
        madvise(data_, room_, MADV_HUGEPAGE);
    }
    ~BodyBuffer() {
        if (data_ != nullptr)
            munmap(data_, room_);
    }
    BodyBuffer(const BodyBuffer&) = delete;
    BodyBuffer& operator=(const BodyBuffer&) = delete;

    char* data() const { return data_; }

private:
    char* data_ = nullptr;
    std::size_t room_;
};

// A delimiter line of the body: where the part before it ends (the line end in front of the
// boundary not counted), where the part after it begins, and whether it is the last one.
struct Delimiter {
    std::size_t dataEnd;
    std::size_t next;
    bool last;
};

// The line ends of a body, as its first delimiter line shows them: CR LF as the standard
// wants, or LF alone as some clients write them.
enum class LineEnds { Unknown, CrLf, Lf };

// The body as read, with its delimiter lines.
struct Body {
    explicit Body(long long length) : buffer(static_cast<std::size_t>(length) + 1) {}
    BodyBuffer buffer;
    std::size_t size = 0;
    std::vector<Delimiter> delimiters;
    LineEnds lineEnds = LineEnds::Unknown;
    bool full = false; // more delimiters than the table has rows for parts: the rest unread

    std::string_view line_end() const { return lineEnds == LineEnds::Lf ? "\n" : "\r\n"; }
};

// Finds the delimiter lines in each chunk as it arrives, while the chunk is still in cache. A
// delimiter is the boundary at the body's start or right after a line end, followed by a line
// end (blanks may come before it) or by "--" for the last; the same text anywhere else is data.
// A place the bytes received so far cannot judge is looked at again once more have arrived.
class DelimiterScanner {
public:
    explicit DelimiterScanner(const std::string& boundary, Body& body)
        : boundary_(boundary), search_(boundary.begin(), boundary.end()), body_(body) {}

    // Looks at the body's first `received` bytes; `whole` once no more will come.
    void scan(std::size_t received, bool whole) {
        const char* data = body_.buffer.data();
        const char* end = data + received;
        while (!done_ && next_ + boundary_.size() <= received) {
            const char* hit = std::search(data + next_, end, search_);
            if (hit == end) {
                next_ = received - boundary_.size() + 1;
                return;
            }
            const std::size_t at = static_cast<std::size_t>(hit - data);
            const Verdict v = judge(data, received, whole, at);
            if (v == Verdict::NeedMore) {
                next_ = at;
                return;
            }
            next_ = v == Verdict::Delimiter ? body_.delimiters.back().next : at + 1;
        }
    }

private:
    enum class Verdict { NotOne, NeedMore, Delimiter };

    // Whether the boundary text at `at` begins a line of the body's line ends.
    bool begins_line(const char* data, std::size_t at) const {
        switch (body_.lineEnds) {
        case LineEnds::Unknown: return at == 0 || data[at - 1] == '\n';
        case LineEnds::CrLf: return at >= 2 && data[at - 2] == '\r' && data[at - 1] == '\n';
        case LineEnds::Lf: return at >= 1 && data[at - 1] == '\n';
        }
        return false;
    }

    // The line end at `t`: its length, 0 for none, -1 when the bytes received cannot tell yet.
    int line_end_at(const char* data, std::size_t received, bool whole, std::size_t t, LineEnds& ends) const {
        if (t >= received) return whole ? 0 : -1;
        if (data[t] == '\n' && body_.lineEnds != LineEnds::CrLf) {
            ends = LineEnds::Lf;
            return 1;
        }
        if (data[t] != '\r') return 0;
        if (t + 1 >= received) return whole ? 0 : -1;
        ends = LineEnds::CrLf;
        return data[t + 1] == '\n' ? 2 : 0;
    }

    Verdict judge(const char* data, std::size_t received, bool whole, std::size_t at) {
        if (!begins_line(data, at)) return Verdict::NotOne;
        std::size_t t = at + boundary_.size();
        if (t + 2 > received && !whole) return Verdict::NeedMore;
        if (t + 2 <= received && data[t] == '-' && data[t + 1] == '-') return found(at, t + 2, body_.lineEnds, true);
        while (t < received && (data[t] == ' ' || data[t] == '\t')) ++t;
        LineEnds ends = body_.lineEnds;
        const int n = line_end_at(data, received, whole, t, ends);
        if (n < 0) return Verdict::NeedMore;
        if (n == 0) return Verdict::NotOne;
        // A body whose first delimiter ends in LF alone keeps LF as its line end; a CR LF there
        // in such a body ends the line too.
        return found(at, t + static_cast<std::size_t>(n), body_.lineEnds == LineEnds::Unknown ? ends : body_.lineEnds,
                     false);
    }

    Verdict found(std::size_t at, std::size_t next, LineEnds ends, bool last) {
        if (ends != LineEnds::Unknown) body_.lineEnds = ends;
        const std::size_t lineEnd = body_.lineEnds == LineEnds::Lf ? 1 : 2;
        body_.delimiters.push_back({at >= lineEnd ? at - lineEnd : 0, next, last});
        // The walk never reads past the table's last row, nor past the last delimiter.
        if (body_.delimiters.size() > static_cast<std::size_t>(VELK_MAX_ENTRIES)) body_.full = true;
        done_ = last || body_.full;
        return Verdict::Delimiter;
    }

    const std::string& boundary_;
    std::boyer_moore_horspool_searcher<std::string::const_iterator> search_;
    Body& body_;
    std::size_t next_ = 0;
    bool done_ = false;
};

void read_body(const IntakeRules& rules, long long length, const std::string& boundary,
               Body& body) {
    struct stat st {};
    const int statResult = fstat(fileno(stdin), &st);
    jeq_log_message(10, "%s: Stat returns %d", rules.who, statResult);
    jeq_log_message(10, "%s: Stat size %lld", rules.who, static_cast<long long>(st.st_size));
    char* data = body.buffer.data();
    DelimiterScanner scanner(boundary, body);
    std::size_t got = 0;
    const std::size_t want = static_cast<std::size_t>(length);
    while (got < want) {
        const std::size_t n = std::fread(data + got, 1, std::min(kMultipartReadPiece, want - got), stdin);
        if (n == 0)
            break;
        got += n;
        scanner.scan(got, false);
    }
    scanner.scan(got, true);
    data[got] = '\0';
    body.size = got;
    jeq_log_message(10, "%s: Uploaded %lld bytes of %lld", rules.who, static_cast<long long>(got),
                    length);
    if (got < want)
        jeq_log_message(1, "%s: Uploaded failed.", rules.who);
}

// The rows the walk fills, owned here until the decoding is whole: a refused request lets go
// of every string it decoded before the refusal, and leaves the table as it found it.
class DecodedRows {
public:
    explicit DecodedRows(entry* table) : table_(table) {}
    ~DecodedRows() {
        for (int i = 0; i < opened_; ++i) release_entry(table_[i]);
    }
    DecodedRows(const DecodedRows&) = delete;
    DecodedRows& operator=(const DecodedRows&) = delete;

    // The next row, empty.
    entry& open() {
        entry& row = table_[opened_++];
        row = entry{};
        return row;
    }
    entry& operator[](int i) const { return table_[i]; }
    int opened() const { return opened_; }
    // The decoding is whole: the rows are the caller's.
    void keep() { opened_ = 0; }

private:
    entry* table_;
    int opened_ = 0;
};

// How a decoding ended: its rows, or the reason it was refused.
struct Decoded {
    int rows = 0;
    std::optional<Refusal> refusal;
};

// One part being read: its row, where its data begin and end, and the file name the browser sent.
struct OpenPart {
    entry* row = nullptr;
    std::size_t dataStart = 0;
    std::size_t dataEnd = 0;
    std::string sent;
};

// Why a file could not be stored: the cause its system reason names, where that fits (a name
// is too long only when it is longer than the folder's bound: a path too long is the server's).
Refusal store_refusal(const OpenPart& part, long long length, int error) {
    Refusal r{store_failure(error), length, part.sent, part.row->file, error};
    if (r.failure == Failure::NameTooLong) {
        const std::string name = file_name_of(r.stored);
        if (static_cast<long>(name.size()) <= longest_name(r.stored.substr(0, r.stored.size() - name.size())))
            r.failure = Failure::CannotStore;
    }
    return r;
}

// The transfer encodings under which a part's bytes are its data as they came.
constexpr std::string_view kPlainEncodings[] = {"binary", "8bit", "7bit"};

bool plain_encoding(const std::optional<std::string>& encoding) {
    if (!encoding)
        return true;
    const std::optional<HeaderValue> v = read_header_value(*encoding);
    return v && std::find(std::begin(kPlainEncodings), std::end(kPlainEncodings), v->type) !=
                    std::end(kPlainEncodings);
}

// A field's value: a NUL byte, which would end the value early, becomes a blank and marks the
// row, as the request decoder marks the bytes it replaces.
char* field_value(const char* data, std::size_t n, entry& row) {
    char* value = copy_bytes(data, n);
    if (value == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < n; ++i)
        if (value[i] == '\0') {
            value[i] = ' ';
            row.replaced = 1;
        }
    return value;
}

// Where a part's header block ends (its last line end not counted) and its data begin, both
// from the part's start.
struct PartLayout {
    std::size_t headers;
    std::size_t dataStart;
};

// A part's layout: headers, an empty line, data. A part of headers alone ends in the line end
// of its last header: the line end of the empty line after it is the delimiter's own, so its
// data are empty. Nothing when no empty line ends the headers.
std::optional<PartLayout> part_layout(std::string_view text, std::string_view lineEnd) {
    if (text.starts_with(lineEnd))
        return PartLayout{0, lineEnd.size()};
    const std::size_t empty = text.find(std::string(lineEnd) + std::string(lineEnd));
    if (empty != std::string_view::npos)
        return PartLayout{empty, empty + 2 * lineEnd.size()};
    if (text.ends_with(lineEnd))
        return PartLayout{text.size() - lineEnd.size(), text.size()};
    return std::nullopt;
}

class PartWalker {
public:
    PartWalker(const IntakeRules& rules, const Body& body, DecodedRows& rows, std::string path)
        : rules_(rules), data_(body.buffer.data()), body_(body), rows_(rows), path_(std::move(path)) {}

    // The number of rows opened before the closing boundary, or why the body could not be read
    // or a file could not be stored.
    Decoded walk() {
        const std::vector<Delimiter>& delimiters = body_.delimiters;
        if (delimiters.empty())
            return unreadable("no line of it is the boundary of its content type");
        for (std::size_t i = 0; !delimiters[i].last; ++i) {
            if (i + 1 == delimiters.size()) {
                if (body_.full)
                    break;
                return unreadable(body_.size < 1 ? "it is empty" : "it ends before its last boundary line");
            }
            if (rows_.opened() == VELK_MAX_ENTRIES) {
                jeq_log_message(1, "%s: more than %d parts, the rest is ignored", rules_.who, VELK_MAX_ENTRIES);
                break;
            }
            OpenPart part;
            if (std::string why = read_part(delimiters[i].next, delimiters[i + 1].dataEnd, part); !why.empty())
                return unreadable("part " + std::to_string(i + 1) + " " + why);
            if (std::optional<Refusal> refused = finish(part))
                return {0, std::move(refused)};
        }
        copy_values_and_files(rows_.opened());
        return {rows_.opened(), std::nullopt};
    }

private:
    Decoded unreadable(const std::string& why) const {
        jeq_log_message(1, "%s: the body cannot be split into its parts: %s", rules_.who, why.c_str());
        return {0, Refusal{Failure::NoBoundary, static_cast<long long>(body_.size)}};
    }

    // The part from `start` to `end`: its headers, up to the empty line, and its row; "" or why
    // it cannot be read.
    std::string read_part(std::size_t start, std::size_t end, OpenPart& part) {
        if (end < start)
            return "has no headers";
        const std::string_view text(data_ + start, end - start);
        const std::optional<PartLayout> layout = part_layout(text, body_.line_end());
        if (!layout)
            return "has no empty line after its headers";
        PartHeaders headers;
        if (std::string why = read_part_headers(text.substr(0, layout->headers), body_.line_end(), headers);
            !why.empty())
            return why;
        if (!plain_encoding(headers.transferEncoding))
            return "is sent in the transfer encoding " + *headers.transferEncoding;
        part.dataStart = start + layout->dataStart;
        part.dataEnd = end;
        return read_disposition(headers.disposition, part);
    }

    // The part's disposition: its field's name and, for a file field, where it is stored.
    std::string read_disposition(const std::optional<std::string>& disposition, OpenPart& part) {
        if (!disposition)
            return "has no Content-Disposition header";
        const std::optional<HeaderValue> v = read_header_value(*disposition);
        if (!v)
            return "has a Content-Disposition header that cannot be read";
        if (v->type != "form-data")
            return "is of the disposition " + v->type + ", not form-data";
        const std::string* name = v->parameter("name");
        if (name == nullptr)
            return "names no field";
        if (name->find('\0') != std::string::npos)
            return "names its field with a NUL byte";
        entry& row = rows_.open();
        part.row = &row;
        row.name = copy_bytes(name->data(), name->size());
        const std::optional<std::string> sent = file_name(*v);
        if (!sent)
            return v->parameter("filename*") != nullptr ? "has an extended file name that cannot be read" : "";
        row.isFile = 1;
        if (sent->empty())
            return "";
        part.sent = *sent;
        const std::string_view cut = sent_name(*sent);
        row.sent = copy_bytes(cut.data(), cut.size());
        row.sentLength = cut.size();
        bool replaced = false;
        const std::string file = path_ + stored_name(cut, replaced);
        row.file = copy_bytes(file.data(), file.size());
        row.replaced = replaced ? 1 : 0;
        return "";
    }

    // The file name a part gives: its `filename`, else its `filename*` decoded; nothing for a
    // part that gives neither (or an extended name that cannot be read).
    static std::optional<std::string> file_name(const HeaderValue& v) {
        if (const std::string* plain = v.parameter("filename"))
            return *plain;
        if (const std::string* extended = v.parameter("filename*"))
            return extended_parameter_bytes(*extended);
        return std::nullopt;
    }

    // The part's data: a field's value, or a file stored byte for byte.
    std::optional<Refusal> finish(const OpenPart& part) {
        const std::size_t n = part.dataEnd >= part.dataStart ? part.dataEnd - part.dataStart : 0;
        const char* data = data_ + part.dataStart;
        entry& row = *part.row;
        if (!row.isFile) {
            row.val = field_value(data, n, row);
            return std::nullopt;
        }
        if (row.file == nullptr)
            return std::nullopt;
        const int error = store_file(rules_, row.file, data, n);
        if (error == 0 || !rules_.fatal)
            return std::nullopt;
        return store_refusal(part, static_cast<long long>(body_.size), error);
    }

    void copy_values_and_files(int rows) {
        for (int i = 0; i < rows; ++i) {
            entry& row = rows_[i];
            if (row.isFile && row.file != nullptr) {
                row.val = copy_bytes(row.file, std::strlen(row.file));
            } else if (!row.isFile && row.val != nullptr) {
                row.file = copy_bytes(row.val, std::strlen(row.val));
            }
        }
    }

    const IntakeRules& rules_;
    const char* data_;
    const Body& body_;
    DecodedRows& rows_;
    std::string path_;
};

// The boundary the request's content type gives, "--" before it; "" when it gives none the
// intake can use (the log says why).
std::string boundary_of(const IntakeRules& rules, std::string_view type) {
    const std::optional<HeaderValue> v = read_header_value(type);
    const std::string* boundary = v ? v->parameter("boundary") : nullptr;
    jeq_log_message(10, "%s: boundary[Len=%d] (%s)", rules.who,
                    boundary != nullptr ? static_cast<int>(boundary->size()) : 0,
                    boundary != nullptr ? boundary->c_str() : "");
    if (boundary == nullptr || boundary->empty()) {
        jeq_log_message(1, "%s: no boundary string", rules.who);
        return "";
    }
    if (boundary->size() > rules.maxBoundary) {
        jeq_log_message(1, "%s: the boundary string is %d characters long, longer than the %d taken", rules.who,
                        static_cast<int>(boundary->size()), static_cast<int>(rules.maxBoundary));
        return "";
    }
    return "--" + *boundary;
}

// Both decoders: checks, one read of the body, the walk. Everything the decoding holds is let
// go before it returns, and a refused decoding's rows with it: the caller answers a refusal.
Decoded decode_multipart(const IntakeRules& rules, entry* table, const char* path) {
    ht_check_post_request();
    auto refuse = [](Failure failure, long long length) { return Decoded{0, Refusal{failure, length}}; };

    const char* contentType = std::getenv("CONTENT_TYPE");
    const std::string_view type = contentType != nullptr ? contentType : "";
    const std::optional<HeaderValue> typeValue = read_header_value(type);
    if (!type.starts_with(kMultipartType) || (typeValue && typeValue->type != kMultipartType)) {
        jeq_log_message(1, "%s: Wrong CONTENT_TYPE %s", rules.who, contentType ? contentType : "");
        return refuse(Failure::NotMultipart, 0);
    }
    jeq_log_message(10, "Content Type[%d] is %s", static_cast<int>(type.size()), contentType);
    const std::string boundary = boundary_of(rules, type);
    if (boundary.empty())
        return refuse(Failure::NoBoundary, 0);
    jeq_log_message(10, "%s: Using boundary[Len=%d] %s", rules.who,
                    static_cast<int>(boundary.size()), boundary.c_str());

    // The length is checked as a 64-bit number before anything is allocated for it.
    const char* lengthText = std::getenv("CONTENT_LENGTH");
    long long length = 0;
    if (!ht_parse_content_length(lengthText, &length)) {
        jeq_log_message(1, "%s: CONTENT LENGTH %s is not a length", rules.who,
                        lengthText != nullptr ? lengthText : "(missing)");
        return refuse(Failure::NoBoundary, 0);
    }
    jeq_log_message(10, "%s: CONTENT LENGTH %lld", rules.who, length);
    if (length > VELK_UPLOAD_LIMIT) {
        jeq_log_message(rules.limitLogLevel, "%s: Upload %lld exceeds %lld byte limit", rules.who,
                        length, VELK_UPLOAD_LIMIT);
        return refuse(Failure::TooLarge, length);
    }

    Body body(length);
    if (body.buffer.data() == nullptr) {
        jeq_log_message(1, "%s: no memory for an upload of %lld bytes", rules.who, length);
        return refuse(Failure::NoMemory, length);
    }
    read_body(rules, length, boundary, body);
    DecodedRows rows(table);
    PartWalker walker(rules, body, rows, path != nullptr ? path : "");
    Decoded decoded = walker.walk();
    if (!decoded.refusal)
        rows.keep();
    return decoded;
}

} // namespace

int html_decode_multipart_form_data(entry* table, const char* path) {
    jeq_log_message(10, "Entering ht_post_multipart_form_data");
    const Decoded decoded = decode_multipart(kPageRules, table, path);
    if (decoded.refusal)
        fail_with_page(*decoded.refusal);
    return decoded.rows;
}

int ht_decode_multipart_form_data(entry* table, const char* path) {
    const int rows = decode_multipart(kQuietRules, table, path).rows;
    for (int i = 0; i < rows; ++i) {
        const entry& row = table[i];
        jeq_log_message(10,
                        "ht_decode_multipart_form_data: entry=%d name=%s value=%s file=%s "
                        "isFile=%d",
                        i, row.name ? row.name : "", row.val ? row.val : "",
                        row.file ? row.file : "", row.isFile);
    }
    return rows;
}
