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
#include "PageSkeleton.h"
#include "RequestDecoding.h"
#include "SiteEndpoints.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

constexpr char kMultipartType[] = "multipart/form-data";
constexpr char kBoundaryKey[] = "boundary=";
constexpr std::size_t kMaxHeaderLine = 2047;
constexpr std::size_t kMaxName = 4095;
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

constexpr IntakeRules kPageRules{"html_decode_multipart_form_data", 244, true, 1, false};
constexpr IntakeRules kQuietRules{"ht_decode_multipart_form_data", 49, false, 10, true};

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

// The name a file is stored under: the browser's name after its last "\" and "/",
// with control bytes made "_" so that the name can be quoted on any command line;
// `replaced` tells whether one was, so that no program takes the name for the one sent.
std::string stored_name(std::string_view sent, bool& replaced) {
    std::size_t cut = sent.find_last_of('\\');
    if (cut != std::string_view::npos)
        sent.remove_prefix(cut + 1);
    cut = sent.find_last_of('/');
    if (cut != std::string_view::npos)
        sent.remove_prefix(cut + 1);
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

// Text up to the next double quote (or the end), at most `limit` bytes of it kept.
std::string_view quoted_value(std::string_view line, std::size_t& at, std::size_t limit) {
    const std::size_t end = std::min(line.find('"', at), line.size());
    std::string_view value = line.substr(at, std::min(end - at, limit));
    at = end < line.size() ? end + 1 : end;
    return value;
}

// The part's disposition line: its name and, for a file field, where it is stored (`sent`
// takes the file name as the browser sent it).
void read_disposition(std::string_view line, const std::string& path, entry& row, std::string& sent) {
    constexpr std::string_view kFilename = "filename=";
    constexpr std::string_view kName = "name=";
    std::size_t at = 0;
    while (at < line.size()) {
        const std::string_view rest = line.substr(at);
        if (rest.starts_with(kFilename)) {
            at = std::min(at + kFilename.size() + 1, line.size());
            sent = quoted_value(line, at, kMaxName);
            row.isFile = 1;
            std::free(row.file);
            row.file = nullptr;
            if (!sent.empty()) {
                bool replaced = false;
                const std::string file = path + stored_name(sent, replaced);
                row.file = copy_bytes(file.data(), file.size());
                row.replaced = replaced ? 1 : 0;
                return;
            }
        } else if (rest.starts_with(kName)) {
            at = std::min(at + kName.size() + 1, line.size());
            const std::string_view name = quoted_value(line, at, kMaxName);
            std::free(row.name);
            row.name = copy_bytes(name.data(), name.size());
        } else {
            ++at;
        }
    }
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

// The body as read, with every place where the boundary text begins.
struct Body {
    explicit Body(long long length) : buffer(static_cast<std::size_t>(length) + 1) {}
    BodyBuffer buffer;
    std::size_t size = 0;
    std::vector<std::size_t> boundaries;
};

// Finds the boundary in each chunk as it arrives, while the chunk is still in cache;
// a boundary split between two chunks is found once the second has arrived.
class BoundaryScanner {
public:
    explicit BoundaryScanner(const std::string& boundary)
        : boundary_(boundary), search_(boundary.begin(), boundary.end()) {}

    void scan(const char* data, std::size_t received, std::vector<std::size_t>& found) {
        const char* end = data + received;
        while (next_ + boundary_.size() <= received) {
            const char* hit = std::search(data + next_, end, search_);
            if (hit == end) {
                next_ = received - boundary_.size() + 1;
                return;
            }
            found.push_back(static_cast<std::size_t>(hit - data));
            next_ = static_cast<std::size_t>(hit - data) + 1;
        }
    }

private:
    const std::string& boundary_;
    std::boyer_moore_horspool_searcher<std::string::const_iterator> search_;
    std::size_t next_ = 0;
};

constexpr std::size_t kReadChunk = 256 * 1024;

void read_body(const IntakeRules& rules, long long length, const std::string& boundary,
               Body& body) {
    struct stat st {};
    const int statResult = fstat(fileno(stdin), &st);
    jeq_log_message(10, "%s: Stat returns %d", rules.who, statResult);
    jeq_log_message(10, "%s: Stat size %lld", rules.who, static_cast<long long>(st.st_size));
    char* data = body.buffer.data();
    BoundaryScanner scanner(boundary);
    std::size_t got = 0;
    const std::size_t want = static_cast<std::size_t>(length);
    while (got < want) {
        const std::size_t n = std::fread(data + got, 1, std::min(kReadChunk, want - got), stdin);
        if (n == 0)
            break;
        got += n;
        scanner.scan(data, got, body.boundaries);
    }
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
        for (int i = 0; i < opened_; ++i) {
            std::free(table_[i].name);
            std::free(table_[i].val);
            std::free(table_[i].file);
            table_[i] = entry{};
        }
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

// One part being read: its row, where its data begin and the file name the browser sent.
struct OpenPart {
    entry* row = nullptr;
    std::size_t dataStart = 0;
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

class PartWalker {
public:
    PartWalker(const IntakeRules& rules, const Body& body, const std::string& boundary,
               DecodedRows& rows, std::string path)
        : rules_(rules), data_(body.buffer.data()), size_(body.size), boundaries_(body.boundaries),
          boundary_(boundary), rows_(rows), path_(std::move(path)) {}

    // The number of rows opened before the closing boundary, or why a file could not be
    // stored (the answering decoder's refusal).
    Decoded walk() {
        int rows = 0;
        OpenPart open;
        for (std::size_t at = find(0); at < size_; at = find(open.dataStart)) {
            if (open.row != nullptr && at > open.dataStart)
                if (std::optional<Refusal> refused = finish(open, at))
                    return {0, std::move(refused)};
            open = OpenPart{};
            if (rows == VELK_MAX_ENTRIES) {
                jeq_log_message(1, "%s: more than %d parts, the rest is ignored", rules_.who,
                                VELK_MAX_ENTRIES);
                break;
            }
            std::size_t p = clamp(at + boundary_.size() + 2);
            const std::string_view disposition = line_at(p);
            if (disposition.empty())
                break;
            entry& row = rows_.open();
            read_disposition(disposition.substr(0, kMaxHeaderLine), path_, row, open.sent);
            if (row.name == nullptr)
                row.name = copy_bytes("", 0);
            p = clamp(p + disposition.size() + 2);
            const std::string_view contentType = line_at(p);
            open.dataStart = contentType.empty() ? clamp(p + 2) : clamp(p + contentType.size() + 4);
            open.row = &row;
            ++rows;
        }
        if (open.row != nullptr) {
            jeq_log_message(1,
                            "%s: the upload ends without its closing boundary; its last part "
                            "is not stored",
                            rules_.who);
        }
        copy_values_and_files(rows);
        return {rows, std::nullopt};
    }

private:
    // The first boundary at or after `from`, or the end of the body.
    std::size_t find(std::size_t from) const {
        auto hit = std::lower_bound(boundaries_.begin(), boundaries_.end(), from);
        return hit != boundaries_.end() ? *hit : size_;
    }

    std::size_t clamp(std::size_t at) const { return std::min(at, size_); }

    // The line that starts at `at`, up to a carriage return or the end of the body.
    std::string_view line_at(std::size_t at) const {
        const void* cr = std::memchr(data_ + at, '\r', size_ - at);
        const std::size_t end = cr != nullptr ? static_cast<const char*>(cr) - data_ : size_;
        return std::string_view(data_ + at, end - at);
    }

    // The part's data run up to the boundary at `at`, less the line break before it.
    std::optional<Refusal> finish(const OpenPart& part, std::size_t at) {
        const std::size_t length = at - part.dataStart;
        const std::size_t n = length >= 2 ? length - 2 : 0;
        const char* data = data_ + part.dataStart;
        entry& row = *part.row;
        if (!row.isFile) {
            row.val = copy_bytes(data, n);
            return std::nullopt;
        }
        if (row.file == nullptr)
            return std::nullopt;
        const int error = store_file(rules_, row.file, data, n);
        if (error == 0 || !rules_.fatal)
            return std::nullopt;
        return store_refusal(part, static_cast<long long>(size_), error);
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
    std::size_t size_;
    const std::vector<std::size_t>& boundaries_;
    const std::string& boundary_;
    DecodedRows& rows_;
    std::string path_;
};

// Both decoders: checks, one read of the body, the walk. Everything the decoding holds is let
// go before it returns, and a refused decoding's rows with it: the caller answers a refusal.
Decoded decode_multipart(const IntakeRules& rules, entry* table, const char* path) {
    ht_check_post_request();
    auto refuse = [](Failure failure, long long length) { return Decoded{0, Refusal{failure, length}}; };

    const char* contentType = std::getenv("CONTENT_TYPE");
    const std::string_view type = contentType != nullptr ? contentType : "";
    if (!type.starts_with(kMultipartType)) {
        jeq_log_message(1, "%s: Wrong CONTENT_TYPE %s", rules.who, contentType ? contentType : "");
        return refuse(Failure::NotMultipart, 0);
    }
    jeq_log_message(10, "Content Type[%d] is %s", static_cast<int>(type.size()), contentType);
    const std::size_t key = type.find(kBoundaryKey);
    const std::string_view after =
        key != std::string_view::npos ? type.substr(key + std::strlen(kBoundaryKey)) : "";
    jeq_log_message(10, "%s: ibeg= %d boundary[Len=%d] (%s)", rules.who,
                    key != std::string_view::npos ? static_cast<int>(key) : -1,
                    static_cast<int>(after.size()), std::string(after).c_str());
    if (key == std::string_view::npos || key == 0 || after.empty()) {
        jeq_log_message(1, "%s: no boundary string", rules.who);
        return refuse(Failure::NoBoundary, 0);
    }
    const std::string boundary = "--" + std::string(after.substr(0, rules.maxBoundary));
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
    PartWalker walker(rules, body, boundary, rows, path != nullptr ? path : "");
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
