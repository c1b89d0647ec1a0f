// The title frames of the deposition screen. The menu bar's buttons lead to the other
// programs of the session through a script that asks before a modified form is left; its
// outside links carry no referrer, since the frame's own address holds the session id.
#include "FrameTitles.h"

#include <cstdio>
#include <memory>
#include <string>

#include "CgiAddresses.h"
#include "CifBuilder.h"
#include "DictionaryAnswer.h"
#include "SiteEndpoints.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

using FramePage = std::unique_ptr<FILE, int (*)(FILE*)>;

// Returns the open page, or an empty pointer after logging the path, so a caller tests it before
// it writes. The root and the name are joined with no separator, so one of them has to bring the
// slash; a null name counts as empty text. Mode "w" empties a frame file left from before, and the
// pointer closes the file when the caller returns.
FramePage create_frame_file(const char* name)
{
    const std::string path = std::string(HT_SERVER_ROOT) + (name != nullptr ? name : "");
    jeq_log_message(10, "fn is  %s\n", path.c_str());
    // A unique_ptr doesn't call its deleter for null, so a failed fopen never reaches fclose.
    FramePage page(std::fopen(path.c_str(), "w"), &std::fclose);
    if (!page) jeq_log_message(1, "%s:%d: cannot create frame file %s", __FILE__, __LINE__, path.c_str());
    return page;
}

// The control frame's scripts: the dirty-form guard every menu button goes through.
const char kControlScripts[] = R"JS(<script type='text/javascript'>
<!--  -------------- hide from scriptless browsers -----------------------
var global_TracingOn = false;
var logString = '';
function trace(msg) {
  if (!global_TracingOn) return;
  if (typeof jsTrace != 'undefined' && jsTrace) jsTrace.send(msg);
  else logString += msg + '\n';
}
var isDOM = document.getElementById ? true : false;
var isIE4 = (document.all && !isDOM) ? true : false;
var isNS4 = document.layers ? true : false;
var isDyn = isDOM || isIE4 || isNS4;
function isBlankText(s) { return /^\s*$/.test(s); }
function form_is_modified(theForm) {
  for (var i = 0; i < theForm.elements.length; i++) {
    var el = theForm.elements[i];
    var type = el.type;
    if (type == 'text' || type == 'textarea' || type == 'hidden') {
      if (!isBlankText(el.value) && el.value != el.defaultValue) return true;
    } else if (type == 'checkbox' || type == 'radio') {
      if (el.checked != el.defaultChecked) return true;
    } else if (type == 'select-one' || type == 'select-multiple') {
      var someDefault = false;
      for (var j = 0; j < el.options.length; j++)
        if (el.options[j].defaultSelected) someDefault = true;
      for (var k = someDefault ? 0 : 1; k < el.options.length; k++)
        if (el.options[k].selected != el.options[k].defaultSelected) return true;
    }
  }
  return false;
}
function getRef(id) {
  if (isDOM) return document.getElementById(id);
  if (isIE4) return document.all[id];
  if (isNS4) return document.layers[id];
  return null;
}
function getRefFromFrame(frameRef, id) {
  if (!frameRef) return null;
  var doc = frameRef.document;
  if (isDOM) return doc.getElementById(id);
  if (isIE4) return doc.all[id];
  if (isNS4) return doc.layers[id];
  return null;
}
function discardChangesOK() {
  var theForm = null;
  try {
    theForm = top.frames.itemFrame.document.forms['itemPageForm'];
  } catch (e) {
    theForm = null;
  }
  if (theForm && form_is_modified(theForm))
    return window.confirm("DISCARDING YOUR CHANGES (OK)?" + "\n" + "\n" +
                          "If not, Cancel and use the \"Save Changes\"\n" +
                          "button before leaving the page.");
  return true;
}
function checkDirtyAndGotoURL(whichFrame, gotoUrl) {
  if (discardChangesOK()) whichFrame.location.href = gotoUrl;
}
// -->
</script>
)JS";

// One button as put_menu_button writes it. The texts go out as markup with their own indentation
// and line ends, which is why "Deposition&nbsp;Home" may hold an entity.
struct MenuButton {
    const char* text;
    // Written into the script call without quotes, so it must be a script expression such as
    // top.frames.itemFrame, whereas linkTarget is a frame's name inside an attribute.
    const char* frame;      // the frame the script loads
    const char* linkTarget; // the anchor's TARGET
    const char* id;         // null: none
    const char* close;
    // Kept unescaped; put_menu_button escapes it once, while writing it.
    std::string address;
};

// Writes an anchor whose href is a script call, with the address nested twice: in single quotes
// for the script, within double quotes for the attribute. The browser undoes the HTML escaping
// before it runs the script. The call goes through top.control, so the frameset has to load this
// page in a frame named "control".
void put_menu_button(FILE* out, const MenuButton& b)
{
    std::fputs("        <a class='menubar_button'", out);
    if (b.id != nullptr) std::fprintf(out, " id='%s'", b.id);
    std::fprintf(out, " TARGET='%s'\n           href=\"javascript:top.control.checkDirtyAndGotoURL( %s, '", b.linkTarget,
                 b.frame);
    // The address's request values are percent-encoded, so it holds no quote of the script.
    html_put_escaped(out, b.address.c_str());
    std::fputs("');\">\n", out);
    std::fputs(b.text, out);
    std::fputs(b.close, out);
}

// Builds the addresses while the frame file is written, so each button keeps the session values of
// that moment; a value that changes later reaches the buttons only when the frame is written
// again.
void put_menu_buttons(FILE* out, const char* ufid)
{
    // Help loads into the item frame and leaves the menu bar standing; Deposition Home and Exit
    // replace the whole window. The order here is the order on the screen.
    const MenuButton left[] = {
        {"        Help\n", "top.frames.itemFrame", "itemFrame", nullptr, "        </a>\n",
         cgi_address("yarrock", {{"ufid", ufid}, {"context", VELK_APPL_CONTEXT}})},
        {"          Deposition&nbsp;Home\n", "top", "_top", nullptr, "        </a>\n",
         cgi_address("sorbane", {{"ufid", ufid},
                                 {"context", VELK_APPL_CONTEXT},
                                 {"dbname", QOX_TARGET_DB_NAME},
                                 {"email", QOX_CONTACT_EMAIL},
                                 {"archdir", VELK_ARCHIVE_DIRECTORY}})},
        {"          Exit\n", "top", "_top", nullptr, "       </a>\n",
         cgi_address("wembrinot", {{"ufid", VELK_UNIQUE_ID},
                                   {"context", VELK_APPL_CONTEXT},
                                   {"expmeth", QOX_EXP_METHOD},
                                   {"archdir", VELK_ARCHIVE_DIRECTORY}})},
    };
    // Both buttons on the right use this one list, so previewing and depositing start from the
    // same request. The list's array lives as long as this variable, so it can be passed twice.
    const std::initializer_list<UrlPair> preview = {
        {"ufid", ufid},         {"context", VELK_APPL_CONTEXT},        {"dbname", QOX_TARGET_DB_NAME},
        {"email", QOX_CONTACT_EMAIL}, {"archdir", VELK_ARCHIVE_DIRECTORY}, {"expmeth", QOX_EXP_METHOD},
        {"moltype", QOX_MOL_TYPE}};
    // Deposit Entry is the Preview address with one more value: "&prvmode=deposit" can simply be
    // appended because the address already carries request values. It is also the one button with
    // an id, by which a script can find it.
    const MenuButton right[] = {
        {"          Preview\n", "top", "_top", nullptr, "        </a>\n", cgi_address("plovessin", preview)},
        {"          Deposit&nbsp;Entry\n", "top", "_top", "Deposit_Entry_Link", "        </a>\n",
         cgi_address("plovessin", preview) + "&prvmode=deposit"},
    };
    // This table stands inside the cell that mk_control_title_frame has opened, and it closes its
    // own row and cells before returning.
    std::fputs("  <table class='nofrills'>\n    <tr class='nofrills'>\n", out);
    std::fputs("    <td class='nofrills'>\n", out);
    for (const MenuButton& b : left) put_menu_button(out, b);
    std::fputs("    </td>\n    <td class='nofrills'>\n", out);
    for (const MenuButton& b : right) put_menu_button(out, b);
    std::fputs("    </td>\n", out);
    std::fputs("    </tr>\n  </table>\n", out);
}

// An outside logo: opened in a new window, without telling the other site where from.
void put_logo_link(FILE* out, const char* url, const char* icon)
{
    // The url and the home path are escaped for their attributes; the icon is written as it is, so
    // it must be a plain file name.
    std::fputs("<a href=\"", out);
    html_put_escaped(out, url);
    std::fputs("\" target=\"_new\" rel=\"noreferrer\">\n   <img align=right border=0 src=\"", out);
    html_put_escaped(out, VELK_HOME_PATH);
    // "icons/" follows the home path directly, so that path has to end in a slash.
    std::fprintf(out, "icons/%s\">\n</a>\n", icon);
}

// Writes two cells and no row of its own, so it must be called while a table row is open. The
// first logo depends on the kind of site, the second is the same on both.
void put_logo_cells(FILE* out)
{
    std::fputs("<td class='nofrills'>\n", out);
    if (SMALL_MOLECULE_SITE) put_logo_link(out, TAVISK_HOME, "Tavisk-med.gif");
    else put_logo_link(out, site_endpoints::kArchiveHomeUrl, "ustrem_logo_med.jpg");
    std::fputs("</td class='nofrills'>\n", out);
    std::fputs("<td class='nofrills'>\n", out);
    put_logo_link(out, QARN_SITE_HOME_URL, "qarn-logo-smaller.png");
    std::fputs("</td>\n", out);
}

// The dictionary's version is the default value it gives for the item _Entry.NMR_STAR_version. A
// null and an empty default are treated alike and give "(version number unknown)".
void put_version_line(FILE* out, CifBuilder& dictionary)
{
    const DictText starVersion(dictionary.GetItemDefaultValue("_Entry.NMR_STAR_version"));
    const bool known = starVersion != nullptr && *starVersion != '\0';
    // If version.txt can't be opened, getSoftVersion returns its error text, which then stands in
    // this sentence in place of the number.
    std::fprintf(out,
                 "<br>\n<br>\n<br>\n<br>\n<br>\nThis interface is running VELK-NMR software version: %s<br>\n"
                 "This interface was built from NMR-STAR Dictionary version: ",
                 getSoftVersion());
    if (known) html_put_escaped(out, starVersion.get());
    else std::fputs("(version number unknown)", out);
    std::fputs("</font>\n", out);
}

} // namespace

// Writes the page from top to bottom: scripts in the head, one table row with the platform text,
// the site's logo, the menu and the outside logos, then the version line and the element that
// keeps variables. The helpers write only their own part to the same stream, so the order of the
// calls is the layout of the page.
void mk_control_title_frame(CifBuilder& dictionary, const char* name, const char* ufid)
{
    FramePage page = create_frame_file(name);
    // The caller is not told: the function returns nothing, and the log entry of create_frame_file
    // is the only trace.
    if (!page) return;
    FILE* out = page.get();
    std::fputs("<HTML>\n<HEAD>\n<link rel=stylesheet type='text/css'\n      href='/qarn-velk//", out);
    html_put_escaped(out, WHICH_STYLESHEET);
    std::fputs("'\n      title='Style sheet for VELK-NMR interface'>\n", out);
    std::fputs(kControlScripts, out);
    std::fputs("</HEAD>\n<BODY>\n", out);

    std::fputs("<table class='menubar_table' border=0 width='100%'><tr>\n", out);
    std::fputs("<td class='nofrills'>\n", out);
    // Written without escaping, so markup in this text takes effect.
    std::fprintf(out, "%s\n", VELK_PLATFORM_TEXT);
    std::fputs("</td>\n<td class='nofrills'>\n", out);
    std::fputs("<img align=left src=\"", out);
    html_put_escaped(out, VELK_HOME_PATH);
    // The same switch chooses the first outside logo in put_logo_cells, so the two change
    // together.
    std::fprintf(out, "icons/%s\" border=0>\n", SMALL_MOLECULE_SITE ? "Tarsel-logo-med.png" : "velk-nmr-logo-med.gif");
    std::fputs("</td>\n<td class='nofrills'>\n", out);
    put_menu_buttons(out, ufid);
    std::fputs("</td>\n", out);
    put_logo_cells(out);
    std::fputs("</tr>\n</table>\n", out);

    put_version_line(out, dictionary);
    std::fputs("</map>\n", out);
    // Scripts of other frames depend on this id, so it can't be renamed here alone.
    std::fputs("<div id='persistenceDiv'>\n"
               "<!-- This empty section keeps semi-persistent variables without cookies: the scripts of\n"
               "     the other frames set its attributes, which survive their reloads because the top\n"
               "     frame does not refresh. -->\n"
               "</div>\n",
               out);
    std::fputs("</map>\n</BODY>\n</HTML>\n", out);
}

// The page is one centred picture, the same for every session, which is why ufid goes unused.
void mk_category_title_frame(const char* name, const char* /*ufid*/, int /*style*/)
{
    FramePage page = create_frame_file(name);
    if (!page) return;
    FILE* out = page.get();
    // The page closes BODY but never opens it itself, so LANG_HTML_BODY_SCHEME has to supply the
    // opening tag.
    std::fprintf(out, "<HTML>%s\n", LANG_HTML_BODY_SCHEME);
    std::fputs("<center><img width=230 height=50 border=0 align=middle src=\"", out);
    html_put_escaped(out, VELK_HOME_PATH);
    std::fputs("icons/category-title-2.gif\"></center>\n</BODY>\n</HTML>\n", out);
}

// Unlike the category title, this page carries the session: its map holds an address built from
// ufid, the context and the archive directory.
void mk_item_title_frame(const char* name, const char* ufid, int /*style*/)
{
    FramePage page = create_frame_file(name);
    if (!page) return;
    FILE* out = page.get();
    std::fprintf(out, "<HTML>%s\n", LANG_HTML_BODY_SCHEME);
    std::fputs("<map name=\"dataitems_title\">\n<area shape=\"rect\" coords=\"174,36,285,50\" href=\"", out);
    const std::string address =
        cgi_address("durmessil", {{"ufid", ufid}, {"context", VELK_APPL_CONTEXT}, {"archdir", VELK_ARCHIVE_DIRECTORY}});
    // The address stands in a plain href, not within a script call, so escaping for the attribute
    // is enough.
    html_put_escaped(out, address.c_str());
    std::fputs("\" target=\"other\">\n</map>\n", out);
    std::fputs("<center><img width=321 height=50 align=middle border=0 src=\"", out);
    html_put_escaped(out, VELK_HOME_PATH);
    std::fputs("icons/dataitems-title-2.gif\" ></center>\n</BODY>\n</HTML>\n", out);
}

// Reads the file afresh at each call, by a relative path, so the result depends on the working
// directory. All callers share one buffer: copy the text to keep it past another call, and don't
// call this from two threads at once.
const char* getSoftVersion()
{
    // Four ints of at most 11 characters, three dots and the closing zero take 48 bytes, so 64
    // can't be overrun.
    static char version[64];
    FramePage file(std::fopen("version.txt", "r"), &std::fclose);
    if (!file) {
        std::snprintf(version, sizeof version, "Error opening version file");
        return version;
    }
    int numbers[4] = {0, 0, 0, 0};
    for (int& n : numbers)
        if (std::fscanf(file.get(), "%d", &n) != 1) break;
    std::snprintf(version, sizeof version, "%d.%d.%d.%d", numbers[0], numbers[1], numbers[2], numbers[3]);
    return version;
}
