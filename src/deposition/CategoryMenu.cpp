// The category list frame: a static HTML page with its script library, the group classes
// and groups of the view as a tree with completeness ticks, and the deposit button's text.
// Request values (session id, archive directory) are percent-encoded where they enter a URL
// or script string; saveframe names are HTML-escaped; the view's texts are written as is.
#include "CategoryMenu.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CgiAddresses.h"
#include "CifFileObj.h"
#include "CifStateObj.h"
#include "CifViewObj.h"
#include "Completeness.h"
#include "QarnUtils.h"
#include "StagedFile.h"
#include "TableCells.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

using Names = ReVarCifArray<CifString>;

// Closes the page when a function is left early. The normal way out is publish, which takes the
// file back to see the result of fclose.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using Page = std::unique_ptr<FILE, FileCloser>;

// The menu pages are served as plain files while a later request rewrites them: each is
// written under a temporary name and renamed into place, so a reader sees the old page or
// the new one, never a page cut short.
Page open_staged(StagedFile& staged)
{
    // Null stands for either failure, a staged file that is not ok or a file that does not open;
    // callers test for it and leave the page that is in place untouched.
    return Page(staged.ok() ? std::fopen(staged.temp_path().c_str(), "w") : nullptr);
}

// Ends the life of the page: any FILE pointer taken from it before is invalid afterwards. A
// failure is reported on stderr and not to the caller.
void publish(Page& page, StagedFile& staged, const std::string& path)
{
    // Closing comes first because buffered text is written out then, and a full disk may show up
    // only at that point. If it fails, commit is not reached and the old page stays in place. The
    // release keeps the deleter from closing the file a second time.
    if (std::fclose(page.release()) != 0 || !staged.commit())
        std::fprintf(stderr, "Error writing to filename '%s' : %s\n", path.c_str(), std::strerror(errno));
}

// The script library, first part: tracing, browser flags, look-ups, the deposit button,
// styles and the state kept in the control frame.
constexpr const char* kScriptStart = R"JS(var global_TracingOn = false;
var logString = "";
function trace(msg) {
  if (!global_TracingOn) return;
  if (typeof jsTrace != 'undefined' && jsTrace) { jsTrace.send(msg); }
  else { logString += msg + "\n"; }
}
var isDOM = (document.getElementById ? true : false);
var isIE4 = ((document.all && !isDOM) ? true : false);
var isNS4 = (document.layers ? true : false);
var isDyn = (isDOM || isIE4 || isNS4);
var TEXT_NODE_TYPE_NUM = 3;
function getRefFromFrame(frameRef, id) {
  trace("getRefFromFrame(" + id + ")");
  if (!frameRef || !frameRef.document) return null;
  if (isDOM) return frameRef.document.getElementById(id);
  if (isIE4) return frameRef.document.all[id];
  if (isNS4) return frameRef.document.layers[id];
  return null;
}
function getPersistentRef(id) {
  trace("getPersistentRef(" + id + ")");
  if (!top.control) return null;
  return getRefFromFrame(top.control, id);
}
function getRef(id) {
  trace("getRef(" + id + ")");
  return getRefFromFrame(window, id);
}
function getSty(id) {
  var ref = getRef(id);
  return (ref ? (isNS4 ? ref : ref.style) : null);
}
function setDepositButtonText(newVal) {
  trace("setDepositButtonText(" + newVal + ")");
  var link = getPersistentRef('Deposit_Entry_Link');
  if (!link) return;
  var node = link.firstChild;
  while (node && node.nodeType != TEXT_NODE_TYPE_NUM) node = node.nextSibling;
  if (node) node.nodeValue = newVal;
  if (newVal == "" || newVal == "." || newVal == "?") link.style.display = 'none';
  else link.style.display = 'inline';
}
function changeOneStyle(widget, styleName, styleVal) {
  trace("changeOneStyle(" + styleName + ", " + styleVal + ")");
  if (!widget) return;
  var oldStyle = widget.getAttribute('style');
  if (!oldStyle) oldStyle = "";
  var re = new RegExp(styleName + "\\s*:[^;]*", "i");
  var newStyle;
  if (re.test(oldStyle)) newStyle = oldStyle.replace(re, styleName + ": " + styleVal);
  else newStyle = styleName + ": " + styleVal + "; " + oldStyle;
  widget.setAttribute('style', newStyle);
}
function persistentGlobalGet(id) {
  var holder = getPersistentRef('persistenceDiv');
  if (!holder) return null;
  return holder.getAttribute(id);
}
function persistentGlobalSet(id, val) {
  var holder = getPersistentRef('persistenceDiv');
  if (!holder) {
    if (!top.control || !top.control.document || !top.control.document.body) return;
    holder = top.control.document.createElement('div');
    holder.setAttribute('id', 'persistenceDiv');
    holder.style.display = 'none';
    top.control.document.body.appendChild(holder);
  }
  holder.setAttribute(id, val);
}
)JS";

// The library after the image paths: highlight, expanding and restoring the tree.
constexpr const char* kScriptTree = R"JS(function changeAllChildrenClasses(obj, newClass) {
  if (!obj || obj.nodeType != 1) return;
  obj.className = newClass;
  for (var child = obj.firstChild; child; child = child.nextSibling) {
    changeAllChildrenClasses(child, newClass);
  }
}
function moveHighlightBarTo(id) {
  trace("moveHighlightBarTo(" + id + ")");
  var oldId = persistentGlobalGet('highlightBarId');
  if (oldId) changeAllChildrenClasses(getRef(oldId), 'treeMenuNotHighlight');
  changeAllChildrenClasses(getRef(id), 'treeMenuHighlight');
  persistentGlobalSet('highlightBarId', id);
}
function toggleElementDisplay(id) {
  trace("toggleElementDisplay(" + id + ")");
  var par = getRef(id);
  if (!par) return;
  var child = getRef(par.getAttribute('expandBlock'));
  var img = getRef(par.getAttribute('expandImg'));
  if (par.getAttribute('expandFlg') == '1') {
    collapseElementDisplay(par, child, img);
    persistentGlobalSet(id, '0');
  } else {
    expandElementDisplay(par, child, img);
    persistentGlobalSet(id, '1');
  }
}
function elementDisplayOn(id) {
  trace("elementDisplayOn(" + id + ")");
  var par = getRef(id);
  if (par && par.getAttribute('expandFlg') != '1') toggleElementDisplay(id);
}
function setupOnFirstLoad(thisNode, outermostRecursion) {
  if (!top.control || !getPersistentRef('persistenceDiv') || !thisNode) return;
  for (var node = thisNode.firstChild; node; node = node.nextSibling) {
    if (node.nodeType != 1) continue;
    var block = node.getAttribute('expandBlock');
    if (block && node.id) {
      var stored = persistentGlobalGet(node.id);
      var child = getRef(block);
      var img = getRef(node.getAttribute('expandImg'));
      if (stored == '1') expandElementDisplay(node, child, img);
      else collapseElementDisplay(node, child, img);
    }
    setupOnFirstLoad(node, false);
  }
  if (outermostRecursion) {
    var highlighted = persistentGlobalGet('highlightBarId');
    if (highlighted) moveHighlightBarTo(highlighted);
  }
}
function checkDirtyAndGotoSF( ufId, groupName, sfId, highlightId ) {
)JS";

// Opens a help window in the middle of the screen: 400 by 300 on a screen of 1280 by 1024 gives
// left 440 and top 362. Without screen sizes it stays at 100, 100.
constexpr const char* kScriptEnd = R"JS(function explainWindow(windWid, windHei, address, title) {
  var leftPos = 100;
  var topPos = 100;
  if (screen && screen.width && screen.height) {
    leftPos = (screen.width - windWid) / 2;
    topPos = (screen.height - windHei) / 2;
  }
  var win = window.open(address, title, 'width=' + windWid + ',height=' + windHei +
                        ',left=' + leftPos + ',top=' + topPos + ',scrollbars=yes,resizable=yes');
  if (win) win.focus();
}
)JS";

// The script is put together from fixed parts and formatted ones. The fixed parts go through
// fputs, so a percent sign in them is not taken as a format; the parts with paths and addresses go
// through fprintf. The order is fixed, since kScriptTree ends in the middle of a function.
void write_head(FILE* f) {
    const char* home = VELK_HOME_PATH;
    std::fputs("<HTML>", f);
    std::fprintf(f,
                 "<HEAD>\n  <link rel=stylesheet type='text/css'\n        href='%s/%s'\n        "
                 "title='Style sheet for VELK-NMR interface'>\n<script type=\"text/Javascript\">\n",
                 home, WHICH_STYLESHEET != nullptr ? WHICH_STYLESHEET : "");
    std::fprintf(f, "var global_frame_id = \"%s\";\n", "control");
    std::fputs(kScriptStart, f);
    std::fputs("if (document.images) {\n", f);
    // The icon paths are joined without a slash between, so VELK_HOME_PATH has to end with one
    // here and wherever else icons are named.
    std::fprintf(f, " checkImg = new Image();  checkImg.src ='%sicons/check.gif';\n", home);
    std::fprintf(f, " nocheckImg = new Image(); nocheckImg.src='%sicons/nocheck.gif';\n", home);
    std::fprintf(f, " plusImg = new Image(); plusImg.src='%sicons/plus.gif';\n", home);
    std::fprintf(f, " minusImg = new Image(); minusImg.src='%sicons/minus.gif';\n", home);
    std::fputs(" }\n", f);
    // These two functions keep three things in step: the block's display, the plus or minus image,
    // and expandFlg, which toggleElementDisplay reads to choose the direction. Each argument may
    // be null, as not every node has both a block and an image.
    std::fprintf(f,
                 "function collapseElementDisplay(par, child, img) {\n"
                 "  if (child) child.style.display = 'none';\n"
                 "  if (img) { img.src = '%sicons/plus.gif'; img.alt = '+'; }\n"
                 "  if (par) par.setAttribute('expandFlg', '0');\n}\n"
                 "function expandElementDisplay(par, child, img) {\n"
                 "  if (child) child.style.display = 'block';\n"
                 "  if (img) { img.src = '%sicons/minus.gif'; img.alt = '-'; }\n"
                 "  if (par) par.setAttribute('expandFlg', '1');\n}\n",
                 home, home);
    // The text ends with the opening line of checkDirtyAndGotoSF, so the next two writes are its
    // body and must follow directly.
    std::fputs(kScriptTree, f);
    // The address is half finished here: context, method and archive directory are fixed when the
    // page is written, while session, group and saveframe are added by the browser at the click.
    // The script does not encode those three, so write_group passes the session id already
    // encoded.
    std::fprintf(f,
                 "  var groupDisplayURL='%s?%s='+ufId+'&%s='+groupName+'&%s=%s&%s=%s&%s=%s&%s=%s&%s=%s&%s='+sfId;\n",
                 cgi_address("grenwick").c_str(), "ufid", "grpid", "rowid", "0", "action",
                 "new", "context", url_encode(VELK_APPL_CONTEXT).c_str(), "expmeth",
                 url_encode(QOX_EXP_METHOD).c_str(), "archdir", url_encode(VELK_ARCHIVE_DIRECTORY).c_str(),
                 "sfidURL");
    // The control frame has to agree before the item frame is replaced, since unsaved input there
    // would be lost. The highlight moves in the same branch, so after a refusal it still marks the
    // group that is on display.
    std::fputs("  var confirmedOK = top.control.discardChangesOK();\n  if( confirmedOK ) {\n    "
               "top.frames.itemFrame.location = groupDisplayURL;\n    moveHighlightBarTo(highlightId);\n  "
               "}\n}\n",
               f);
    std::fputs(kScriptEnd, f);
    std::fputs("</script>\n</HEAD>\n", f);
    std::fputs("<BODY BGCOLOR=\"#ffffFF\" TEXT=\"#000000\" LINK=\"#0000ff\" VLINK=\"#0000ff\">\n", f);
}

// Whether the depositor has pressed "CONTINUE DEPOSITION" on the uploads page.
bool continue_pressed(CifFileObj* fobj, const char* block) {
    ISTable* t = fobj->GetTablePtr(block, "Deposited_data_files");
    // A session without the table, or a table without the column, gives -1 and counts as not
    // pressed.
    const int col = t != nullptr ? t->GetColumnIndex("ID") : -1;
    if (col < 0)
        return false;
    // One live row whose ID is exactly "1" is enough; the comparison is by text, so "01" does not
    // count.
    for (int row : live_rows(t))
        if (std::strcmp(cell_ptr(t, col, row), "1") == 0)
            return true;
    return false;
}

// The calls run in the browser one after another and the last one wins. An ordinary site before
// CONTINUE gets its text and then the empty one, which hides the link; after CONTINUE the text
// stays. A metabolomics site after CONTINUE sets nothing and leaves the button as it was. A
// small-molecule site shows 'Deposit' in either case.
void write_deposit_button(FILE* f, bool continued) {
    std::fputs("<script type='text/Javascript'>\n", f);
    if (!METABOLOMICS_SITE && !SMALL_MOLECULE_SITE)
        std::fputs("  setDepositButtonText('Deposit To QARN');\n", f);
    if (!continued && !SMALL_MOLECULE_SITE)
        std::fputs("  setDepositButtonText('');\n", f);
    if (SMALL_MOLECULE_SITE)
        std::fputs("  setDepositButtonText('Deposit');\n", f);
    std::fputs("</script>\n", f);
}

// Whether a class is complete is known only after its last group has been written, but its image
// stands in the header above them. The header therefore starts with a check mark, and this script
// puts the right image in afterwards.
void write_class_tick(FILE* f, const std::string& despacedClass, bool complete) {
    std::fputs("\n<script type='text/Javascript'>\n", f);
    // The id must be spelled as in write_class_header, from the same despaced name, and the image
    // must already be in the page: the script uses what getRef returns without testing it.
    std::fprintf(f, "  getRef( '%s_super_check_img' ).setAttribute('src','%sicons/%s');\n",
                 despacedClass.c_str(), VELK_HOME_PATH, complete ? "check.gif" : "nocheck.gif");
    std::fputs("</script>\n", f);
}

// Leaves its list item, the div and the inner list open for the groups that follow; write_groups
// closes the div and the inner list when the next class begins. The expandBlock and expandImg
// attributes tell the script which elements belong to this head, so they have to match the ids
// given here. All classes start collapsed, with expandFlg 0 and the plus image, until
// setupOnFirstLoad restores what the control frame remembers.
void write_class_header(FILE* f, const std::string& c) {
    const char* cs = c.c_str();
    const char* home = VELK_HOME_PATH;
    std::fprintf(f, "<li style='display: block; %s'> \n", li_style_stuff);
    std::fprintf(f,
                 "<nobr>\n<a href='javascript://do-nothing-for-href'\n   "
                 "onclick=\"javascript:toggleElementDisplay('%s_super_head')\" \n>\n<img "
                 "id=\"%s_super_img\" src=\"%sicons/plus.gif\" alt=\"+\" style='text-decoration: "
                 "none;'>\n</a>\n<img myname=img_A id=\"%s_super_check_img\" border=0 "
                 "src=\"%sicons/check.gif\" alt=\"check\">\n<a href='javascript://do-nothing-for-href'\n "
                 "  onclick=\"javascript:elementDisplayOn('%s_super_head')\" \n   id=\"%s_super_head\"\n "
                 "  expandBlock=\"%s_block\"\n   expandImg=\"%s_super_img\"\n   expandFlg='0' "
                 ">\n<b>%s</b>\n</a>\n</nobr>\n  <div style='background-color:transparent; display: "
                 "none; padding-left:0px; margin-left:0px;' id=\"%s_block\">\n   <ul "
                 "style='list-style-type: none; background-color:transparent; padding-left:0px; "
                 "margin-left:0px'>\n",
                 cs, cs, home, cs, home, cs, cs, cs, cs, cs, cs);
}

// What the group's cross stands for: each incomplete saveframe's missing items, the
// saveframe named when the group has several.
std::string group_missing_summary(CifViewObj* vobj, const std::vector<SaveframeFindings>& findings) {
    // The result has one line for each incomplete saveframe. It may be empty even for an
    // incomplete group, when there are findings but none of them yields any text.
    std::string text;
    for (const SaveframeFindings& sf : findings) {
        if (sf.complete)
            continue;
        std::string what = missing_summary(vobj, sf);
        if (what.empty())
            continue;
        // The count includes complete saveframes: with two in the group and one incomplete, its
        // name is still put in front, so that the depositor can tell which one is meant.
        if (findings.size() > 1)
            what = sf.name + ": " + what;
        text += text.empty() ? what : "\n" + what;
    }
    // No findings at all means the group has no saveframe yet, which gets a sentence of its own so
    // that the cross does not stay unexplained.
    return text.empty() && findings.empty() ? "Nothing has been entered in this group yet." : text;
}

// Takes a null list for an empty one, so callers can pass on what the view returned without a
// test.
bool has_entries(Names* list) { return list != nullptr && list->Length() > 0; }

// The state of the walk over the groups: the open class block, if any.
struct ClassBlock {
    // False until the first class header is written, so that nothing is closed or ticked before
    // there is a block.
    bool open = false;
    // The class name as the view gives it, compared with the class of the next group; the ids in
    // the page use despaced instead.
    std::string name;
    std::string despaced;
    // Starts true for each class, and one incomplete group makes it false for the rest of the
    // block.
    bool complete = true;
};

// What stays the same for all groups of one page, passed by reference in place of a long argument
// list. It owns nothing, so it must not outlive the call that built it. ufid and bUtils may be
// null; block is at least an empty string.
struct MenuContext {
    CifBuilder& cb;
    CifFileObj* fobj;
    CifViewObj* vobj;
    QarnUtils* bUtils;
    const char* block;
    char* ufid;
    FILE* page;
};

// Writes one group in the order the script needs: the heading with its image and link first, then
// the completeness check, then the script that corrects the image. The result for the group is
// also folded into the class block.
void write_group(const MenuContext& m, const char* group, ClassBlock& open) {
    FILE* f = m.page;
    std::fprintf(f, "    <li style='display: block; %s'>\n", li_style_stuff);
    const CifString* viewName = m.vobj->GetGroupViewName(group);
    // A group without a view name gets no heading and has no influence on the tick of its class.
    if (viewName == nullptr)
        return;
    // The ids are built from the name without white space, while the link passes the group's own
    // name on, since that is what the request has to look up.
    const std::string g = despacify(CifString(group)).Text();
    const char* gs = g.c_str();
    // A group counts as replicable unless its code begins with n or N; having no code means
    // replicable too.
    const CifString* replicableCode = m.vobj->GetGroupReplicable(group);
    const bool replicable = replicableCode == nullptr ||
                            (replicableCode->Text()[0] != 'n' && replicableCode->Text()[0] != 'N');
    const std::string sessionId = url_encode(m.ufid != nullptr ? m.ufid : "");
    std::fprintf(f, "      <div id='%s_head_div' style='background-color: transparent;'>\n", gs);
    // Only replicable groups can hold several saveframes to unfold, so the others get neither the
    // plus image nor the expand attributes, and setupOnFirstLoad passes them by.
    if (replicable) {
        std::fprintf(f,
                     "     <A href='javascript://do-nothing-for-href'\n         "
                     "onclick=\"javascript:toggleElementDisplay('%s_head');\"> \n",
                     gs);
        std::fprintf(f,
                     "       <img id=\"%s_img\" src=\"%sicons/plus.gif\" alt=\"+\" "
                     "style='text-decoration: none;'>\n",
                     gs, VELK_HOME_PATH);
        std::fputs("     </a>\n", f);
    }
    std::fprintf(f, "        <A name=\"%s\"", group);
    // A click does two things in a replicable group: onclick unfolds the list if it is closed,
    // then the href asks for the group in the item frame. The 0 stands in the saveframe's place,
    // because the heading names no particular one.
    if (replicable)
        std::fprintf(f,
                     "         href=\"javascript:checkDirtyAndGotoSF( '%s', '%s', %d, '%s_head_div' );\"\n"
                     "         onclick=\"javascript:elementDisplayOn('%s_head');\" \n         id=\"%s_head\"\n"
                     "         expandBlock=\"%s_grp_block\"\n         expandImg=\"%s_img\"\n         expandFlg='0'>\n",
                     sessionId.c_str(), group, 0, gs, gs, gs, gs, gs);
    else
        std::fprintf(f, " HREF=\"javascript:checkDirtyAndGotoSF( '%s', '%s', %d, '%s_head_div' );\"\n >\n",
                     sessionId.c_str(), group, 0, gs);
    // Shown as complete for now; the script at the end of this function sets the image that fits.
    std::fprintf(f, "      <img myname=img_D id=\"%s_check_img\" border=0 src=\"%sicons/check.gif\" alt=\"check\">\n",
                 gs, VELK_HOME_PATH);
    std::fprintf(f, "%s\n</A>\n", viewName->Text());
    std::vector<SaveframeFindings> findings;
    // For a replicable group the check is also handed the page and the session id, so the call has
    // to stand exactly here, after the heading and before its closing div. Other groups pass null
    // for both and just get the verdict and the findings.
    const float completeness = static_cast<float>(group_completeness_findings(
        m.cb, m.fobj, m.vobj, m.bUtils, m.block, group, &findings, replicable ? f : nullptr,
        replicable ? m.ufid : nullptr));
    const bool complete = completeness >= GROUP_COMPLETE;
    open.complete = open.complete && complete;
    std::fputs("</div>\n", f);
    std::fputs("\n<script type='text/Javascript'>\n", f);
    // Comes after the image in the page, since getRef would not find it earlier.
    std::fprintf(f, "  getRef( '%s_check_img' ).setAttribute('src','%sicons/%s');\n", gs,
                 VELK_HOME_PATH, complete ? "check.gif" : "nocheck.gif");
    // Only a cross gets an explanation. The summary holds line breaks and saveframe names, and it
    // stands in a quoted script string, which an unescaped quote or line break would cut short.
    if (!complete)
        std::fprintf(f, "  getRef( '%s_check_img' ).setAttribute('title','%s');\n", gs,
                     js_string_escape(group_missing_summary(m.vobj, findings)).c_str());
    std::fputs("</script>\n", f);
    std::fputs("      </nobr>\n    </li>\n", f);
}

void write_groups(const MenuContext& m) {
    FILE* f = m.page;
    // Walks the viewable groups once and opens a new class block whenever the class changes, so
    // the groups of a class have to come one after another. The order A, A, B gives two blocks; A,
    // B, A would open A twice, with the same ids in the page.
    std::unique_ptr<Names> groups(m.vobj->GetGroupsViewable());
    const int count = groups ? static_cast<int>(groups->Length()) : 0;
    jeq_log_message(10, "Viewable groups %d", count);
    ClassBlock open;
    for (int i = 0; i < count; ++i) {
        const char* group = (*groups)[static_cast<unsigned>(i)].Text();
        jeq_log_message(10, "Group %d is %s", i, group);
        std::unique_ptr<Names> categories(m.vobj->GetGroupCategoriesViewable(group));
        // A group with no viewable category is left out before the class is looked at, so it
        // neither opens a class block nor counts against the tick.
        if (!has_entries(categories.get()))
            continue;
        const CifString* groupClass = m.vobj->GetGroupClass(group);
        // A group without a class is treated as one of the class with the empty name.
        const std::string className = groupClass != nullptr ? groupClass->Text() : "";
        std::unique_ptr<Names> classGroups(m.vobj->GetGroupsViewable(className.c_str()));
        if (!has_entries(classGroups.get()))
            continue;
        jeq_log_message(10, "Group %s class is %s", group, className.c_str());
        // The names are compared as the view gives them, not despaced, so classes that differ only
        // in a space or an underscore are kept apart.
        if (!open.open || open.name != className) {
            if (open.open) {
                std::fputs("     </ul>\n   </div>\n", f);
                // Must run before open is replaced below, because it still needs the name and the
                // verdict of the block just ended.
                write_class_tick(f, open.despaced, open.complete);
            }
            open = ClassBlock{true, className, despacify(CifString(className.c_str())).Text(), true};
            write_class_header(f, open.despaced);
        }
        write_group(m, group, open);
    }
    std::fputs("</UL>\n", f);
    // Inside the loop a class is ticked when the next one begins; the last class has no successor,
    // so its tick is written here.
    if (open.open)
        write_class_tick(f, open.despaced, open.complete);
    std::fputs("</DIV>\n", f);
}

} // namespace

// Makes a name usable as an element id by turning each blank, tab and line feed into an
// underscore: "Shift lists" becomes "Shift_lists". The length does not change and the argument is
// left alone. Names that differ only in these characters end up the same.
CifString despacify(CifString inString) {
    CifString out(inString.Text());
    for (unsigned i = 0; i < out.Length(); ++i)
        if (out[i] == ' ' || out[i] == '\t' || out[i] == '\n')
            out[i] = '_';
    return out;
}

// Builds the whole tree page from the top down and puts it in place at the end. The view's
// overrides have to be applied before the groups are written, and the closing script has to come
// after all of them.
void mk_group_frame_from_view_obj(CifBuilder& cb, CifFileObj* fobj, char* fname, char* ufid,
                                  CifViewObj* vobj, QarnUtils* bUtils) {
    // The two parts are joined as they are, so fname has to bring its own leading slash if
    // HT_SERVER_ROOT does not end with one.
    const std::string path = std::string(HT_SERVER_ROOT) + (fname != nullptr ? fname : "");
    jeq_log_message(10, "Group frame filename is  %s\n", path.c_str());
    StagedFile staged(path);
    Page page = open_staged(staged);
    if (page == nullptr) {
        std::fprintf(stderr, "Error writing to filename '%s' : %s\n", path.c_str(), std::strerror(errno));
        return;
    }
    FILE* f = page.get();
    write_head(f);
    // Without a file, or with one that has no blocks, the name is empty and the page is still
    // written.
    std::unique_ptr<char[]> block(fobj != nullptr && fobj->GetNumBlocks() > 0 ? fobj->GetBlockName(0) : nullptr);
    const char* blockId = block ? block.get() : "";
    if (bUtils != nullptr)
        bUtils->TempOverrideDestinationFlags(fobj, blockId);
    // Runs with or without bUtils, and before write_groups asks the view which groups and
    // categories can be seen.
    vobj->ApplyManCodeOverrides(fobj, blockId, "");
    const bool continued = fobj != nullptr && continue_pressed(fobj, blockId);
    write_deposit_button(f, continued);
    std::fputs("<DIV ID='treeMenuRootId'>\n", f);
    std::fputs("<UL style='list-style-type: none; display: block; margin-left: 0px; padding-left: 0px;' >\n", f);
    write_groups(MenuContext{cb, fobj, vobj, bUtils, blockId, ufid, f});
    // continue_pressed decided this above, the same answer that hides the deposit button on an
    // ordinary site; the hint tells the depositor how to get further.
    if (!continued)
        std::fputs("<p>(To enable the remainder of this menu, use the 'CONTINUE&nbsp;DEPOSITION' "
                   "button on the Deposited Data Files page.)</p>",
                   f);
    // Placed after the tree because it walks the finished elements. It opens or closes each branch
    // and moves the highlight as the control frame remembers them, so a rewritten menu looks as
    // the depositor left it.
    std::fputs("<script type='text/Javascript'>\n  setupOnFirstLoad( getRef('treeMenuRootId'), true  );\n"
               "</script>\n</BODY></HTML>",
               f);
    publish(page, staged, path);
}

// The caller gets a new list and has to delete it. It may be empty but is not null, even when the
// view has no groups. Categories come in group order, and one that belongs to two groups is listed
// twice.
ReVarCifArray<CifString>* mk_category_list_from_view_obj(CifViewObj* vobj) {
    auto* list = new Names();
    std::unique_ptr<Names> groups(vobj->GetGroups());
    for (unsigned g = 0; groups && g < groups->Length(); ++g) {
        const char* group = (*groups)[g].Text();
        std::unique_ptr<Names> categories(vobj->GetGroupCategoriesViewable(group));
        for (unsigned c = 0; categories && c < categories->Length(); ++c) {
            jeq_log_message(10, "Group %s category %s", group, (*categories)[c].Text());
            list->Add((*categories)[c]);
        }
    }
    return list;
}

// Writes the plain variant of the menu: a table of links by group, without ticks, tree or script.
void mk_category_frame_from_view_obj(char* fname, char* ufid, CifViewObj* vobj) {
    const std::string path = std::string(HT_SERVER_ROOT) + (fname != nullptr ? fname : "");
    jeq_log_message(10, "Category frame filename is  %s\n", path.c_str());
    {
        // The state object has a scope of its own, so it is gone before the page is begun. Its
        // string goes into the log and not into the page.
        CifStateObj state(VELK_STATE_OBJECT_FILE_PATH, "state", CifStateObj::MODE_UPDATE, 0);
        std::unique_ptr<char[]> states(state.GetSessionStateString());
        state.Close();
        jeq_log_message(10, "Updating category status with string (len=%d) is %s",
                        static_cast<int>(std::strlen(states.get())), states.get());
    }
    StagedFile staged(path);
    Page page = open_staged(staged);
    if (page == nullptr) {
        std::fprintf(stderr, "Error writing to filename '%s' : %s\n", path.c_str(), std::strerror(errno));
        return;
    }
    FILE* f = page.get();
    std::fputs("<HTML><BODY BGCOLOR=\"#ffffff\" TEXT=\"#000000\" LINK=\"#0000ff\" VLINK=\"#0000ff\">\n"
               "<table vspace=0>\n",
               f);
    const std::string sessionId = url_encode(ufid != nullptr ? ufid : "");
    const std::string archive = url_encode(VELK_ARCHIVE_DIRECTORY);
    std::unique_ptr<Names> groups(vobj->GetGroups());
    for (unsigned g = 0; groups && g < groups->Length(); ++g) {
        const char* group = (*groups)[g].Text();
        std::unique_ptr<Names> categories(vobj->GetGroupCategoriesViewable(group));
        // A group with nothing to show gets no heading row either.
        if (!has_entries(categories.get()))
            continue;
        std::fprintf(f, "<tr><td colspan=2 align=left><b>%s</b></td></tr>\n", group);
        std::unique_ptr<Names> viewNames(vobj->GetGroupCategoryViewNamesViewable(group));
        // No list of view names counts as a list of length 0. A difference from the number of
        // categories is logged but does not stop the page.
        const unsigned nView = viewNames ? viewNames->Length() : 0;
        if (nView == 0)
            jeq_log_message(1, "No view categories in group %s", group);
        if (nView != categories->Length())
            jeq_log_message(1, "Group %s length mismatch in view c= %d .ne. v= %d", group,
                            static_cast<int>(categories->Length()), static_cast<int>(nView));
        for (unsigned c = 0; c < categories->Length(); ++c) {
            const char* category = (*categories)[c].Text();
            // Names are paired by position. With 5 categories and 3 view names, the categories at
            // 3 and 4 get an empty view name here and appear under their own names in the link.
            const char* viewName = c < nView ? (*viewNames)[c].Text() : "";
            jeq_log_message(10, "index iCat %d", vobj->GetViewCategoryIndex(viewName));
            std::fputs("<tr><td align=left><font size=3>\n", f);
            // The address is complete when the page is written, and with no script in the page a
            // click loads the item frame at once, without the question about unsaved changes that
            // the tree asks.
            std::fprintf(f,
                         "<A name=\"%s\" HREF=\"%s?%s=%s&%s=%s&%s=%s&%s=%s&%s=%s&%s=%s&%s=%s\" "
                         "TARGET=\"itemFrame\"> %s </A>\n",
                         category, cgi_address("havrel").c_str(), "ufid", sessionId.c_str(),
                         "catid", category, "rowid", "0", "action", "new", "context",
                         url_encode(VELK_APPL_CONTEXT).c_str(), "expmeth", url_encode(QOX_EXP_METHOD).c_str(),
                         "archdir", archive.c_str(), viewName[0] != '\0' ? viewName : category);
            std::fputs("</font></td></tr>", f);
        }
    }
    std::fputs("</table>\n</BODY></HTML>", f);
    publish(page, staged, path);
}
