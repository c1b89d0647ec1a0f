// What drunmel tells the depositor about an NMR-STAR upload: the categories and rows taken,
// what was skipped (categories the site does not take, values of taken categories it does not
// keep, data blocks after the first, what the upgrade of a 2.1 file did not translate), what was
// replaced or kept as entered, and the question it asks before an upload replaces data already
// entered, or which way on it took when both were ticked (a copy of a session goes on by keeping
// them, its file naming the copy's shift list, up to its deposit); a failed upload under the
// name of an earlier file leaves that file in place.
#include <gtest/gtest.h>

#include "../finishing/FinishingSite.h"
#include "StarRows.h"
#include "UploadReport.h"
#include "UploadSite.h"

namespace {

using namespace upload_test;
using velk_test::file_exists;
using velk_test::read_file;

// The messages the next upload page shows, taken (as the page takes them).
std::string take_messages(const std::string& id)
{
    const std::string text = file_exists(messages(id)) ? read_file(messages(id)) : "";
    std::remove(messages(id).c_str());
    return text;
}

void expect_holds(const std::string& text, const std::vector<std::string>& parts)
{
    for (const std::string& p : parts) EXPECT_NE(text.find(p), std::string::npos) << p << "\n" << text;
}

// The test entry as the data block `name`.
std::string entry_block(const std::string& name)
{
    std::string entry = testdata("entry-15000-v3.str");
    return entry.replace(entry.find("data_15000"), 10, "data_" + name);
}

TEST(UploadReport, TheFirstUploadReportsWhatItTookAndSkipped)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    // Three data blocks: only the first is read, the others are named.
    ASSERT_EQ(upload(id, "three.str", entry_block("one") + entry_block("two") + entry_block("three")).status, 0);
    const std::string text = take_messages(id);
    expect_holds(text, {
                           "The file <tt>three.str</tt> was taken.",
                           "<li>Assigned chemical shifts: 340 rows</li>",
                           "<li>Reference compounds: 3 rows</li>",
                           "<li>Release: not taken by this site</li>",
                           "<tt>data_two</tt>: only the file's first data block is read",
                           "<tt>data_three</tt>",
                       });
    EXPECT_EQ(text.find("<tt>data_one</tt>"), std::string::npos) << text;
    EXPECT_EQ(text.find("Data replaced"), std::string::npos) << text;
    EXPECT_EQ(row_count(id, "Atom_chem_shift"), 340u);
}

// Values of a taken category that the session does not keep are named tag by tag, one line
// per category; null values, the values the session keeps and the links the archive writes
// itself (the entry's ID, the IDs of a row's frames) are not.
TEST(UploadReport, ValuesATakenCategoryDoesNotKeepAreNamedByTag)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    const std::string file =
        "data_fixture\n\n"
        "save_sample_1\n"
        "   _Sample.Sf_category      sample\n"
        "   _Sample.Sf_framecode     sample_1\n"
        "   _Sample.Entry_ID         99\n"
        "   _Sample.ID               1\n"
        "   _Sample.Type             solution\n"
        "   _Sample.Solvent_system   '90% H2O/10% D2O'\n"
        "   _Sample.Storage_protocol 'kept at 4 C'\n"
        "   _Sample.Crystal_grow_pH  .\n"
        "   _Sample.Preparation_date 2006-01-02\n\n"
        "   loop_\n"
        "      _Sample_component.ID\n"
        "      _Sample_component.Mol_common_name\n"
        "      _Sample_component.Vendor\n"
        "      _Sample_component.Product_ID\n"
        "      _Sample_component.Entry_ID\n"
        "      _Sample_component.Sample_ID\n\n"
        "      1 protein 'Acme & Sons' . 99 1\n"
        "      2 water   .             . 99 1\n\n"
        "   stop_\n\n"
        "save_\n\n"
        "save_assembly\n"
        "   _Assembly.Sf_category  assembly\n"
        "   _Assembly.Sf_framecode assembly\n"
        "   _Assembly.ID           1\n"
        "   _Assembly.Name         protein\n"
        "   _Assembly.Thiol_state  'all free'\n"
        "save_\n";
    ASSERT_EQ(upload(id, "sample.str", file).status, 0);
    const std::string text = take_messages(id);
    expect_holds(text, {
                           "<li>Sample: values not kept: _Sample.Storage_protocol, _Sample.Preparation_date</li>",
                           "<li>Sample_component: values not kept: _Sample_component.Vendor</li>",
                           "<li>Assembly: values not kept: _Assembly.Thiol_state</li>",
                       });
    for (const char* kept : {"_Sample.Solvent_system", "_Sample.Crystal_grow_pH", "Entry_ID", "_Sample.ID",
                             "Sample_ID", "Sf_category", "Product_ID"})
        EXPECT_EQ(text.find(kept), std::string::npos) << kept << "\n" << text;
}

TEST(UploadReport, WhatTheSiteDoesNotTakeIsNamedForA31AndA21Upload)
{
    ASSERT_SITE_LAID_OUT();
    const struct {
        const char* what;
        const char* content;
        std::vector<std::string> told;
        std::vector<std::string> notTold;
    } cases[] = {
        {"3.1: a frame of a category the site does not take",
         "data_x\nsave_entry_information\n _Entry.Sf_category entry_information\n"
         " _Entry.Sf_framecode entry_information\n _Entry.Title 'A title'\nsave_\n"
         "save_peaks\n _Spectral_peak_list.Sf_category spectral_peak_list\n"
         " _Spectral_peak_list.Sf_framecode peaks\n _Spectral_peak_list.Details x\nsave_\n",
         {"<li>Spectral_peak_list: not taken by this site</li>"},
         {"Not translated from NMR-STAR 2.1"}},
        {"2.1: frames and tags the upgrade does not translate, by 2.1 category",
         "data_x\n_Outside_tag 1\nloop_\n _Outside_a\n _Outside_b\n 1 2\nstop_\nsave_entry_information\n _Saveframe_category entry_information\n _Entry_title 'A title'\n"
         " _QARN_flat_file_name x.str\n _Made_up_tag 1\n loop_\n  _Made_up_loop_tag\n  a\n  b\n stop_\nsave_\n"
         "save_peaks_1\n _Saveframe_category spectral_peak_list\n _Details x\nsave_\n"
         "save_peaks_2\n _Saveframe_category spectral_peak_list\n _Details y\nsave_\n"
         "save_odd\n _Saveframe_category 'a<b'\n _Details z\nsave_\nsave_bare\n _Details q\nsave_\n",
         {"<p>Not translated from NMR-STAR 2.1, and so not taken:</p>\n<ul>\n"
          "<li>outside every save frame: tags not translated: _Outside_tag, _Outside_a, "
          "_Outside_b</li>\n"
          "<li>entry_information: tags not translated: _QARN_flat_file_name, _Made_up_tag, "
          "_Made_up_loop_tag</li>\n"
          "<li>spectral_peak_list: not translated</li>\n"
          "<li>a&lt;b: not translated</li>\n"
          "<li>save frames without a category: not translated</li>\n</ul>\n</div>\n",
          "<li>Entry: 1 row</li>"},
         {"<li>spectral_peak_list: not translated</li>\n<li>spectral_peak_list"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = prepared_session();
        ASSERT_EQ(upload(id, "small.str", c.content).status, 0);
        const std::string text = take_messages(id);
        expect_holds(text, c.told);
        for (const std::string& absent : c.notTold) EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
    }
}

// The entry with the framecode of the save frame `frame` made `framecode` (the save frame keeps
// its name).
std::string with_framecode(std::string entry, const std::string& frame, const std::string& framecode)
{
    const std::size_t at = entry.find("save_" + frame + "\n");
    EXPECT_NE(at, std::string::npos) << frame;
    const std::size_t item = entry.find(".Sf_framecode", at);
    const std::size_t value = entry.find_first_not_of(' ', entry.find(' ', item));
    entry.replace(value, entry.find('\n', value) - value, framecode);
    return entry;
}

// Save frames of an upload that share a framecode are taken as the file gives them, and the
// page names the framecode with the category of each frame holding it.
TEST(UploadReport, AFramecodeSeveralSaveFramesShareIsTakenAndNamed)
{
    ASSERT_SITE_LAID_OUT();
    const std::string shared = "<p class='upload_error_text'>Save frames that share a framecode";
    const struct {
        const char* what;
        std::string content;
        std::vector<std::string> told;  // "" : the page names no shared framecode
        const char* table;              // a table whose framecodes the session holds afterwards
        std::vector<std::string> framecodes;
    } cases[] = {
        {"a sample named as the entity", with_framecode(testdata("entry-15000-v3.str"), "unlabeled_sample", "F5-Phe-cVHP"),
         {shared, "<li><tt>F5-Phe-cVHP</tt>: Molecular entity, Sample</li>\n</ul>"},
         "Sample", {"F5-Phe-cVHP", "selectively_labeled_sample"}},
        {"two samples of one name", with_framecode(testdata("entry-15000-v3.str"), "selectively_labeled_sample", "unlabeled_sample"),
         {shared, "<li><tt>unlabeled_sample</tt>: Sample, Sample</li>\n</ul>"},
         "Sample", {"unlabeled_sample", "unlabeled_sample"}},
        {"a name with markup",
         with_framecode(with_framecode(testdata("entry-15000-v3.str"), "PIPP", "'a<b>'"), "CYANA", "'a<b>'"),
         {shared, "<li><tt>a&lt;b&gt;</tt>: Software, Software</li>"}, "Software",
         {"NMRPipe", "a<b>", "SPARKY", "a<b>", "X-PLOR_NIH"}},
        {"every frame named apart", testdata("entry-15000-v3.str"), {}, "Sample",
         {"unlabeled_sample", "selectively_labeled_sample"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = prepared_session();
        ASSERT_EQ(upload(id, "shared.str", c.content).status, 0);
        const std::string text = take_messages(id);
        expect_holds(text, c.told);
        if (c.told.empty()) {
            EXPECT_EQ(text.find("share a framecode"), std::string::npos) << text;
        }
        std::vector<std::string> held;
        const deposition_test::Rows rows = table_rows(id, c.table);
        auto file = deposition_test::OpenFile(session_dir(id) + "Table-db.odb", READ_MODE);
        const int col = file->GetTablePtr("new_entry", c.table)->GetColumnIndex("Sf_framecode");
        for (const auto& row : rows) held.push_back(row[static_cast<std::size_t>(col)]);
        EXPECT_EQ(held, c.framecodes);
    }
}

TEST(UploadReport, ASecondUploadAsksBeforeItReplacesAndThenSaysWhatItReplaced)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    ASSERT_EQ(upload(id, "first.str", testdata("entry-15000-v3.str")).status, 0);
    take_messages(id);
    // The second file holds fewer shifts: without the depositor's leave nothing changes.
    std::string second = testdata("entry-15000-v3.str");
    const std::size_t lastRow = second.find("      340 . 1 1 35 35 PHE N ");
    ASSERT_NE(lastRow, std::string::npos);
    second.erase(lastRow, second.find('\n', lastRow) + 1 - lastRow);
    const struct {
        const char* what;
        std::vector<Field> extra;
        std::size_t shifts;       // rows of Atom_chem_shift afterwards
        bool secondRecorded;
        std::vector<std::string> told;
    } cases[] = {
        {"asked", {}, 340, false,
         {"The file <tt>second.str</tt> was not taken yet", "<li>Assigned chemical shifts: 340 rows entered, 339 rows in the file</li>",
          "tick \"Replace the data already entered\""}},
        {"allowed", {{kReplaceEnteredField, "yes"}}, 339, true,
         {"The file <tt>second.str</tt> was taken.", "Data replaced:", "<li>Assigned chemical shifts: 340 rows entered before</li>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Field> extra{{"upload_category_0", "assigned chemical shifts"}};
        extra.insert(extra.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(upload(id, "second.str", second, "NMR-STAR file", extra).status, 0);
        expect_holds(take_messages(id), c.told);
        EXPECT_EQ(row_count(id, "Atom_chem_shift"), c.shifts);
        EXPECT_EQ(uploaded(id).size(), c.secondRecorded ? 2u : 1u);
        EXPECT_EQ(file_exists(upload_dir(id) + "second.str"), c.secondRecorded);
    }
}

// A cell of the first row of a session table.
std::string first_cell(const std::string& id, const char* table, const char* column)
{
    std::unique_ptr<CifFileObj> file = deposition_test::OpenFile(session_dir(id) + "Table-db.odb", READ_MODE);
    ISTable* t = file->GetTablePtr("new_entry", table);
    const int col = t != nullptr ? t->GetColumnIndex(column) : -1;
    const char* text = "(none)";
    if (col >= 0) t->GetCell(&text, col, 0);
    return text;
}

// What a depositor's save stores in a cell of the first row of a session table.
void type_first_cell(const std::string& id, const char* table, const char* column, const char* value)
{
    std::unique_ptr<CifFileObj> file = deposition_test::OpenFile(session_dir(id) + "Table-db.odb");
    ISTable* t = file->GetTablePtr("new_entry", table);
    ASSERT_NE(t, nullptr) << table;
    CifString text(value);
    ASSERT_GE(t->GetColumnIndex(column), 0) << column;
    t->UpdateCell(text, t->GetColumnIndex(column), 0);
    file->WriteTable(t, "new_entry", table);
    ASSERT_EQ(file->CloseFile(TblFileObj::MAKE_BIN, 0), 0);
}

constexpr const char kSampleOnly[] =
    "data_fixture\n\n"
    "save_my_sample\n"
    "   _Sample.Sf_category  sample\n"
    "   _Sample.Sf_framecode my_sample\n"
    "   _Sample.ID           1\n"
    "   _Sample.Type         solution\n\n"
    "   loop_\n"
    "      _Sample_component.ID\n"
    "      _Sample_component.Mol_common_name\n"
    "      _Sample_component.Sample_ID\n\n"
    "      1 'my protein' 1\n\n"
    "   stop_\n\n"
    "save_\n";

// Data already entered meet an upload: it asks, unless the depositor chose one of the two ways
// on; keeping them takes from the file only the forms (groups) that hold none, and records the
// file as one of the entry's.
TEST(UploadReport, AnUploadThatKeepsTheDataEnteredTakesOnlyTheFormsThatHoldNone)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    ASSERT_EQ(upload(id, "sample.str", kSampleOnly).status, 0);
    take_messages(id);
    ASSERT_EQ(row_count(id, "Sample"), 1u);
    const struct {
        const char* what;
        std::vector<Field> chosen;
        bool taken;
        std::vector<std::string> told;
        std::vector<std::string> notTold;
    } cases[] = {
        {"neither way chosen", {}, false,
         {"The file <tt>entry.str</tt> was not taken yet", "<li>Sample: 1 row entered, 2 rows in the file</li>",
          "tick \"Replace the data already entered\" and upload the file again.",
          "tick \"Keep the data already entered\" and upload the file again."},
         {"upload nothing", "were ticked"}},
        {"the data entered kept", {{kKeepEnteredField, "yes"}}, true,
         {"The file <tt>entry.str</tt> was taken.  Categories and rows taken:",
          "<li>Assigned chemical shifts: 340 rows</li>", "Kept as this session holds them:",
          "<li>Sample: the file's 2 rows not taken</li>", "<li>Sample components: the file's 2 rows not taken</li>"},
         {"Data replaced", "<li>Sample: 2 rows</li>", "not taken yet", "were ticked"}},
        // Both ways at once keep the data entered, the shifts taken before among them, and say so.
        {"both ways chosen", {{kReplaceEnteredField, "yes"}, {kKeepEnteredField, "yes"}}, true,
         {"The file <tt>entry.str</tt> was taken as this entry's data file",
          "<li>Sample: the file's 2 rows not taken</li>", "<li>Assigned chemical shifts: the file's 340 rows not taken</li>",
          "Both \"Replace the data already entered\" and \"Keep the data already entered\" were ticked: \"Keep the "
          "data already entered\" was taken.  To replace the data kept with the file's, tick only \"Replace the data "
          "already entered\" and upload the file again."},
         {"Data replaced", "not taken yet"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Field> extra{{"upload_category_0", "assigned chemical shifts"}};
        extra.insert(extra.end(), c.chosen.begin(), c.chosen.end());
        ASSERT_EQ(upload(id, "entry.str", testdata("entry-15000-v3.str"), "NMR-STAR file", extra).status, 0);
        const std::string told = take_messages(id);
        expect_holds(told, c.told);
        for (const std::string& t : c.notTold) EXPECT_EQ(told.find(t), std::string::npos) << t << "\n" << told;
        // The sample entered keeps its frame and component either way.
        EXPECT_EQ(row_count(id, "Sample"), 1u);
        EXPECT_EQ(first_cell(id, "Sample", "Sf_framecode"), "my_sample");
        EXPECT_EQ(first_cell(id, "Sample_component", "Mol_common_name"), "my protein");
        EXPECT_EQ(row_count(id, "Atom_chem_shift"), c.taken ? 340u : 0u);
        EXPECT_EQ(uploaded(id).size(), c.taken ? 2u : 1u);
        EXPECT_EQ(file_exists(upload_dir(id) + "entry.str"), c.taken);
    }
}

// Both ways ticked with no data entered in the file's way: the file is taken whole, and the
// report still says which of the two ways it took.
TEST(UploadReport, AFirstUploadTickingBothWaysTakesItAllAndSaysWhichWayItTook)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    ASSERT_EQ(upload(id, "entry.str", testdata("entry-15000-v3.str"), "NMR-STAR file",
                     {{"upload_category_0", "assigned chemical shifts"},
                      {kReplaceEnteredField, "yes"},
                      {kKeepEnteredField, "yes"}})
                  .status,
              0);
    const std::string told = take_messages(id);
    expect_holds(told, {"The file <tt>entry.str</tt> was taken.  Categories and rows taken:",
                        "<li>Assigned chemical shifts: 340 rows</li>", "<li>Sample: 2 rows</li>",
                        "Both \"Replace the data already entered\" and \"Keep the data already entered\" were "
                        "ticked: \"Keep the data already entered\" was taken.</p>"});
    for (const char* t : {"Kept as this session holds them", "To replace the data kept", "not taken yet"})
        EXPECT_EQ(told.find(t), std::string::npos) << t << "\n" << told;
    EXPECT_EQ(row_count(id, "Atom_chem_shift"), 340u);
    EXPECT_EQ(uploaded(id).size(), 1u);
}

// What the category list's mark of a group names as missing: empty when the group is complete.
std::string group_cross(const std::string& id, const std::string& group)
{
    const std::string page = read_file(scratch_dir(id) + "category-list.html");
    const std::string title = "getRef( '" + group + "_check_img' ).setAttribute('title','";
    const std::size_t at = page.find(title);
    if (at == std::string::npos) return "";
    const std::size_t from = at + title.size();
    return page.substr(from, page.find("');", from) - from);
}

// Deposits the session as its deposit page does, and waits for the deposit's work: the code.
std::string deposited(const std::string& id)
{
    // A deposit needs a contact address, which the entry file does not hold.
    finishing_test::set_cells(id, "Contact_person", {{"Email_address", 0, "ada@example.org"}});
    const std::string request = finishing_test::request_from_page(id, true, "DEPOSIT ENTRY", {{"deposit_anyway", "yes"}});
    const velk_test::RunResult answer = finishing_test::run_cgi("casvary", "POST", request);
    EXPECT_EQ(answer.status, 0) << answer.err;
    const std::string code = first_cell(id, "Entry", "Assigned_QARN_deposition_code");
    EXPECT_EQ(finishing_test::wait_for_worker(id), "finished " + code + "\n");
    return code;
}

// A copy of a deposited session ("Start from a copy") holds its data but no upload: its own data
// file, uploaded again with the data kept, lets it go on with every hand edit, a renamed frame
// among them (whose category holds nothing else the depositor typed). The file becomes the
// shift list's data file where the copy's list names none, as an upload taken whole does: the
// shift group asks no more for it, nor does the deposit page, and the archive names it. A name
// the depositor typed stays.
TEST(UploadReport, ACopyGoesOnWithItsDataOnceItsFileIsUploadedAgainKeepingThem)
{
    ASSERT_SITE_LAID_OUT();
    const std::string original = prepared_session();
    ASSERT_EQ(upload(original, "entry.str", testdata("entry-15000-v3.str")).status, 0);
    ASSERT_EQ(post({{"ufid", original}, {"upload_submit", "CONTINUE DEPOSITION"}}, {}).status, 0);
    ASSERT_EQ(first_cell(original, "Deposited_data_files", "ID"), "1");
    ASSERT_EQ(first_cell(original, "Assigned_chem_shift_list", "Data_file_name"), "entry.str");
    const std::string originalCode = deposited(original);

    const struct {
        const char* what;
        const char* typed;     // the shift file typed in the copy, or none
        const char* shiftFile; // the shift list's data file after the upload
        bool deposit;
    } cases[] = {
        {"the copy's list names no file", nullptr, "entry.str", true},
        {"a shift file typed in the copy", "shifts-of-the-copy.str", "shifts-of-the-copy.str", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        velk_test::RunOptions o;
        o.env = cgi_env("GET");
        o.env["QUERY_STRING"] = "ufid=" + original + "&is_copy=yes&context=deposit-en";
        o.cwd = Site().cgi;
        const velk_test::RunResult copied = velk_test::run_program(Site().cgi + "/sorbane", {}, o);
        ASSERT_EQ(copied.status, 1) << copied.err;
        const std::size_t at = copied.out.find("ufid=");
        ASSERT_NE(at, std::string::npos) << copied.out;
        const std::string id = copied.out.substr(at + 5, copied.out.find('&', at) - at - 5);
        ASSERT_NE(id, original);
        ASSERT_TRUE(uploaded(id).empty());
        // The copy names no file it does not hold.
        ASSERT_EQ(first_cell(id, "Assigned_chem_shift_list", "Data_file_name"), "");
        type_first_cell(id, "Entry", "Title", "A title typed in the copy");
        type_first_cell(id, "Sample_condition_list", "Sf_framecode", "conditions_of_the_copy");
        if (c.typed != nullptr) type_first_cell(id, "Assigned_chem_shift_list", "Data_file_name", c.typed);

        const std::vector<Field> press{{"ufid", id}, {"upload_submit", "CONTINUE DEPOSITION"}};
        ASSERT_EQ(post(press, {}).status, 0);
        expect_holds(take_messages(id), {"You have not completed the requirement to upload an NMR data file"});
        ASSERT_EQ(upload(id, "entry.str", testdata("entry-15000-v3.str")).status, 0);
        expect_holds(take_messages(id), {"was not taken yet", "tick \"Keep the data already entered\""});
        ASSERT_EQ(upload(id, "entry.str", testdata("entry-15000-v3.str"), "NMR-STAR file",
                         {{"upload_category_0", "assigned chemical shifts"}, {kKeepEnteredField, "yes"}})
                      .status,
                  0);
        expect_holds(take_messages(id), {"The file <tt>entry.str</tt> was taken as this entry's data file",
                                         "<li>Entry: the file's 1 row not taken</li>",
                                         "<li>Sample condition list: the file's 1 row not taken</li>"});
        EXPECT_EQ(first_cell(id, "Entry", "Title"), "A title typed in the copy");
        EXPECT_EQ(first_cell(id, "Sample_condition_list", "Sf_framecode"), "conditions_of_the_copy");
        EXPECT_EQ(row_count(id, "Atom_chem_shift"), 340u);
        ASSERT_EQ(uploaded(id).size(), 1u);
        EXPECT_EQ(uploaded(id)[0][0], "entry.str");
        EXPECT_EQ(first_cell(id, "Assigned_chem_shift_list", "Data_file_name"), c.shiftFile);
        const std::string cross = group_cross(id, "assigned_chemical_shifts");
        EXPECT_EQ(cross.find("Shift file"), std::string::npos) << cross;

        ASSERT_EQ(post(press, {}).status, 0);
        EXPECT_EQ(first_cell(id, "Deposited_data_files", "ID"), "1");
        EXPECT_EQ(first_cell(id, "Entry", "Title"), "A title typed in the copy");
        EXPECT_EQ(first_cell(id, "Assigned_chem_shift_list", "Data_file_name"), c.shiftFile);
        std::string page;
        finishing_test::request_from_page(id, true, "DEPOSIT ENTRY", {{"deposit_anyway", "yes"}}, &page);
        EXPECT_EQ(page.find("Shift file"), std::string::npos) << page;
        if (!c.deposit) continue;

        const std::string code = deposited(id);
        ASSERT_NE(code, originalCode);
        const star_rows::Categories archive =
            star_rows::read(read_file(session_dir(id) + "qrn" + code + ".nmrif.post.nmrstr"));
        const auto column = [&](const char* category, const char* item) {
            std::vector<std::string> values;
            if (archive.count(category) > 0)
                for (const star_rows::Row& row : archive.at(category))
                    values.push_back(row.count(item) > 0 ? row.at(item) : "(none)");
            return values;
        };
        EXPECT_EQ(column("Assigned_chem_shift_list", "Data_file_name"), std::vector<std::string>{c.shiftFile});
        EXPECT_EQ(column("Upload_data", "Data_file_name"), std::vector<std::string>{"entry.str"});
        EXPECT_EQ(column("Entry", "Title"), std::vector<std::string>{"A title typed in the copy"});
    }
}

TEST(UploadReport, AFailedUploadKeepsTheEarlierFileOfItsName)
{
    ASSERT_SITE_LAID_OUT();
    const std::string id = prepared_session();
    const std::string entry = testdata("entry-15000-v3.str");
    ASSERT_EQ(upload(id, "shifts.str", entry).status, 0);
    take_messages(id);
    const struct {
        const char* what;
        std::string content;
        std::vector<Field> extra;
        const char* told;
    } cases[] = {
        {"the converter fails", "data_x\nsave_a\n   _Entry.ID 1\n   _Entry.Title 'open\n   loop_\n_Atom_chem_shift.ID\nsave_\n",
         {{kReplaceEnteredField, "yes"}}, "could not be converted"},
        {"no NMR-STAR save frames", "data_x\n_cell.length_a 5\n", {{kReplaceEnteredField, "yes"}},
         "was not accepted as an NMR-STAR file"},
        {"the depositor is asked first", entry, {}, "was not taken yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Field> extra{{"upload_category_0", "assigned chemical shifts"}};
        extra.insert(extra.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(upload(id, "shifts.str", c.content, "NMR-STAR file", extra).status, 0);
        expect_holds(take_messages(id), {c.told});
        EXPECT_EQ(read_file(upload_dir(id) + "shifts.str"), entry);
        ASSERT_EQ(uploaded(id).size(), 1u);
        EXPECT_EQ(uploaded(id)[0][0], "shifts.str");
        EXPECT_EQ(row_count(id, "Atom_chem_shift"), 340u);
        EXPECT_EQ(velk_test::files_in(upload_dir(id)).size(), 1u) << "a work file stayed behind";
    }
}

} // namespace
