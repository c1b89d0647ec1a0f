// Decoding of query strings and url-encoded bodies into the parameter table, the
// look-ups on it, and the string helpers of the HTML library.
#include "RequestDecoding.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <functional>
#include <memory>
#include <unordered_map>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "VelkGlobals.h"
#include "jeq_misclib.h"

namespace {

constexpr std::size_t kScriptPathRoom = 1024;
constexpr char kEntryDumpPath[] = "/var/tmp/entry_dump.dat";
constexpr char kShellMetacharacters[] = "&;`'\"|*?~<>^()[]{}$\\";

char* copy_text(std::string_view text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr)
        return nullptr;
    if (!text.empty())
        std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

bool is_control_or_high(unsigned char c) {
    return (c < 0x20 && c != '\n') || c >= 0x80;
}

// Percent escapes over `length` bytes in place; a "%" without two bytes after it is
// kept as it is. Returns the new length.
std::size_t unescape_bytes(char* text, std::size_t length) {
    std::size_t out = 0;
    for (std::size_t in = 0; in < length; ++in, ++out) {
        if (text[in] == '%' && in + 2 < length) {
            text[out] = x2c(text + in + 1);
            in += 2;
        } else {
            text[out] = text[in];
        }
    }
    return out;
}

// One url-encoded word decoded in place within its buffer: "+" to blank, percent escapes,
// a carriage return right before a line feed dropped (a browser sends every line end of a
// text area as the pair, which would otherwise leave a blank at each line end, one more at
// every save), then the other control and high bytes to blanks (an escaped NUL too, so no
// value is cut short). Its new length; `replaced` is set when some byte became a blank.
std::size_t decode_word_in_place(char* word, std::size_t length, bool& replaced) {
    std::replace(word, word + length, '+', ' ');
    const std::size_t decoded = unescape_bytes(word, length);
    std::size_t out = 0;
    for (std::size_t in = 0; in < decoded; ++in) {
        const auto c = static_cast<unsigned char>(word[in]);
        if (c == '\r' && in + 1 < decoded && word[in + 1] == '\n')
            continue;
        if (is_control_or_high(c)) {
            word[out++] = ' ';
            replaced = true;
        } else {
            word[out++] = static_cast<char>(c);
        }
    }
    return out;
}

// The same for a word of its own.
std::string& decode_word(std::string& word, bool& replaced) {
    word.resize(decode_word_in_place(word.data(), word.size(), replaced));
    return word;
}

// Whether the last decoding left parameters out because the table was full.
bool g_request_cut = false;

// Reads one word of a body: up to `stop` (not kept), the end of input, or the byte
// that brings `remaining` to 0 (kept).
void read_word(FILE* stream, char stop, long long& remaining, std::string& word) {
    word.clear();
    for (;;) {
        int c = getc_unlocked(stream);
        if (c == EOF)
            return;
        --remaining;
        if (c == static_cast<unsigned char>(stop))
            return;
        word += static_cast<char>(c);
        if (remaining == 0)
            return;
    }
}

struct DecodedPair {
    std::string name;
    std::string value;
};

void split_pair(const std::string& word, DecodedPair& pair) {
    std::size_t eq = word.find('=');
    if (eq == std::string::npos) {
        pair.name = word;
        pair.value.clear();
    } else {
        pair.name.assign(word, 0, eq);
        pair.value.assign(word, eq + 1);
    }
}

void fill_row(entry& row, std::string_view name, std::string_view value, bool replaced) {
    row.name = copy_text(name);
    row.val = copy_text(value);
    row.file = nullptr;
    row.isFile = 0;
    row.replaced = replaced ? 1 : 0;
}

// The rows of the pairs decoded so far by name, for the merging decoder: open addressing
// over row numbers, keyed by the names already copied into the table, so that a body of
// many thousand fields costs no allocation per name.
class RowsByName {
public:
    explicit RowsByName(const entry* table) : table_(table) {}

    // The row of name, or `next` (which the name then takes) when it has none yet.
    int FindOrAdd(std::string_view name, int next) {
        if ((used_ + 1) * 2 > slots_.size())
            Grow();
        for (std::size_t i = Slot(name);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == 0) {
                slots_[i] = static_cast<unsigned>(next) + 1;
                ++used_;
                return next;
            }
            if (name == table_[slots_[i] - 1].name)
                return static_cast<int>(slots_[i] - 1);
        }
    }

private:
    std::size_t Slot(std::string_view name) const {
        return std::hash<std::string_view>{}(name) & (slots_.size() - 1);
    }

    void Grow() {
        std::vector<unsigned> old(slots_.empty() ? 256 : slots_.size() * 2, 0);
        old.swap(slots_);
        for (unsigned row : old) {
            if (row == 0)
                continue;
            std::size_t i = Slot(table_[row - 1].name);
            while (slots_[i] != 0)
                i = (i + 1) & (slots_.size() - 1);
            slots_[i] = row;
        }
    }

    const entry* table_;
    std::vector<unsigned> slots_; // row + 1; 0 for a free slot
    std::size_t used_ = 0;
};

// The pairs of a url-encoded body as they are read: each decoded pair goes straight into
// the table, a repeated name's values (when merging) are joined apart and put in at the end.
class BodyRows {
public:
    BodyRows(entry* table, bool merge) : table_(table), merge_(merge), byName_(table) {}

    bool Full() const { return rows_ >= HT_MAX_DECODED_ROWS; }

    // One word of the body, decoded in place.
    void Take(char* word, std::size_t length) {
        bool replaced = false;
        const std::string_view decoded(word, decode_word_in_place(word, length, replaced));
        const std::size_t eq = decoded.find('=');
        const std::string_view name = decoded.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : decoded.substr(eq + 1);
        if (name.empty())
            return;
        if (merge_) {
            const int row = byName_.FindOrAdd(name, rows_);
            if (row < rows_) {
                std::string& joined = joined_[row];
                if (joined.empty())
                    joined = table_[row].val;
                joined += ',';
                joined += value;
                if (replaced)
                    table_[row].replaced = 1;
                return;
            }
        }
        fill_row(table_[rows_++], name, value, replaced);
    }

    // The joined values put in; the number of rows.
    int Finish() {
        for (auto& [row, joined] : joined_) {
            std::free(table_[row].val);
            table_[row].val = copy_text(joined);
        }
        return rows_;
    }

private:
    entry* table_;
    bool merge_;
    int rows_ = 0;
    RowsByName byName_;
    std::unordered_map<int, std::string> joined_;
};

// The url-encoded body on standard input, pair by pair; `merge` joins the values of a
// repeated name with commas in its first row. The body is read in blocks and each pair
// decoded where it lies; only a word that spans two blocks is gathered apart.
int decode_post_body(entry* table, bool merge, const char* who) {
    ht_check_post_request();
    long long remaining = 0;
    if (!ht_parse_content_length(std::getenv("CONTENT_LENGTH"), &remaining))
        remaining = 0;
    jeq_log_message(3, "%s: CONTENT LENGTH %lld\n", who, remaining);

    constexpr std::size_t kBlock = 1 << 16;
    std::unique_ptr<char[]> block(new char[kBlock]);
    std::string pending; // the start of a word the previous block ended in
    BodyRows rows(table, merge);
    bool ended = false;
    g_request_cut = false;
    while (!ended && !rows.Full()) {
        const std::size_t want =
            remaining < static_cast<long long>(kBlock) ? static_cast<std::size_t>(remaining) : kBlock;
        const std::size_t got = want > 0 ? std::fread(block.get(), 1, want, stdin) : 0;
        remaining -= static_cast<long long>(got);
        ended = got < want || remaining <= 0;
        std::size_t at = 0;
        while (at < got && !rows.Full()) {
            const char* amp = static_cast<const char*>(std::memchr(block.get() + at, '&', got - at));
            if (amp == nullptr) {
                pending.append(block.get() + at, got - at);
                break;
            }
            const std::size_t end = static_cast<std::size_t>(amp - block.get());
            if (pending.empty()) {
                rows.Take(block.get() + at, end - at);
            } else {
                pending.append(block.get() + at, end - at);
                rows.Take(pending.data(), pending.size());
                pending.clear();
            }
            at = end + 1;
        }
        g_request_cut = g_request_cut || (rows.Full() && (at < got || !ended));
    }
    if (!pending.empty() && rows.Full())
        g_request_cut = true;
    else if (!pending.empty())
        rows.Take(pending.data(), pending.size());
    const int count = rows.Finish();
    for (int i = 0; i < count; ++i)
        jeq_log_message(10, "%s: name %s value %s\n", who, table[i].name, table[i].val);
    return count;
}

void check_request_method(const char* wanted, const char* who) {
    if (velk_request_method_is(wanted))
        return;
    const char* method = std::getenv("REQUEST_METHOD");
    jeq_log_message(1, "%s: Wrong REQUEST_METHOD %s\n", who, method != nullptr ? method : "");
    std::exit(1);
}

void keep_copy(char*& kept, const char* text) {
    if (text == nullptr || text[0] == '\0')
        return;
    std::free(kept);
    kept = copy_text(text);
}

const char* remote_host() {
    const char* host = std::getenv("REMOTE_HOST");
    if (host == nullptr) {
        jeq_log_message(3, "Cannot get remote host name.");
        return "Session";
    }
    jeq_log_message(3, "Remote host is %s", host);
    return host;
}

// A dump of outside values: letters and digits as they are, everything else "*".
void dump_masked(FILE* out, const char* label, int index, const char* text) {
    if (text == nullptr || text[0] == '\0')
        return;
    std::fprintf(out, "[%2d] %s:", index, label);
    for (const char* p = text; *p != '\0'; ++p) {
        std::fputc(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '*', out);
    }
    std::fputc('\n', out);
}

// The dump file, refusing to follow a planted link or to write into a file that is not
// a plain file of this user's own.
FILE* open_dump_file() {
    int fd = ::open(kEntryDumpPath, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1 ||
        ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    FILE* out = fdopen(fd, "w");
    if (out == nullptr)
        ::close(fd);
    return out;
}

} // namespace

bool ht_parse_content_length(const char* text, long long* length) {
    if (text == nullptr || text[0] < '0' || text[0] > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    if (*end != '\0')
        return false;
    *length = errno == ERANGE ? LLONG_MAX : value;
    return true;
}

bool ht_request_was_cut() {
    return g_request_cut;
}

bool velk_request_method_is(const char* method) {
    const char* actual = std::getenv("REQUEST_METHOD");
    return actual != nullptr && method != nullptr && std::strcmp(actual, method) == 0;
}

int ht_decode_cgi_query(entry* table) {
    const char* method = std::getenv("REQUEST_METHOD");
    if (method == nullptr)
        return 0;
    if (std::strcmp(method, "POST") == 0)
        return ht_decode_post_query(table);
    if (std::strcmp(method, "GET") == 0)
        return ht_decode_get_query(table);
    return 0;
}

int ht_decode_post_query(entry* table) {
    return decode_post_body(table, true, "ht_decode_post_query");
}

int ht_decode_post_query1(entry* table) {
    return decode_post_body(table, false, "ht_decode_post_query1");
}

int ht_decode_get_query(entry* table) {
    ht_check_get_request();
    const char* query = std::getenv("QUERY_STRING");
    jeq_log_message(10, "Query String %s", query != nullptr ? query : "");
    if (query == nullptr)
        return 0;

    // Pairs are cut from a copy: the environment itself stays as the server set it.
    std::string_view rest(query);
    std::string word;
    DecodedPair pair;
    int rows = 0;
    while (!rest.empty() && rows < HT_MAX_DECODED_ROWS) {
        std::size_t amp = rest.find('&');
        word.assign(rest.substr(0, amp));
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        bool replaced = false;
        split_pair(decode_word(word, replaced), pair);
        if (pair.name.size() > HT_MAX_QUERY_NAME)
            pair.name.resize(HT_MAX_QUERY_NAME);
        fill_row(table[rows++], pair.name, pair.value, replaced);
    }
    g_request_cut = !rest.empty();
    return rows;
}

void ht_check_post_request() {
    check_request_method("POST", "ht_check_post_request");
}

void ht_check_get_request() {
    check_request_method("GET", "ht_check_get_request");
}

char* ht_get_keyword_value(const char* name, const entry* table, int count) {
    if (name == nullptr || table == nullptr)
        return nullptr;
    for (int i = 0; i < count; ++i) {
        const entry& row = table[i];
        if (row.name != nullptr && row.val != nullptr && row.val[0] != '\0' &&
            std::strcmp(row.name, name) == 0) {
            return copy_text(row.val);
        }
    }
    return nullptr;
}

namespace {

// The row of the file field of that name that stored a file, or null.
const entry* file_row(const char* name, const entry* table, int count) {
    if (name == nullptr || table == nullptr)
        return nullptr;
    for (int i = 0; i < count; ++i) {
        const entry& row = table[i];
        if (row.isFile && row.name != nullptr && row.file != nullptr && row.file[0] != '\0' &&
            std::strcmp(row.name, name) == 0)
            return &row;
    }
    return nullptr;
}

} // namespace

char* ht_get_keyword_file(const char* name, const entry* table, int count) {
    const entry* row = file_row(name, table, count);
    return row != nullptr ? copy_text(row->file) : nullptr;
}

bool velk_cgi_filename_replaced(const char* name) {
    const entry* row = file_row(name, entries, nentries);
    return row != nullptr && row->replaced != 0;
}

std::string velk_cgi_filename_sent(const char* name) {
    const entry* row = file_row(name, entries, nentries);
    return row != nullptr && row->sent != nullptr ? std::string(row->sent, row->sentLength) : std::string();
}

char* velk_get_cgi_parameter(const char* name) {
    return ht_get_keyword_value(name, entries, nentries);
}

char* velk_get_cgi_filename(const char* name) {
    return ht_get_keyword_file(name, entries, nentries);
}

void ht_set_server_url(const char* url) {
    keep_copy(HT_LIBRARY_SERVER_URL, url);
}

void ht_set_server_cgi_path(const char* path) {
    keep_copy(HT_LIBRARY_CGI_PATH, path);
}

char* ht_get_server_url() {
    return HT_LIBRARY_SERVER_URL != nullptr ? copy_text(HT_LIBRARY_SERVER_URL) : nullptr;
}

char* ht_get_server_cgi_path() {
    return HT_LIBRARY_CGI_PATH != nullptr ? copy_text(HT_LIBRARY_CGI_PATH) : nullptr;
}

char* ht_add_script_path(const char* script) {
    char* path = static_cast<char*>(std::malloc(kScriptPathRoom));
    if (path == nullptr)
        return nullptr;
    std::snprintf(path, kScriptPathRoom, "%s%s%s",
                  HT_LIBRARY_SERVER_URL != nullptr ? HT_LIBRARY_SERVER_URL : "",
                  HT_LIBRARY_CGI_PATH != nullptr ? HT_LIBRARY_CGI_PATH : "",
                  script != nullptr ? script : "");
    return path;
}

char x2c(const char* what) {
    auto digit = [](unsigned char c) { return c >= 'A' ? (c & ~0x20) - 'A' + 10 : c - '0'; };
    return static_cast<char>((digit(what[0]) * 16 + digit(what[1])) & 0xFF);
}

void unescape_url(char* text) {
    std::size_t length = std::strlen(text);
    text[unescape_bytes(text, length)] = '\0';
}

void plustospace(char* text) {
    for (; *text != '\0'; ++text) {
        if (*text == '+')
            *text = ' ';
    }
}

void spacetoplus(char* text) {
    for (; *text != '\0'; ++text) {
        if (*text == ' ')
            *text = '+';
    }
}

void controltospace(char* text) {
    for (; *text != '\0'; ++text) {
        if (is_control_or_high(static_cast<unsigned char>(*text)))
            *text = ' ';
    }
}

void getword(char* word, char* line, char stop) {
    std::size_t n = 0;
    while (line[n] != '\0' && line[n] != stop)
        ++n;
    std::memcpy(word, line, n);
    word[n] = '\0';
    const char* rest = line[n] == '\0' ? line + n : line + n + 1;
    std::memmove(line, rest, std::strlen(rest) + 1);
}

char* makeword(char* line, char stop) {
    char* word = static_cast<char*>(std::malloc(std::strlen(line) + 1));
    if (word != nullptr)
        getword(word, line, stop);
    return word;
}

char* fmakeword(FILE* stream, char stop, long long* count) {
    std::string word;
    read_word(stream, stop, *count, word);
    return copy_text(word);
}

int ind(const char* text, char c) {
    const char* p = std::strchr(text, c);
    return p != nullptr && c != '\0' ? static_cast<int>(p - text) : -1;
}

int rind(const char* text, char c) {
    const char* p = std::strrchr(text, c);
    return p != nullptr && c != '\0' ? static_cast<int>(p - text) : -1;
}

void ht_strip_nl(char* text) {
    std::size_t n = std::strlen(text);
    if (n > 0 && text[n - 1] == '\n')
        text[n - 1] = '\0';
}

char* ht_strip_leading_path(char* path) {
    if (char* p = std::strrchr(path, '\\'))
        path = p + 1;
    if (char* p = std::strrchr(path, '/'))
        path = p + 1;
    return path;
}

int getline(char* line, int n, FILE* stream) {
    if (n <= 0)
        return std::feof(stream) ? 1 : 0;
    int stored = 0;
    while (stored < n - 1) {
        int c = std::fgetc(stream);
        if (c == '\r')
            c = std::fgetc(stream);
        if (c == EOF || c == '\n' || c == 4)
            break;
        line[stored++] = static_cast<char>(c);
    }
    line[stored] = '\0';
    return std::feof(stream) ? 1 : 0;
}

void send_fd(FILE* in, FILE* out) {
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        std::fwrite(buffer, 1, n, out);
    }
}

bool escape_shell_cmd(char* cmd, std::size_t capacity) {
    std::string escaped;
    for (const char* p = cmd; *p != '\0'; ++p) {
        if (std::strchr(kShellMetacharacters, *p) != nullptr)
            escaped += '\\';
        escaped += *p;
    }
    if (escaped.size() + 1 > capacity)
        return false;
    std::memcpy(cmd, escaped.c_str(), escaped.size() + 1);
    return true;
}

void ht_dump_entries(const entry* table, int count) {
    FILE* out = open_dump_file();
    if (out == nullptr)
        return;
    for (int i = 0; i < count; ++i) {
        dump_masked(out, "Name", i + 1, table[i].name);
        dump_masked(out, "Value", i + 1, table[i].val);
    }
    std::fclose(out);
}

void ht_init_htstate(HTSTATE* state) {
    for (auto& text : state->text)
        text[0] = '\0';
    state->longText[0] = '\0';
    for (int& n : state->numbers)
        n = 0;
    for (int& n : state->flags)
        n = 0;
}

char* ht_get_unique_name() {
    std::string name = remote_host();
    name += '.';
    name += std::to_string(getpid());
    return copy_text(name);
}

char* ht_get_unique_name_cluster() {
    const char* server = std::getenv("SERVER_NAME");
    const char* port = std::getenv("SERVER_PORT");
    if (server == nullptr || port == nullptr) {
        server = "localhost";
        port = "80";
    }
    char date[64];
    std::time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%b-%d", &local);
    std::string name = std::string(date) + "." + server + "." + port + "." + remote_host() + "." +
                       std::to_string(getpid());
    return copy_text(name);
}

char* ht_get_unique_fid() {
    // The host name comes from reverse DNS, i.e. from outside: only letters, digits,
    // dots and hyphens of it reach the path, never a "/".
    std::string name = "/tmp/";
    for (const char* p = remote_host(); *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (std::isalnum(c) || c == '.' || c == '-')
            name += static_cast<char>(c);
    }
    name += '.';
    name += std::to_string(getpid());
    return copy_text(name);
}
