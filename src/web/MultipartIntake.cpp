// Multipart upload intake: one read of the body into one buffer, a fast boundary search
// over it, and files written straight from that buffer into the upload folder.
#include "MultipartIntake.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CompressedUploads.h"
#include "FileUtilities.h"
#include "PageSkeleton.h"
#include "RequestDecoding.h"
#include "SiteEndpoints.h"
#include "VelkGlobals.h"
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

enum class Failure { NotMultipart, NoBoundary, TooLarge, CannotStore };

std::string too_large_message(long long length) {
    using site_endpoints::kDataBankHelpEmail;
    return "This upload file is " + size_in_words(length) + ", but there is a data size limit of " +
           size_in_words(VELK_UPLOAD_LIMIT) + " allowed on this server.\n" +
           "If this is not a mistake and your file really is meant to be that large, then please\n"
           "contact the staff at QARN (<a href=\"mailto:" +
           kDataBankHelpEmail + "\">" + kDataBankHelpEmail + "</a>)\n" +
           "for an alternate means of submitting this data.\n";
}

// Ends the request: the error page for the decoder that answers, nothing for the other.
[[noreturn]] void fail_with_page(Failure failure, long long length) {
    std::string message;
    switch (failure) {
    case Failure::NotMultipart:
        message = kMessageA;
        break;
    case Failure::NoBoundary:
        message = kMessageB;
        break;
    case Failure::TooLarge:
        message = too_large_message(length);
        break;
    case Failure::CannotStore:
        message = kMessageD;
        break;
    }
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
// with control bytes made "_" so that the name can be quoted on any command line.
std::string stored_name(std::string_view sent) {
    std::size_t cut = sent.find_last_of('\\');
    if (cut != std::string_view::npos)
        sent.remove_prefix(cut + 1);
    cut = sent.find_last_of('/');
    if (cut != std::string_view::npos)
        sent.remove_prefix(cut + 1);
    std::string name(sent);
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            c = '_';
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

// The part's disposition line: its name and, for a file field, where it is stored.
void read_disposition(std::string_view line, const std::string& path, entry& row) {
    constexpr std::string_view kFilename = "filename=";
    constexpr std::string_view kName = "name=";
    std::size_t at = 0;
    while (at < line.size()) {
        const std::string_view rest = line.substr(at);
        if (rest.starts_with(kFilename)) {
            at = std::min(at + kFilename.size() + 1, line.size());
            const std::string_view sent = quoted_value(line, at, kMaxName);
            row.isFile = 1;
            std::free(row.file);
            row.file = nullptr;
            if (!sent.empty()) {
                const std::string file = path + stored_name(sent);
                row.file = copy_bytes(file.data(), file.size());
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

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Stores the first n bytes of a file part; false when the file cannot be written.
bool store_file(const IntakeRules& rules, const char* file, const char* data, std::size_t n) {
    jeq_log_message(10, "%s: copying file to %s", rules.who, file);
    FdCloser out{::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0660)};
    if (out.fd < 0) {
        jeq_log_message(1, "%s: Unable to open upload file %s", rules.who, file);
        return false;
    }
    // A compressed file is no text: its bytes are stored as they came.
    const bool plain = rules.plainText && compression_of(file) == nullptr;
    const bool written = plain ? write_plain_text(out.fd, data, n) : write_all(out.fd, data, n);
    const int closed = ::close(out.fd);
    out.fd = -1;
    if (!written || closed != 0) {
        jeq_log_message(1, "%s: Unable to write upload file %s", rules.who, file);
        return false;
    }
    return true;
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

// One part being read: its row and where its data begin.
struct OpenPart {
    entry* row = nullptr;
    std::size_t dataStart = 0;
};

class PartWalker {
public:
    PartWalker(const IntakeRules& rules, const Body& body, const std::string& boundary,
               entry* table, std::string path)
        : rules_(rules), data_(body.buffer.data()), size_(body.size), boundaries_(body.boundaries),
          boundary_(boundary), table_(table), path_(std::move(path)) {}

    // Returns the number of rows opened before the closing boundary, or -1 when a file
    // could not be stored.
    int walk() {
        int rows = 0;
        OpenPart open;
        for (std::size_t at = find(0); at < size_; at = find(open.dataStart)) {
            if (open.row != nullptr && at > open.dataStart && !finish(open, at))
                return -1;
            open = OpenPart{};
            if (rows == VELK_MAX_ENTRIES) {
                jeq_log_message(1, "%s: more than %d parts, the rest is ignored", rules_.who,
                                VELK_MAX_ENTRIES);
                break;
            }
            entry& row = table_[rows];
            row = entry{};
            std::size_t p = clamp(at + boundary_.size() + 2);
            const std::string_view disposition = line_at(p);
            if (disposition.empty())
                break;
            read_disposition(disposition.substr(0, kMaxHeaderLine), path_, row);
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
        return rows;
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
    bool finish(const OpenPart& part, std::size_t at) {
        const std::size_t length = at - part.dataStart;
        const std::size_t n = length >= 2 ? length - 2 : 0;
        const char* data = data_ + part.dataStart;
        entry& row = *part.row;
        if (!row.isFile) {
            row.val = copy_bytes(data, n);
            return true;
        }
        if (row.file == nullptr)
            return true;
        return store_file(rules_, row.file, data, n) || !rules_.fatal;
    }

    void copy_values_and_files(int rows) {
        for (int i = 0; i < rows; ++i) {
            entry& row = table_[i];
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
    entry* table_;
    std::string path_;
};

// Both decoders: checks, one read of the body, the walk. Returns the rows, or, for the
// quiet decoder, 0 on a failure; the answering decoder ends the process instead.
int decode_multipart(const IntakeRules& rules, entry* table, const char* path) {
    ht_check_post_request();
    auto fail = [&](Failure failure, long long length) {
        if (rules.fatal)
            fail_with_page(failure, length);
        return 0;
    };

    const char* contentType = std::getenv("CONTENT_TYPE");
    const std::string_view type = contentType != nullptr ? contentType : "";
    if (!type.starts_with(kMultipartType)) {
        jeq_log_message(1, "%s: Wrong CONTENT_TYPE %s", rules.who, contentType ? contentType : "");
        return fail(Failure::NotMultipart, 0);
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
        return fail(Failure::NoBoundary, 0);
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
        return fail(Failure::NoBoundary, 0);
    }
    jeq_log_message(10, "%s: CONTENT LENGTH %lld", rules.who, length);
    if (length > VELK_UPLOAD_LIMIT) {
        jeq_log_message(rules.limitLogLevel, "%s: Upload %lld exceeds %lld byte limit", rules.who,
                        length, VELK_UPLOAD_LIMIT);
        return fail(Failure::TooLarge, length);
    }

    Body body(length);
    if (body.buffer.data() == nullptr) {
        jeq_log_message(1, "%s: no memory for an upload of %lld bytes", rules.who, length);
        return fail(Failure::CannotStore, length);
    }
    read_body(rules, length, boundary, body);
    PartWalker walker(rules, body, boundary, table, path != nullptr ? path : "");
    const int rows = walker.walk();
    if (rows < 0)
        return fail(Failure::CannotStore, length);
    return rows;
}

} // namespace

int html_decode_multipart_form_data(entry* table, const char* path) {
    jeq_log_message(10, "Entering ht_post_multipart_form_data");
    return decode_multipart(kPageRules, table, path);
}

int ht_decode_multipart_form_data(entry* table, const char* path) {
    const int rows = decode_multipart(kQuietRules, table, path);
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
