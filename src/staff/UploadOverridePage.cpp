// The annotators' upload-override program's pages and operations. Every value from the
// request or from the session folder is escaped where it enters the page, and the forms
// carry the login's token, never the password.
#include "UploadOverridePage.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DescriptorHolders.h"
#include "RequestDecoding.h"
#include "SessionHold.h"
#include "StaffToken.h"
#include "VelkGlobals.h"
#include "WebEscape.h"

namespace {

// Answers one staff request about a session's upload folders. answer_override_request turns away
// an operation without an accepted login and takes the session hold; answer_held_request then
// either sends a file and ends, or creates or removes the flag file and draws the page. The
// request is filled once from the CGI parameters and start-up globals and only read afterwards,
// while the flag's state travels down to the page as the argument "on". The download, the short
// page and the full page each write their own header block, so just one of them may answer a
// request. Between requests the state lives in the flag file and in the hidden fields of the
// forms.
const char kHead[] = "<head><title>VELK-NMR: tamblet</title></head>\n";
// The same two names are spelled out in upload_download_name_ok. A folder added only here would be
// listed, but its download buttons would be answered with the file name error.
const char* const kListedFolders[] = {"upload", "rejected_upload"};

std::string parameter(const char* name)
{
    // A parameter that was not sent becomes an empty string, so the rest of the code cannot tell a
    // missing value from an empty one and tests only for empty.
    CgiText value(velk_get_cgi_parameter(name));
    return value ? value.get() : "";
}

std::string esc(const std::string& text) { return html_escape(text); }

// The form target stands in an attribute without quotes: every byte that is not plainly
// part of a path is percent-encoded, so no blank or quote can end the value.
std::string unquoted_attribute_path(const char* path)
{
    // A null path, as getenv gives when SCRIPT_NAME is unset, is read as an empty string and gives
    // an empty result.
    std::string result;
    for (const char* p = path != nullptr ? path : ""; *p != '\0'; ++p) {
        const char c = *p;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '.' || c == '_' || c == '~' || c == '-';
        // Encoding goes byte by byte, so a multi-byte character is encoded as its separate bytes.
        // In "/cgi-bin/a b" only the blank goes through url_encode; the other bytes are copied as
        // they are.
        result += plain ? std::string(1, c) : url_encode(std::string_view(p, 1));
    }
    return result;
}

std::string flag_path(const OverrideRequest& r) { return r.sessionDir + "/" + UPLOAD_OVERRIDE_FLAG_NAME; }

// The flag is judged by a readable file at the path, never by its content, so an empty file is
// enough to turn the override on.
bool flag_on(const OverrideRequest& r) { return access(flag_path(r).c_str(), R_OK) == 0; }

// The short page that ends a request which cannot go on.
void short_page(FILE* out, const std::string& message)
{
    // The message is printed as it comes, so a caller must escape any request or path text before
    // passing it, as answer_held_request does with the flag path. The blank line after the content
    // type ends the headers, so nothing may have been written to the output before this.
    std::fputs("Content-type: text/html\n\n<html>\n", out);
    std::fputs(kHead, out);
    std::fprintf(out, "<body>\n <h4> %s</h4>\n</body>\n</html>\n", message.c_str());
}

void refusal_page(FILE* out) { short_page(out, "ZEMT USER/PASS not accepted"); }

// The hidden fields that carry the session and the login to the next request.
void login_fields(FILE* out, const OverrideRequest& r, const StaffLogin& login)
{
    // The values stand between single quotes, so they depend on html_escape covering that
    // character as well as the angle brackets. The names ufid and zemtUserName must stay the ones
    // override_request_of_cgi reads, or the next request arrives without its session or user name.
    std::fprintf(out, "  <input type=hidden name=ufid value='%s'>\n", esc(r.ufid).c_str());
    std::fprintf(out, "  <input type=hidden name=zemtUserName value='%s'>\n", esc(login.login).c_str());
    std::fprintf(out, "  <input type=hidden name=%s value='%s'>\n", STAFF_TOKEN_PARAMETER, esc(login.token).c_str());
}

// The login form; the password field always starts empty.
void print_ufid_form(FILE* out, const std::string& target, const std::string& ufid, const std::string& name)
{
    // The target must already be fit for an unquoted attribute, as formTarget is, and is printed
    // unchanged. The session ID and user name are taken raw and escaped here, so passing them
    // already escaped would show the escapes to the user.
    std::fputs("In order to use this feature, you need the restart ID of the session, and a valid ZEMT "
               "login/password.<p>\n",
               out);
    std::fprintf(out, "<form submit=%s method=POST>\n", target.c_str());
    std::fputs("The session ID to spy on:\n", out);
    std::fprintf(out, "  <input type=text size=45 name=ufid value='%s'><br/>\n", esc(ufid).c_str());
    std::fprintf(out, "  Your ZEMT Username: <input type=text size=20 name=zemtUserName value='%s'>\n",
                 esc(name).c_str());
    std::fputs("  Password; <input type=password size=10 name=zemtPlainPass value=''>\n", out);
    std::fputs("  <input type=submit name='SUBMIT' value='SUBMIT'>\n</form>\n", out);
}

// ---- getFile

// Control characters, as the download name is written into a header line.
std::string printable(const std::string& text)
{
    std::string shown = text;
    // The cast keeps bytes from 0x80 up from comparing as negative where char is signed, which
    // would turn each byte of a UTF-8 name into a question mark. A line feed (0x0A) does become
    // one.
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return shown;
}

void download_header(FILE* out, const std::string* fName)
{
    // The blank line that ends the headers is part of the disposition line in both branches, so
    // whatever is written next is the body. A name given here must have passed
    // upload_download_name_ok, since a quote or line break in it would end the quoted value or the
    // header line.
    std::fputs("Content-type: text/ascii\n", out);
    if (fName != nullptr)
        std::fprintf(out, "Content-disposition: attachment; filename=\"%s\"\n\n", fName->c_str());
    else
        std::fputs("Content-disposition: attachment\n\n", out);
}

// Opens the named file inside its upload folder; neither the folder nor the file may be a
// symbolic link, so nothing outside the session's upload folders is ever sent.
int open_upload_file(const OverrideRequest& r)
{
    // Needs a name that passed upload_download_name_ok, which guarantees the slash. For
    // "upload/a.str" the slash is at 6, so the folder is the session folder plus "upload" and the
    // file name starts at 7. The session folder already ends in a slash, so none is added.
    const std::size_t slash = r.fName.find('/');
    const std::string folder = r.sessionDir + r.fName.substr(0, slash);
    // O_NOFOLLOW looks only at the last component of a path. The folder is therefore opened by
    // itself and the file relative to that descriptor; a single open of the whole path would
    // follow a link standing in the folder's place.
    UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) return -1;
    const int fd = openat(dir.get(), r.fName.c_str() + slash + 1, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st{};
    // Only regular files are handed out. Anything else that could be opened, such as a subfolder,
    // is closed and reported with EISDIR, because a successful open leaves no useful error for the
    // caller to show.
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        errno = EISDIR;
        return -1;
    }
    // The caller owns the returned descriptor; a negative value means failure, with the reason in
    // errno.
    return fd;
}

void send_upload_file(FILE* out, const OverrideRequest& r)
{
    const std::string path = r.sessionDir + r.fName;
    // This check comes before any use of the name as a path or in a header. The refusal leaves the
    // name out of the header and prints the path with its control characters replaced.
    if (!upload_download_name_ok(r.fName)) {
        download_header(out, nullptr);
        std::fprintf(out, "Error retreiving the file on the server: %s\n", printable(path).c_str());
        std::fputs("    the file name is not one of the session's upload files\n", out);
        return;
    }
    // The headers go out before the file is opened, so a failed open still answers as a download
    // whose text is the error message.
    download_header(out, &r.fName);
    UniqueFd fd(open_upload_file(r));
    if (fd.get() < 0) {
        // errno is copied at once, because the print that follows may change it before strerror is
        // called.
        const int error = errno;
        std::fprintf(out, "Error retreiving the file on the server: %s\n", path.c_str());
        std::fprintf(out, "    %s\n", std::strerror(error));
        return;
    }
    std::fflush(out);
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd.get(), buffer, sizeof buffer);
        // A read interrupted by a signal before it delivered anything is tried again; otherwise
        // the signal would cut the download short.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Only the n bytes just read are written, as the last block of a file is usually shorter
        // than the buffer. The bytes go out unchanged, without escaping, because this is a
        // download and not a page.
        std::fwrite(buffer, 1, static_cast<std::size_t>(n), out);
    }
}

// ---- the listing

void entry_row(FILE* out, const OverrideRequest& r, const StaffLogin& login, const char* folder,
               const std::string& dirPath, const std::string& name)
{
    std::fputs("<tr>\n", out);
    struct stat st{};
    // A file whose details cannot be read still gets a row, with the reason in place of its cells,
    // so one bad entry does not end the listing.
    if (stat((dirPath + "/" + name).c_str(), &st) != 0) {
        const int error = errno;
        std::fprintf(out, "<td colspan='99'>Can't stat file named '%s' : %s</td>\n", esc(name).c_str(),
                     esc(std::strerror(error)).c_str());
        std::fputs("</tr>\n", out);
        return;
    }
    // The folder is joined to the name because getFile expects "upload/a.str" and not the bare
    // name. The escaped text serves both the hidden field and the button's label.
    const std::string shown = esc(std::string(folder) + "/" + name);
    // ctime ends its text with a line feed, which is harmless between table cells.
    std::fprintf(out, "<td> %s </td>\n", std::ctime(&st.st_mtime));
    std::fprintf(out, "<td> %ld bytes </td>\n", static_cast<long>(st.st_size));
    std::fprintf(out, "<td><form submit=%s method=post>\n", r.formTarget.c_str());
    login_fields(out, r, login);
    std::fputs("  <input type=hidden name=operation value='getFile'>\n", out);
    std::fprintf(out, "  <input type=hidden name=fName value='%s'>\n", shown.c_str());
    std::fprintf(out, "  <input type=submit name=submit value='%s'>\n</form></td>\n", shown.c_str());
    if (name.starts_with(".proc."))
        std::fputs("<td>This file is the result of nomenclature processing<br/>\n"
                   "    by the VELK-NMR software.  This file is not visible to<br/>\n"
                   "    the depositor on the upload screen.  There should be a file<br/>\n"
                   "    elsewhere in this list without the '.proc.' prefix - that is<br/>\n"
                   "    the file the depositor actually deposited, as-is.\n",
                   out);
    else
        std::fputs("<td></td>\n", out);
    std::fputs("</tr>\n", out);
}

void folder_listing(FILE* out, const OverrideRequest& r, const StaffLogin& login, const char* folder)
{
    std::fprintf(out, "<h4>Files that are in the %s directory:</h4>\n", folder);
    const std::string dirPath = r.sessionDir + "/" + folder;
    // The holder closes the folder on every way out, including the early return below, where it
    // holds null.
    UniqueFolder dir(opendir(dirPath.c_str()));
    // A folder that cannot be opened, for instance because nothing was ever rejected and it does
    // not exist, is reported as a list item, and session_page goes on with the next folder.
    if (!dir) {
        std::fprintf(out, "<ul><li>%s</li></ul>\n", esc(std::strerror(errno)).c_str());
        return;
    }
    std::fputs("<table border=1>\n<tr><th>Last Modified</th><th>Size</th><th>filename</th><th>notes</th></tr>\n",
               out);
    while (const dirent* e = readdir(dir.get())) {
        // Only the two folder links are left out. Other names that begin with a dot must stay,
        // because the processed copies start with ".proc." and entry_row explains them to the
        // staff. Rows appear in the order readdir gives, which is not sorted.
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        entry_row(out, r, login, folder, dirPath, e->d_name);
    }
    std::fputs("</table>\n", out);
}

void override_form(FILE* out, const OverrideRequest& r, const StaffLogin& login, bool on)
{
    std::fputs("<p>\n"
               "If, after examining the above files, you accept that this session should be allowed to bypass\n"
               "the chemical shift self-checks and the shift-vs-coordinate crosschecks, then click the button\n"
               "below.  If you do not want to enable the override for this session, do not click on the button "
               "below.\n"
               "<script type='text/javascript'>\n"
               "function confirmOverride()\n{\n   return confirm('Confirm: Are you sure you want to allow the "
               "depositor to bypass chemical shift nomenclature checking?');\n}\n"
               "</script>\n"
               "For this session, do you want to enable the overriding of the upload software checking?\n"
               "This will turn on a mode that allows uploads even if they fail the checks.\n"
               "You can use this page to turn this mode back off again later if it was a mistake to turn it on.\n",
               out);
    // Only switching the override on asks for confirmation; switching it off restores the checks
    // and goes through directly. Both formats take exactly one string, the form target, and must
    // keep doing so.
    std::fprintf(out, on ? "<form submit=%s method=post>\n" : "<form submit=%s method=post onsubmit='return confirmOverride();'>\n",
                 r.formTarget.c_str());
    login_fields(out, r, login);
    // The form offers the opposite of the present state: with the flag on it sends
    // disallowOverride, otherwise allowOverride. These words must match the ones
    // answer_override_request and answer_held_request compare.
    std::fprintf(out, "  <input type=hidden name=operation value='%s'>\n", on ? "disallowOverride" : "allowOverride");
    std::fprintf(out, "  For this session: <input type=submit name=submit value='%s'>",
                 on ? "Start enforcing shift/coord upload checks again." : "Start ignoring shift/coord upload checks.");
    std::fputs("</form>\n", out);
}

void session_page(FILE* out, const OverrideRequest& r, const StaffLogin& login, bool on)
{
    const std::string ufid = esc(r.ufid);
    std::fprintf(out, "<h3>Contents of upload directories for session %s</h3>\n", ufid.c_str());
    // The inserted text also finishes the span tag: "red'>ignoring" supplies the colour, the
    // closing quote and bracket, and then the visible word. A new wording must keep that shape or
    // the tag stays open.
    std::fprintf(out,
                 "<p><h4>This session is currently <span style='font-size:1.2em;color:%s</span> shift/coord "
                 "checks.</h4>\n",
                 on ? "red'>ignoring" : "magenta'>enforcing");
    std::fputs("<p>Please look over the upload files to confirm that the depositor is correct in trying to\n"
               "upload this combination of chemical shifts and coordinates.<p>\n"
               "Note that the file that was rejected might be the coordinate file or it might be the chemical\n"
               "shifts file, depending on which order the depositor uploaded the files in.<p>\n",
               out);
    // The ID passes through two layers, in this order: url_encode makes it fit for the query
    // string, then esc makes the result fit for the quoted attribute.
    std::fprintf(out,
                 "<a href='/cgi-bin/qarn-velk/tessivar?ufid=%s' target='_new'>\n"
                 "  For reference, click here to open the session in a new window or new tab.\n</a><p>\n",
                 esc(url_encode(r.ufid)).c_str());
    for (const char* folder : kListedFolders) folder_listing(out, r, login, folder);
    override_form(out, r, login, on);
}

void page(FILE* out, const OverrideRequest& r, const StaffLogin& login, bool on)
{
    std::fputs("Content-type: text/html\n\n<html>\n", out);
    std::fputs(kHead, out);
    std::fputs("<body>\n<h2>VELK-NMR tamblet</h2>\n", out);
    struct stat st{};
    // An accepted login shows the name the check or the token vouched for, which need not be the
    // one typed into this request; otherwise the typed name is offered again.
    const std::string& name = login.accepted ? login.login : r.userName;
    // The order of the cases matters. Without a session ID the plain form appears with no
    // complaint about the login, as on a first visit. The login is tested before the folder, so a
    // caller who is not logged in does not learn whether a session exists.
    if (r.ufid.empty()) {
        print_ufid_form(out, r.formTarget, "", name);
    } else if (!login.accepted) {
        std::fputs("<span style='font-size:1.3em;color:red'>Invalid ZEMT username/password</span><br/>\n", out);
        print_ufid_form(out, r.formTarget, r.ufid, name);
    } else if (stat(r.sessionDir.c_str(), &st) != 0) {
        const int error = errno;
        std::fprintf(out, "<em>Can't open session id %s</em><br/>\n", esc(r.ufid).c_str());
        std::fprintf(out, "<strong>%s</strong><br/>\n", esc(std::strerror(error)).c_str());
        std::fputs("<em>Make sure you typed the session ID exactly correctly</em><p>\n", out);
        print_ufid_form(out, r.formTarget, r.ufid, name);
    } else {
        session_page(out, r, login, on);
    }
    std::fputs("</body>\n</html>\n", out);
}

} // namespace

// Needs the start-up to have run, because the session folder comes from a global that is copied
// here. The text values stay raw and are escaped when printed; only formTarget is already encoded,
// so it is printed without another pass.
OverrideRequest override_request_of_cgi()
{
    OverrideRequest r;
    r.ufid = parameter("ufid");
    r.operation = parameter("operation");
    r.fName = parameter("fName");
    r.userName = parameter("zemtUserName");
    r.formTarget = unquoted_attribute_path(std::getenv("SCRIPT_NAME"));
    r.sessionDir = VELK_SESSION_PATH;
    return r;
}

bool upload_download_name_ok(const std::string& fName)
{
    // Splits at the first slash and refuses a second one. "upload/a.str" passes as "upload" and
    // "a.str", while "upload/x/a.str" leaves "x/a.str" and fails, as do "upload/" and "upload/..".
    const std::size_t slash = fName.find('/');
    if (slash == std::string::npos) return false;
    const std::string folder = fName.substr(0, slash);
    const std::string name = fName.substr(slash + 1);
    if (folder != "upload" && folder != "rejected_upload") return false;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
    // The unsigned type lets bytes from 0x80 up pass, so UTF-8 names can be downloaded. Quotes and
    // backslashes are refused because the name later stands inside a quoted header value.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\'' || c == '\\') return false;
    return true;
}

namespace {

void answer_held_request(FILE* out, const OverrideRequest& r, const StaffLogin& login)
{
    // Read while the hold, if one was taken, is in force, and then updated by hand after a
    // successful switch, so the page shows the state the request left behind.
    bool on = flag_on(r);
    const std::string& op = r.operation;
    if (op == "getFile") {
        send_upload_file(out, r);
        return;
    }
    const std::string flag = flag_path(r);
    if (op == "allowOverride") {
        // Creating a flag that already exists succeeds and merely empties it, so a repeated
        // request does no harm. O_NOFOLLOW makes the open fail when a symbolic link stands at the
        // flag's name, instead of creating or emptying the link's target.
        const int fd = open(flag.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0660);
        if (fd < 0) {
            short_page(out, "failed to create file " + esc(flag) + " : " + std::strerror(errno));
            return;
        }
        close(fd);
        on = true;
    } else if (op == "disallowOverride") {
        // Removing a flag that is already gone counts as a failure, so sending the same request
        // twice ends the second time on the short page.
        if (unlink(flag.c_str()) != 0) {
            short_page(out, "failed to remove file " + esc(flag) + " : " + std::strerror(errno));
            return;
        }
        on = false;
    }
    page(out, r, login, on);
}

} // namespace

int answer_override_request(FILE* out, const OverrideRequest& r, const StaffLogin& login)
{
    // Each operation needs the login; anything else only draws the page.
    const std::string& op = r.operation;
    // An operation added to answer_held_request must be named here too, or it would run without an
    // accepted login. Unknown words fall through and only draw the page, which shows the login
    // form when the login was not accepted.
    const bool operation = op == "getFile" || op == "allowOverride" || op == "disallowOverride";
    if (operation && !login.accepted) {
        refusal_page(out);
        return 0;
    }
    // The switch, the files handed out and the listing come between the session's uploads,
    // never in the middle of one (a session without a folder holds nothing; its page says so).
    const bool held = login.accepted && !r.ufid.empty() && hold_session();
    // Every answer returns to this point, so a hold that was taken is always released after the
    // output has been produced. Only a hold actually obtained is released.
    answer_held_request(out, r, login);
    if (held) release_session_hold();
    return 0;
}
