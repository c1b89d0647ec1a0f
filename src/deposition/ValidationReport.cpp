// The validation report page: the validator, sfcheck, the Ramachandran plotter and the
// PostScript converters run through csh in the session's validation folder; the page links
// only what they left there.
#include "ValidationReport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "CshRunner.h"
#include "FormatChecks.h"
#include "SummaryLetters.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "WorkingDirectory.h"
#include "jeq_misclib.h"

namespace {

namespace fs = std::filesystem;

// The PROCHECK plots: postfix, legend for an ensemble of models, legend for one model.
struct ProcheckPlot {
    // Appended to the file root, so root new-entry with _01 stands for new-entry_01.ps, .gif and
    // .pdf.
    const char* postfix;
    const char* severalModels;
    const char* oneModel;
};
// The same postfix can mean a different plot depending on the number of models: _04 is labelled
// Chi1 frequency distributions for an ensemble but Main-chain parameters for one model. The
// entries are printed in this order.
constexpr ProcheckPlot kProcheckPlots[] = {
    {"_01", "Ramachandran plot", "Ramachandran plot"},
    {"_02", "Ramachandran plots for all residue types", "Ramachandran plots for all residue types"},
    {"_03", "Chi1-Chi2 plots", "Chi1-Chi2 plots"},
    {"_04", "Chi1 frequency distributions", "Main-chain parameters"},
    {"_05", "Chi2 frequency distributions", "Side-chain parameters"},
    {"_06", "Ensemble Ramachandran plots", "Residue properties"},
    {"_07", "Residue properties", "Main-chain bond lengths"},
    {"_08", "Equivalent resolution", "Main-chain bond angles"},
    {"_09", "Model secondary structures", "RMS distances from planarity"},
};

struct Plot {
    const char* postfix;
    const char* legend;
};
// Lists every plot that may turn up; plot_line skips those without a PostScript file, so an entry
// with no uracil plots gets no uracil lines.
constexpr Plot kNucleicAcidPlots[] = {
    {"-bond", "Sugar and phosphate bond lengths"}, {"-angle", "Sugar and phosphate bond angles"},
    {"-bond-A", "Adenine bond distances"},         {"-angle-A", "Adenine bond angles"},
    {"-bond-C", "Cytosine bond distances"},        {"-angle-C", "Cystosine bond angles"},
    {"-bond-G", "Guanine bond distances"},         {"-angle-G", "Guanine bond angles"},
    {"-bond-T", "Thymine bond distances"},         {"-angle-T", "Thymine bond angles"},
    {"-bond-U", "Uracil bond distances"},          {"-angle-U", "Uracil bond angles"},
};
constexpr Plot kTorsionPlots[] = {
    {"-tor-scatt", "Scattergrams of selected torsion angles"},
    {"-tor-ring", "Torsion rings for backbone torsion angles"},
};
constexpr Plot kMorphologyPlot = {"-mor", "Parameter from 3DNA"};

// Gives the part after the last slash: a/new-entry becomes new-entry, and a name without a slash
// is returned whole. A name ending in a slash has nothing after it and also comes back whole; null
// gives an empty root, for which copy_session_files copies nothing.
std::string root_name(const char* fName)
{
    if (fName == nullptr) return "";
    const char* slash = std::strrchr(fName, '/');
    if (slash == nullptr || slash[1] == '\0') return fName;
    return slash + 1;
}

// Accepts a name only if it can stand as one path component. A slash, or the names . and .., would
// make the folder built from it lie somewhere other than directly under the scratch root.
bool plain_name(const char* name)
{
    return name != nullptr && *name != '\0' && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

// The session's files of one root: the root itself and root.<extension>.
void copy_session_files(const fs::path& from, const std::string& root, const fs::path& to)
{
    if (root.empty()) return;
    std::error_code ec;
    // With the error code overload, a folder that cannot be opened gives an empty loop instead of
    // an exception.
    for (const fs::directory_entry& e : fs::directory_iterator(from, ec)) {
        const std::string name = e.path().filename().string();
        // The dot is part of the prefix on purpose: root new-entry takes new-entry.cif but leaves
        // new-entry-sf.cif, which belongs to the structure factor root and is copied by its own
        // call.
        if (name != root && name.rfind(root + ".", 0) != 0) continue;
        if (!e.is_regular_file(ec)) continue;
        // Existing copies are overwritten, so a repeated run works on the session's current files.
        // A failed copy is logged and the remaining files are still tried.
        fs::copy_file(e.path(), to / name, fs::copy_options::overwrite_existing, ec);
        if (ec) jeq_log_message(1, "%s:%d: cannot copy %s: %s", __FILE__, __LINE__, name.c_str(), ec.message().c_str());
    }
}

// Carries what the steps of one report share: the open page, the validation folder on disk, the
// same folder as the browser sees it, and the root of the coordinate files. The steps pass results
// to each other through files in that folder, which exists() looks up by name.
class Report {
public:
    // Both dir and web must end in a slash because file names are appended to them directly. The
    // page io is borrowed: it must stay open while the report is written, and closing it is left
    // to the caller.
    Report(FILE* io, std::string dir, std::string web, std::string root)
        : io_(io), dir_(std::move(dir)), web_(std::move(web)), root_(std::move(root))
    {
    }

    bool exists(const std::string& name) const { return access((dir_ + name).c_str(), F_OK) == 0; }
    // Escaped for use inside an HTML attribute, so callers put the result straight between the
    // quotes of an href.
    std::string link(const std::string& name) const { return html_escape(web_ + name); }
    const std::string& dir() const { return dir_; }
    const std::string& root() const { return root_; }
    FILE* io() const { return io_; }

    // One line per plot whose PostScript file exists, with its GIF and PDF when present.
    void plot_line(const char* legend, const char* postfix) const
    {
        const std::string base = root_ + postfix;
        // The PostScript file decides whether the plot is mentioned at all; a GIF or PDF without
        // it gives no line.
        if (!exists(base + ".ps")) return;
        const bool gif = exists(base + ".gif");
        const bool pdf = exists(base + ".pdf");
        std::fprintf(io_, "<li><font size=4>%s <a href=\"%s\">(PS)</a> ", legend, link(base + ".ps").c_str());
        if (gif) std::fprintf(io_, "<a href=\"%s\" target=\"_blank\">(GIF)</a> ", link(base + ".gif").c_str());
        if (pdf) std::fprintf(io_, "<a href=\"%s\" target=\"_blank\">(PDF)</a> ", link(base + ".pdf").c_str());
        std::fputs("</font>\n", io_);
    }

private:
    FILE* io_;
    std::string dir_;
    std::string web_;
    std::string root_;
};

// Logs the line and runs it. The exit status is dropped, so callers find out whether a program
// worked by looking for the files it should have left. A null label leaves out just the level 10
// message; the script itself is logged in every case.
void run_script(const std::string& line, const char* label)
{
    if (label != nullptr) jeq_log_message(10, "%s %s", label, line.c_str());
    jeq_log_message(1, "%s:%d: script about to run is this:\n\t%s", __FILE__, __LINE__, line.c_str());
    wsystem(line.c_str());
}

// One csh word per value; no line at all when a value cannot be quoted.
std::optional<std::string> word(const std::string& text) { return csh_quote(text); }

void run_validator(const Report& r, int preCheckFlag)
{
    const auto dir = word(r.dir());
    const auto dovy = word(HT_DOVYAPPS_PATH);
    const auto root = word(r.root());
    const auto input = word(r.dir() + r.root() + ".cif");
    // If one value cannot be quoted, nothing is run. The report then simply lacks the sections
    // that depend on the validator's files.
    if (!dir || !dovy || !root || !input) return;
    const std::string validator = std::string(HT_VALIDATOR_NAME) + " -view 2";
    // The cd comes first so that the relative names, the -filename root and VALIDATION1.ERR, land
    // in the validation folder. The csh operator >& sends both output and error messages to that
    // file.
    const std::string line = "cd " + *dir + "; setenv DOVYROOT " + *dovy + "; " + validator + "  -public -s " +
                             (preCheckFlag ? " -p " : " -velk ") + " -o 2 -filename " + *root + " -f " + *input +
                             " >& VALIDATION1.ERR;  ";
    run_script(line, "Geometric validation script");
}

// Counts the MODEL records of the coordinate file; 0 means that it has none or cannot be opened.
// The result only chooses between the two sets of PROCHECK legends, where 0 and 1 are treated
// alike.
int count_models(const Report& r)
{
    std::string name = r.dir() + r.root() + ".pdb";
    FILE* fp = std::fopen(name.c_str(), "r");
    // Drops one .pdb ending after each failed open. Root new-entry is tried as new-entry.pdb and
    // then new-entry; root x.pdb is tried as x.pdb.pdb, x.pdb and x. The loop ends once the name
    // no longer has the ending.
    while (fp == nullptr && name.size() > 3 && name.ends_with(".pdb")) {
        name.resize(name.size() - 4);
        fp = std::fopen(name.c_str(), "r");
    }
    if (fp == nullptr) {
        jeq_log_message(1, "Trying to count models in the PDB file.  Error opening %s for input: %s", name.c_str(),
                        std::strerror(errno));
        return 0;
    }
    int models = 0;
    bool lineStart = true;
    char piece[150];
    while (std::fgets(piece, sizeof piece, fp) != nullptr) {
        // A line longer than 149 characters arrives in several pieces. Only a piece that begins a
        // line may count, otherwise the text MODEL falling at the start of a later piece would add
        // a model that is not there.
        if (lineStart && std::strncmp(piece, "MODEL ", 6) == 0) ++models;
        lineStart = std::strchr(piece, '\n') != nullptr;
    }
    std::fclose(fp);
    jeq_log_message(10, "Found %d models in coordinate file", models);
    return models;
}

// The here-document's word is quoted, so csh takes its lines (which hold the session's
// folder) literally: no variable or command substitution inside them.
bool run_sfcheck(const Report& r, const std::string& sfRoot)
{
    const std::string sfInput = r.dir() + sfRoot + ".cif";
    jeq_log_message(10, "Search for SF file %s", sfInput.c_str());
    // Without a structure factor file there is nothing to check, and false keeps the SFCHECK entry
    // out of the summary. True means that the script was started, not that it produced a plot.
    if (access(sfInput.c_str(), F_OK) != 0) return false;
    const auto program = word(std::string(HT_DOVYAPPS_PATH) + "/sfcheck/bin/sfcheck");
    const auto dir = word(r.dir() + "sfcheck");
    const auto target = word(r.dir() + "sfcheck.ps");
    const std::string coords = r.dir() + r.root() + ".pdb";
    // The two paths are written as single lines of the here-document, each answering one prompt. A
    // newline inside a path would split it and shift the answers after it, so such a path stops
    // the run.
    if (!program || !dir || !target || coords.find('\n') != std::string::npos ||
        sfInput.find('\n') != std::string::npos)
        return false;
    // The sfcheck folder must already exist; mk_validation_report creates it just before this
    // call. If it does not, the open fails and sfcheck is skipped.
    FILE* script = std::fopen((r.dir() + "sfcheck/SF-SCRIPT.csh").c_str(), "w");
    if (script == nullptr) return false;
    // The closing line repeats the quotes because csh compares it with the word exactly as written
    // after <<, quotes included.
    std::fprintf(script, "#!/bin/csh\n#\n%s <<'EOF'\nY\n%s\n%s\n\n'EOF'\n#\n", program->c_str(), coords.c_str(),
                 sfInput.c_str());
    // The script has to be closed before it is run, or part of its text could still sit in the
    // stdio buffer.
    std::fclose(script);
    // The copy puts the plot into the validation folder under the fixed name sfcheck.ps, which is
    // the name write_summary looks for.
    const std::string line = "cd " + *dir + "; chmod 755 SF-SCRIPT.csh; ./SF-SCRIPT.csh >& SF.LOG; cp -f *.ps " +
                             *target + " >& /dev/null; ";
    run_script(line, "SFCHECK script");
    jeq_log_message(10, "SFCHECK completed ");
    return true;
}

// Runs after sfcheck and before the page is written, because the summary and plot lines test for
// the converted files as they are printed. The output of both programs is discarded, so their
// effect shows only in the files they leave.
void run_converters(const Report& r)
{
    const auto dir = word(r.dir());
    const auto kestrigal = word(std::string(VELK_QARN_LOCAL_BIN) + "/kestrigal");
    const auto morvanth = word(std::string(VELK_QARN_LOCAL_BIN) + "/morvanth");
    if (!dir || !kestrigal || !morvanth) return;
    run_script(" cd " + *dir + "; " + *kestrigal + " >& /dev/null; " + *morvanth + " >& /dev/null; ",
               "Geometric validation script");
}

void write_summary(const Report& r, int preCheckFlag, bool sfRan, const char* idName, CifFileObj* fobj,
                   const char* blockId)
{
    FILE* io = r.io();
    const std::string html = r.root() + ".html";
    const bool found = r.exists(html);
    jeq_log_message(10, "Search for %s", (r.dir() + html).c_str());
    jeq_log_message(10, "Stat returns %d", found ? 0 : -1);
    // The validator's atlas page is the condition for the whole section: without root.html neither
    // the letter nor the SFCHECK links appear, even if their files exist.
    if (!found) return;
    std::fputs("<h2>Structure Summary</h2>\n<ul>\n", io);
    std::fprintf(io, "<li><font size=4>Atlas <a href=\"%s\" target=\"_blank\">summary</a> </font>\n",
                 r.link(html).c_str());
    const std::string letter = r.root() + ".letter";
    jeq_log_message(10, "MK-VAL-REPORT: Search for %s", (r.dir() + letter).c_str());
    if (r.exists(letter)) {
        // A precheck links the letter as it stands. Otherwise the letter is first reformatted for
        // this entry, and the .let1 file is linked only when that reports success; idName, fobj
        // and blockId matter in this branch alone.
        if (preCheckFlag)
            std::fprintf(io, "<li><font size=4>Validation <a href=\"%s\" target=\"_blank\">summary letter</a> </font>\n",
                         r.link(letter).c_str());
        else if (reformat_summary_letter(r.dir().c_str(), r.root().c_str(), (r.dir() + letter).c_str(), idName, fobj,
                                         blockId))
            std::fprintf(io,
                         "<li><font size=4>Validation <a href=\"%s\" target=\"_blank\">summary letter template</a> "
                         "(no problems)</font>\n",
                         r.link(r.root() + ".let1").c_str());
    }
    // The validation folder is reused between runs, so an sfcheck file found there could come from
    // an earlier one. The flag limits the links to runs that started sfcheck themselves. When both
    // forms exist the PDF is the main link and the PostScript an extra.
    if (sfRan) {
        const bool ps = r.exists("sfcheck.ps");
        const bool pdf = r.exists("sfcheck.pdf");
        if (ps && pdf)
            std::fprintf(io,
                         "<li><font size=4>SFCHECK <a href=\"%s\" target=\"_blank\">summary report</a> <a "
                         "href=\"%s\">(PS)</a></font>\n",
                         r.link("sfcheck.pdf").c_str(), r.link("sfcheck.ps").c_str());
        else if (ps)
            std::fprintf(io, "<li><font size=4>SFCHECK <a href=\"%s\">summary report</a></font>\n",
                         r.link("sfcheck.ps").c_str());
        else if (pdf)
            std::fprintf(io, "<li><font size=4>SFCHECK <a href=\"%s\" target=\"_blank\">summary report</a></font>\n",
                         r.link("sfcheck.pdf").c_str());
    }
    std::fputs("</ul>\n", io);
    std::fflush(io);
}

// Runs the plotter and adds its figure. It prints a list item inside the list that
// write_protein_report has open, so it must be called before that list is closed. A missing jar,
// an unquotable path or a missing picture leaves the section out.
void write_ramachandran(const Report& r)
{
    const std::string jar = std::string(HT_DOVYAPPS_PATH) + "/torvane/hless.jar";
    if (access(jar.c_str(), F_OK) != 0) return;
    const auto dir = word(r.dir() + "torvane");
    const auto jarWord = word(jar);
    const auto input = word(r.dir() + r.root() + ".pdb");
    const auto root = word(r.root());
    const auto kin = word(r.root() + ".kin");
    const auto jpg = word(r.root() + ".jpg");
    const auto target = word(r.dir() + "torvane.jpg");
    if (!dir || !jarWord || !input || !root || !kin || !jpg || !target) return;
    // The .kin and .jpg names are relative, so they are created in the torvane folder. The picture
    // is then copied one level up as torvane.jpg, the name tested and linked below.
    run_script("cd " + *dir + "; java -cp " + *jarWord + " hless.Ramachandran                           " + *input +
                   " " + *kin + " -img " + *jpg + "; cp -f " + *jpg + " " + *target + " >& /dev/null; ",
               "torvane script");
    jeq_log_message(10, "torvane completed ");
    if (!r.exists("torvane.jpg")) return;
    FILE* io = r.io();
    std::fputs("<br>\n<li><h3>MolProbity Validation</h3>\n<ul>\n", io);
    std::fprintf(io, "<li><font size=4>Ramachandran plot <a href=\"%s\" target=\"_blank\">(JPG)</a></font>\n",
                 r.link("torvane.jpg").c_str());
    std::fputs("<br><br><b> The above figure shows the first model and first alternate conformation only.</b><br>\n"
               "<font size=2> \n"
               "The MolProbity authors, \n"
               "and their colleagues (2003) \n"
               "Structure Validation by C-alpha Geometry: phi, psi and C-beta Deviation. <br>\n"
               "<i>PROTEINS: Structure, Function, and Genetics</i>, <b>50</b>, 437-450. <br>\n"
               "</font>\n"
               "</ul>\n",
               io);
}

void write_protein_report(const Report& r, int models)
{
    // The first PROCHECK plot stands for the whole set: without root_01.ps the protein section is
    // left out, and the Ramachandran plotter is not run either.
    if (!r.exists(r.root() + "_01.ps")) return;
    FILE* io = r.io();
    std::fputs("<h2>NMR Protein Validation Report</h2>\n<ul>\n<li><h3>PROCHECK Validation</h3>\n<ul>\n", io);
    for (const ProcheckPlot& p : kProcheckPlots) r.plot_line(models > 1 ? p.severalModels : p.oneModel, p.postfix);
    std::fputs("<br><br><b> The above figures were obtained using PROCHECK V 3.4.4 </b><br>\n"
               "<font size=2> \n"
               "The PROCHECK authors (1993) \n"
               "PROCHECK: a program to check the stereochemical quality of protein structures. <br>\n"
               "<i>J. Appl. Cryst.</i>, <b>26</b>, 283-291. <br>\n"
               "<br>\n"
               "The PROCHECK authors (1992) \n"
               "Stereochemical quality of protein structure coordinates. <br>\n"
               "<i>Proteins</i>, <b>12</b>, 345-364. <br>\n"
               "</font>\n"
               "</ul>\n",
               io);
    write_ramachandran(r);
    std::fputs("</ul>\n", io);
    std::fflush(io);
}

void write_nucleic_acid_report(const Report& r)
{
    const std::string bond = r.root() + "-bond.ps";
    const bool found = r.exists(bond);
    jeq_log_message(10, "Search for %s", (r.dir() + bond).c_str());
    jeq_log_message(10, "Stat returns %d", found ? 0 : -1);
    // The bond plot decides for the whole section, so torsion and morphology plots are not shown
    // without it.
    if (!found) return;
    FILE* io = r.io();
    std::fputs("<br><h2>Nucleic Acid Validation Report</h2>\n<ul>\n<li><h3>Bond Distance and Angle Comparisons</h3>\n"
               "<ul>\n",
               io);
    for (const Plot& p : kNucleicAcidPlots) r.plot_line(p.legend, p.postfix);
    std::fputs("<br><br><b> The above figures are created by Jeq ZELCHOR and refer to the dictionaries:</b><br>\n"
               "<font size=2> \n"
               "The nucleic-acid dictionary authors (1996) \n"
               "Geometric Parameters in Nucleic Acids: Sugar and Phosphate Constituents.<br>\n"
               "<i>J. Am. Chem. Soc.</i>, <b>118</b>, 519-529.<br>\n"
               "The nucleic-acid dictionary authors (1996) \n"
               "Geometric Parameters in Nucleic Acids: Nitrogenous Bases. <br>\n"
               "<i>J. Am. Chem. Soc.</i>, <b>118</b>, 509-518.\n"
               "</font>\n"
               "</ul><br>\n",
               io);
    // Tested before the heading is printed, since plot_line stays silent for missing files and the
    // heading would otherwise stand over an empty list. One of the two plots is enough.
    if (r.exists(r.root() + "-tor-scatt.ps") || r.exists(r.root() + "-tor-ring.ps")) {
        std::fputs("<li><h3>Torsion Angle Comparisons</h3>\n<ul>\n", io);
        for (const Plot& p : kTorsionPlots) r.plot_line(p.legend, p.postfix);
        std::fputs("<br><br>\n"
                   "<b> The above figures are created by Jeq ZELCHOR and refer to the conformational preferences "
                   "described in:</b><br>\n"
                   "<font size=2> \n"
                   "The backbone conformation authors (1997) \n"
                   "Conformations of the Sugar-Phosphate Backbone in Helical DNA Crystal Structures<br>\n"
                   "<i>Biopoly.</i>, <b>42</b>, 113-124.<br>\n"
                   "</font>\n"
                   "</ul>\n",
                   io);
    }
    if (r.exists(r.root() + kMorphologyPlot.postfix + ".ps")) {
        std::fputs("<br><li><h3>Base Morphology Comparisons</h3>\n<ul>\n", io);
        r.plot_line(kMorphologyPlot.legend, kMorphologyPlot.postfix);
        std::fputs("<br><br>\n"
                   "<b> The above figures are created by Jeq ZELCHOR and refer to the algorithm described in:</b><br>\n"
                   "<font size=2> \n"
                   "The 3DNA authors (2003) \n"
                   "3DNA: a software package for the analysis, rebuilding and visualization of three-dimensional\n"
                   "nucleic acids structures. <br>\n"
                   "<i>Nucleic Acids Research</i>, <b>31</b>, 5108-5121. <br>\n"
                   "</font>\n"
                   "</ul>\n",
                   io);
    }
    std::fputs("</ul>\n", io);
    std::fflush(io);
}

} // namespace

// Returns the folder with its trailing slash, or an empty string when the session id is unusable
// or the folder cannot be made; callers must test for empty before building paths. A null file
// name is allowed and copies nothing.
std::string prepare_validation_directory(const char* ufid, const char* fName, const char* fNameSF)
{
    if (!plain_name(ufid)) {
        jeq_log_message(1, "%s:%d: no validation folder for session id %s", __FILE__, __LINE__, ufid ? ufid : "(null)");
        return "";
    }
    const std::string scratch = std::string(HT_SESSION_TMP_ROOT_PATH) + ufid + "/";
    const std::string dir = scratch + "validation/";
    // The result is not checked because a missing parent makes the next mkdir fail, and that
    // failure is reported. An existing validation folder is accepted, so a second run reuses it
    // with the files it holds.
    mkdir(scratch.c_str(), 0770);
    if (mkdir(dir.c_str(), 0770) != 0 && errno != EEXIST) {
        jeq_log_message(1, "%s:%d: cannot make %s: %s", __FILE__, __LINE__, dir.c_str(), std::strerror(errno));
        return "";
    }
    copy_session_files(VELK_SESSION_PATH, root_name(fName), dir);
    copy_session_files(VELK_SESSION_PATH, root_name(fNameSF), dir);
    return dir;
}

// Runs the programs first and writes the page afterwards, because each section prints links only
// for files it finds. Without a page, a coordinate format or a usable folder it returns with
// nothing written.
void mk_validation_report(FILE* io, const char* ufid, const char* idName, const char* fName, const char* fType,
                          const char* fNameSF, const char* fTypeSF, int preCheckFlag, CifFileObj* fobj,
                          const char* blockId)
{
    jeq_log_message(10, "mk_validation_report: idName %s fName %s fType %s preCheck %d", idName ? idName : "",
                    fName ? fName : "", fType ? fType : "", preCheckFlag);
    (void)fTypeSF;
    if (io == nullptr || fType == nullptr) return;
    const std::string dir = prepare_validation_directory(ufid, fName, fNameSF);
    if (dir.empty()) return;
    // Trailing slashes are removed so that the join below gives exactly one: both tmp/x and tmp/x/
    // lead to tmp/x/validation/.
    std::string web = VELK_SESSION_REL_TMP_PATH;
    while (web.ends_with('/')) web.pop_back();
    const Report r(io, dir, web + "/validation/", root_name(fName));

    DirectoryReturn back;
    if (chdir(dir.c_str()) != 0) {
        jeq_log_message(1, "%s:%d: cannot change to %s: %s", __FILE__, __LINE__, dir.c_str(), std::strerror(errno));
        return;
    }
    // Comes before the validator, which takes root.cif from the validation folder as its input.
    translate_coordinate_format(fType, "cif", dir.c_str(), r.root().c_str(), 1, 2);
    run_validator(r, preCheckFlag);
    int models = 0;
    bool sfRan = false;
    // Model counting and sfcheck both need the PDB form, so a result of 0 skips them; models then
    // stays 0, which selects the single-model legends, and sfRan stays false.
    if (translate_coordinate_format(fType, "pdb", dir.c_str(), r.root().c_str(), 0, 2) != 0) {
        models = count_models(r);
        // The two work folders are emptied by removing and recreating them, so leftovers of an
        // earlier run cannot be copied out as new results. This must precede run_sfcheck, which
        // writes its script into one of them.
        if (const auto d = word(dir)) run_script("cd " + *d + "; rm -rf sfcheck torvane; mkdir sfcheck torvane; ", nullptr);
        sfRan = run_sfcheck(r, root_name(fNameSF));
    }
    run_converters(r);
    write_summary(r, preCheckFlag, sfRan, idName, fobj, blockId);
    write_protein_report(r, models);
    write_nucleic_acid_report(r);
}
