// Staff login tokens kept as one small file per token in a private folder: the file holds the
// expiry time and the login, so a token proves a recent good login without the password.
#include "StaffToken.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DescriptorHolders.h"
#include "FileUtilities.h"
#include "RequestDecoding.h"
#include "StagedFile.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

namespace {

// Issues, checks and expires login tokens whose whole state lives in the folder, with no shared
// memory between processes. Issuing vets the login, secures the folder, sweeps old records, draws
// a random name and puts the record in place under it. Checking goes the other way: the token's
// form is tested first, because the token becomes a file name, then the record is read and its
// expiry compared with the clock. Both directions depend on the same two-line record, so the
// writer and the parser must change together.
constexpr std::size_t kTokenBytes = 32;
// The longest record is 291 bytes: 8 + 20 for the expiry, 1, then 6 + 255 + 1 for the login line.
// One read therefore has room for it.
constexpr std::size_t kLongestRecord = 512;

struct TokenRecord {
    long long expires = 0;
    std::string login;
};

std::string in_folder(const std::string& folder, std::string_view name)
{
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

// The folder exists as a real directory of this user that nobody else may enter.
bool private_folder(const std::string& folder)
{
    // An existing folder is accepted here and then has to pass the ownership and type checks.
    // lstat makes a symbolic link fail the directory test.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st{};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    return (st.st_mode & 077) == 0 || chmod(folder.c_str(), 0700) == 0;
}

// "expires <seconds>\nlogin <name>\n"
std::optional<TokenRecord> parse_record(const std::string& text)
{
    TokenRecord r;
    const std::size_t lineEnd = text.find('\n');
    if (lineEnd == std::string::npos || text.compare(0, 8, "expires ") != 0) return std::nullopt;
    char* end = nullptr;
    r.expires = std::strtoll(text.c_str() + 8, &end, 10);
    // The number must run up to the line end, so "expires 12x" is rejected.
    if (end != text.c_str() + lineEnd) return std::nullopt;
    const std::size_t loginEnd = text.find('\n', lineEnd + 1);
    if (loginEnd == std::string::npos || text.compare(lineEnd + 1, 6, "login ") != 0) return std::nullopt;
    // For "expires 1700\nlogin amy\n", lineEnd is 12 and loginEnd is 22, so this takes 3
    // characters from position 19.
    r.login = text.substr(lineEnd + 7, loginEnd - lineEnd - 7);
    if (r.login.empty()) return std::nullopt;
    return r;
}

std::optional<TokenRecord> read_record(const std::string& path)
{
    // The type check uses the opened descriptor, so it concerns the very file that is read, even
    // if the path changes meanwhile.
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st{};
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    char buffer[kLongestRecord];
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    return parse_record(std::string(buffer, static_cast<std::size_t>(n)));
}

// Removes the expired tokens, so that the folder holds only the logins of the last while.
void sweep_expired(const std::string& folder, long long now)
{
    UniqueFolder dir(opendir(folder.c_str()));
    if (!dir) return;
    while (const dirent* e = readdir(dir.get())) {
        // Skips "." and "..", and also staged files, whose ".part" suffix makes the name longer
        // than 64 characters.
        if (!staff_token_well_formed(e->d_name)) continue;
        const std::string path = in_folder(folder, e->d_name);
        const std::optional<TokenRecord> r = read_record(path);
        // Unreadable or malformed records go as well as expired ones.
        if (!r || r->expires <= now) unlink(path.c_str());
    }
}

std::optional<std::string> random_token()
{
    unsigned char bytes[kTokenBytes];
    std::size_t got = 0;
    // getrandom may be interrupted or return fewer bytes than asked, so the loop continues from
    // what it already has.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    token.reserve(2 * sizeof bytes);
    for (unsigned char b : bytes) {
        // High half first: byte 0x3f becomes "3f", giving 64 digits for 32 bytes.
        token += kHex[b >> 4];
        token += kHex[b & 0xf];
    }
    return token;
}

// A newline in the login would end its record line early. Bytes from 0x80 up pass.
bool usable_login(std::string_view login)
{
    if (login.empty() || login.size() > 255) return false;
    for (unsigned char c : login)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

} // namespace

std::string staff_token_folder() { return in_folder(VELK_SYS_TMP_PATH, "staff-tokens/"); }

bool staff_token_well_formed(std::string_view token)
{
    // With this length and alphabet a token can hold no "/" or ".", so it cannot name a path
    // outside the folder.
    if (token.size() != 2 * kTokenBytes) return false;
    for (char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::optional<std::string> staff_token_issue(const std::string& folder, std::string_view login,
                                             long lifetimeSeconds)
{
    if (!usable_login(login)) return std::nullopt;
    if (!private_folder(folder)) {
        jeq_log_message(1, "staff token: cannot use the token folder %s", folder.c_str());
        return std::nullopt;
    }
    const long long now = static_cast<long long>(std::time(nullptr));
    sweep_expired(folder, now);
    const std::optional<std::string> token = random_token();
    if (!token) return std::nullopt;

    // The record is private to the site from its first byte.
    StagedFile staged(in_folder(folder, *token), 0600);
    const std::string record =
        "expires " + std::to_string(now + lifetimeSeconds) + "\nlogin " + std::string(login) + "\n";
    // commit_new refuses an existing destination, so a repeated token cannot take over another
    // login's record.
    if (!staged.write_text(record) || !staged.commit_new()) {
        jeq_log_message(1, "staff token: cannot write a token in %s: %s", folder.c_str(), staged.error().c_str());
        return std::nullopt;
    }
    return token;
}

std::optional<std::string> staff_token_login(const std::string& folder, std::string_view token)
{
    if (!staff_token_well_formed(token)) return std::nullopt;
    const std::string path = in_folder(folder, token);
    const std::optional<TokenRecord> r = read_record(path);
    if (!r) return std::nullopt;
    // The expiry second itself is too late: issued at 1000 for 1800 seconds, a token works at 2799
    // and fails at 2800.
    if (r->expires <= static_cast<long long>(std::time(nullptr))) {
        unlink(path.c_str());
        return std::nullopt;
    }
    return r->login;
}

std::optional<std::string> staff_token_of_request()
{
    CgiText token(velk_get_cgi_parameter(STAFF_TOKEN_PARAMETER));
    if (!token) return std::nullopt;
    return staff_token_login(staff_token_folder(), token.get());
}
