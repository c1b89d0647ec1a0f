// The session state: a new state and its file, accessors and their aliases, objects without a
// table, the reserved password column, the round trip through the CIF copy with awkward
// values, and rebuilding from copies that are missing, partial or damaged.
#include <dirent.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CifFileObj.h"
#include "CifStateObj.h"
#include "TestSupport.h"

using velk_test::TempDir;

namespace {

// The state's protected column access, for the tests.
class StateProbe : public CifStateObj {
public:
    using CifStateObj::CifStateObj;
    // Reads any column by name, also those without a public accessor, and releases the text it
    // gets.
    std::string Get(const char* column) { return Take(_GetSessionString(column)); }
    int Set(const char* value, const char* column) { return _SetSessionString(value, column); }
    // Takes over a text allocated with new[] and frees it on return. A null pointer becomes
    // "(null)", so a test can tell it from an empty text. Being static, it also serves getters
    // called on a plain CifStateObj.
    static std::string Take(char* text) {
        std::unique_ptr<char[]> held(text);
        return held != nullptr ? std::string(held.get()) : std::string("(null)");
    }
};

using Getter = char* (CifStateObj::*)();
using Setter = int (CifStateObj::*)(const char*);

// Ties a column name to the two member functions that should reach it. The tests loop over these
// entries and call them through the object, as in (state.*get)().
struct Accessor {
    const char* column;
    Getter get;
    Setter set;
};

// Every accessor pair and its column.
const Accessor kAccessors[] = {
    {"session_id", &CifStateObj::GetSessionId, &CifStateObj::SetSessionId},
    {"category_state_string", &CifStateObj::GetSessionStateString,
     &CifStateObj::SetSessionStateString},
    {"file_name_structure_factors", &CifStateObj::GetSessionFileSF, &CifStateObj::SetSessionFileSF},
    {"file_format_structure_factors", &CifStateObj::GetSessionFormatSF,
     &CifStateObj::SetSessionFormatSF},
    {"file_status_structure_factors", &CifStateObj::GetSessionStatusSF,
     &CifStateObj::SetSessionStatusSF},
    {"file_name_nmr_constraints", &CifStateObj::GetSessionFileNC, &CifStateObj::SetSessionFileNC},
    {"file_format_nmr_constraints", &CifStateObj::GetSessionFormatNC,
     &CifStateObj::SetSessionFormatNC},
    {"file_status_nmr_constraints", &CifStateObj::GetSessionStatusNC,
     &CifStateObj::SetSessionStatusNC},
    {"file_name_coords", &CifStateObj::GetSessionFileCoords, &CifStateObj::SetSessionFileCoords},
    {"file_format_coords", &CifStateObj::GetSessionFormatCoords,
     &CifStateObj::SetSessionFormatCoords},
    {"file_status_coords", &CifStateObj::GetSessionStatusCoords,
     &CifStateObj::SetSessionStatusCoords},
    {"file_name_deposition_form", &CifStateObj::GetSessionFileDF, &CifStateObj::SetSessionFileDF},
    {"file_format_deposition_form", &CifStateObj::GetSessionFormatDF,
     &CifStateObj::SetSessionFormatDF},
    {"file_status_deposition_form", &CifStateObj::GetSessionStatusDF,
     &CifStateObj::SetSessionStatusDF},
    {"context", &CifStateObj::GetSessionContext, &CifStateObj::SetSessionContext},
    {"experimental_method", &CifStateObj::GetSessionExpMethod, &CifStateObj::SetSessionExpMethod},
    {"molecule_type", &CifStateObj::GetSessionMolType, &CifStateObj::SetSessionMolType},
    {"initial_update", &CifStateObj::GetSessionInitDate, &CifStateObj::SetSessionInitDate},
    {"last_update", &CifStateObj::GetSessionUpDate, &CifStateObj::SetSessionUpDate},
    {"operation", &CifStateObj::GetSessionOperation, &CifStateObj::SetSessionOperation},
    {"restartable", &CifStateObj::GetSessionRestartable, &CifStateObj::SetSessionRestartable},
    {"sid_code", &CifStateObj::GetSessionSIDCode, &CifStateObj::SetSessionSIDCode},
    {"file_name_coupling_constants", &CifStateObj::GetSessionFileCC,
     &CifStateObj::SetSessionFileCC},
    {"file_format_coupling_constants", &CifStateObj::GetSessionFormatCC,
     &CifStateObj::SetSessionFormatCC},
    {"file_status_coupling_constants", &CifStateObj::GetSessionStatusCC,
     &CifStateObj::SetSessionStatusCC},
    {"file_name_chemical_shifts", &CifStateObj::GetSessionFileCS, &CifStateObj::SetSessionFileCS},
    {"file_format_chemical_shifts", &CifStateObj::GetSessionFormatCS,
     &CifStateObj::SetSessionFormatCS},
    {"file_status_chemical_shifts", &CifStateObj::GetSessionStatusCS,
     &CifStateObj::SetSessionStatusCS},
    {"file_name_data_collection", &CifStateObj::GetSessionFileDC, &CifStateObj::SetSessionFileDC},
    {"file_format_data_collection", &CifStateObj::GetSessionFormatDC,
     &CifStateObj::SetSessionFormatDC},
    {"file_status_data_collection", &CifStateObj::GetSessionStatusDC,
     &CifStateObj::SetSessionStatusDC},
};

// The 32 cells of the state table in a state file, read with a table file object.
std::vector<std::string> StoredRow(const std::string& odb) {
    CifFileObj file(odb.c_str(), 1, 140, "?", 0, 0);
    ISTable* table = file.GetTablePtr("state", CifStateObj::TABLE_NAME);
    std::vector<std::string> row;
    // Cells are pushed in the order of _stateColumnNames, so an index into the result is also an
    // index into that array.
    for (const char* column : CifStateObj::_stateColumnNames) {
        CifString value;
        // A missing table is tested first, so GetCell is not reached through a null pointer.
        // "(none)" stands for a cell that could not be read and differs from the "?" of an unset
        // one.
        if (table == nullptr || table->GetCell(value, table->GetColumnIndex(column), 0) != 0) {
            row.push_back("(none)");
        } else {
            row.push_back(value.Text());
        }
    }
    return row;
}

// Gives each accessor a text of its own, so two accessors that share a column by mistake cannot
// both read back correctly.
std::string Value(size_t i) {
    return "value " + std::to_string(i);
}

// Follows a new state from its first values to the stored row. The file does not exist until Close
// writes it.
TEST(SessionState, NewStateReadsQuestionMarksUntilSetAndCloseWritesIt) {
    TempDir dir;
    const std::string odb = dir.file("StateObj.odb");
    {
        StateProbe state(odb.c_str(), "state", CifStateObj::MODE_NEW, 0);
        for (const char* column : CifStateObj::_stateColumnNames) {
            // The password column reads as empty through the accessor, although its stored cell
            // holds "?" like any other unset one. The comparison needs std::string, since
            // comparing the pointers would not compare the text.
            EXPECT_EQ(state.Get(column), column == std::string("password") ? "" : "?") << column;
        }
        for (size_t i = 0; i < std::size(kAccessors); ++i) {
            EXPECT_EQ((state.*kAccessors[i].set)(Value(i).c_str()), 0) << kAccessors[i].column;
        }
        // Reading starts after all columns are set. Done in one loop, a setter that overwrote the
        // column of an earlier accessor would go unnoticed.
        for (size_t i = 0; i < std::size(kAccessors); ++i) {
            EXPECT_EQ(StateProbe::Take((state.*kAccessors[i].get)()), Value(i))
                << kAccessors[i].column;
        }
        EXPECT_FALSE(velk_test::file_exists(odb));
        EXPECT_EQ(state.Close(), 0);
    }
    const std::vector<std::string> row = StoredRow(odb);
    // Works out the expected cell from the accessor table. A column without an accessor keeps "?",
    // and since the table lists 31 of the 32 columns, that is the password.
    for (size_t c = 0; c < row.size(); ++c) {
        const std::string column = CifStateObj::_stateColumnNames[c];
        std::string expected = "?";
        for (size_t i = 0; i < std::size(kAccessors); ++i) {
            if (column == kAccessors[i].column) {
                expected = Value(i);
            }
        }
        EXPECT_EQ(row[c], expected) << column;
    }
}

TEST(SessionState, DataAccessorsAddressTheCoordinateColumns) {
    TempDir dir;
    CifStateObj state(dir.file("s.odb").c_str(), "state", CifStateObj::MODE_NEW, 0);
    // Each setter is paired with the getter of the other name, so a pass shows that both names
    // reach the same column. The text can be the same in each round because the columns of a new
    // state start as "?".
    const struct {
        Setter alias;
        Getter get;
    } pairs[] = {
        {&CifStateObj::SetSessionFileData, &CifStateObj::GetSessionFileCoords},
        {&CifStateObj::SetSessionFormatData, &CifStateObj::GetSessionFormatCoords},
        {&CifStateObj::SetSessionStatusData, &CifStateObj::GetSessionStatusCoords},
    };
    for (const auto& p : pairs) {
        EXPECT_EQ((state.*p.alias)("through the alias"), 0);
        EXPECT_EQ(StateProbe::Take((state.*p.get)()), "through the alias");
    }
    EXPECT_EQ(state.SetSessionFileCoords("direct"), 0);
    EXPECT_EQ(StateProbe::Take(state.GetSessionFileData()), "direct");
}

// Three ways to end up without a table: a mode that is not known, a block name the file does not
// have, and a null path for the CIF copy. The object can still be used in each case, but sets
// return -1 and gets return an empty text, not "?".
TEST(SessionState, WithoutAStateTableGetsAreEmptyAndSetsRefused) {
    TempDir dir;
    const std::string existing = dir.file("existing.odb");
    {
        // Closed at once just to have a valid file with a block named "state", which wrongBlock
        // then asks for under another name.
        CifStateObj made(existing.c_str(), "state", CifStateObj::MODE_NEW, 0);
        made.Close();
    }
    StateProbe unknownMode(dir.file("a.odb").c_str(), "state", 7, 0);
    StateProbe wrongBlock(existing.c_str(), "other", CifStateObj::MODE_UPDATE, 0);
    StateProbe noCopy(nullptr, dir.file("b.odb").c_str(), "state", 0);
    for (StateProbe* state : {&unknownMode, &wrongBlock, &noCopy}) {
        EXPECT_EQ(StateProbe::Take(state->GetSessionOperation()), "");
        EXPECT_EQ(state->SetSessionOperation("edit"), -1);
        EXPECT_EQ(state->Get("session_id"), "");
    }
    // With no table there is nothing to store, so Close and Write report -1 and, as checked below,
    // no state file appears.
    EXPECT_EQ(unknownMode.Close(), -1);
    EXPECT_EQ(unknownMode.Write(dir.file("a.cif").c_str()), -1);
    EXPECT_EQ(noCopy.Close(), -1);
    EXPECT_FALSE(velk_test::file_exists(dir.file("a.odb")));
    EXPECT_FALSE(velk_test::file_exists(dir.file("b.odb")));
}

// A refused set returns -1 and a refused get gives an empty text, so reading alone does not tell
// an unknown column from the reserved one. A null value is refused even for a column that exists.
TEST(SessionState, UnknownAndReservedColumnsAreRefused) {
    TempDir dir;
    StateProbe state(dir.file("s.odb").c_str(), "state", CifStateObj::MODE_NEW, 0);
    EXPECT_EQ(state.Set("x", "no_such_column"), -1);
    EXPECT_EQ(state.Get("no_such_column"), "");
    EXPECT_EQ(state.Set("secret", "password"), -1);
    EXPECT_EQ(state.Get("password"), "");
    EXPECT_EQ(state.Set(nullptr, "operation"), -1);
}

// Each state lives in its own block, so the file is written and released before the next state
// opens it. The value passes from "edit", stored by Close, to "check", stored by Update.
TEST(SessionState, UpdateModeChangesReachTheFile) {
    TempDir dir;
    const std::string odb = dir.file("s.odb");
    {
        CifStateObj state(odb.c_str(), "state", CifStateObj::MODE_NEW, 0);
        state.SetSessionId("D_1");
        state.Close();
    }
    {
        CifStateObj state(odb.c_str(), "state", CifStateObj::MODE_UPDATE, 0);
        EXPECT_EQ(StateProbe::Take(state.GetSessionId()), "D_1");
        state.SetSessionOperation("edit");
        EXPECT_EQ(state.Close(), 0);
    }
    {
        // Restart mode opens the existing table just as update mode does: the operation set in the
        // block before must still be there.
        CifStateObj state(odb.c_str(), "state", CifStateObj::MODE_RESTART, 0);
        EXPECT_EQ(StateProbe::Take(state.GetSessionOperation()), "edit");
        state.SetSessionOperation("check");
        state.Update();
        // Destroyed without Close: the table file writes what Update stored.
    }
    CifStateObj state(odb.c_str(), "state", CifStateObj::MODE_UPDATE, 0);
    EXPECT_EQ(StateProbe::Take(state.GetSessionOperation()), "check");
}

// Counts the entries whose name starts with the prefix of the temporary table files, and gives -1
// if the folder cannot be opened. rfind with position 0 looks at the start of the name alone.
int TemporaryFilesIn(const std::string& folder) {
    int n = 0;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) {
        return -1;
    }
    while (dirent* entry = readdir(d)) {
        n += std::string(entry->d_name).rfind("tempCifStateObj", 0) == 0 ? 1 : 0;
    }
    closedir(d);
    return n;
}

TEST(SessionState, RoundTripThroughTheCifCopy) {
    TempDir dir;
    const std::string odb = dir.file("StateObj.odb");
    // Texts that CIF cannot hold as plain words: quotes, line breaks, outer blanks, reserved
    // words, and first characters with a meaning of their own. All 16 are used, because the 31
    // accessors take them in turn by index modulo 16.
    const std::string values[] = {
        "tab\tinside",
        "it's quoted",
        "say \"hi\"",
        "two\nlines",
        "ends in\n",
        "'both' \"quotes\"",
        "_looks.like_an_item",
        "data_block",
        "loop_",
        "stop_",
        "#not a comment",
        "; semicolon first",
        "",
        std::string(200, 'x'),
        "trailing blank ",
        "\ttab first",
    };
    {
        CifStateObj state(odb.c_str(), "state", CifStateObj::MODE_NEW, 0);
        for (size_t i = 0; i < std::size(kAccessors); ++i) {
            (state.*kAccessors[i].set)(values[i % std::size(values)].c_str());
        }
        state.Close();
    }
    const std::string cif = dir.file("StateObj.cif");
    {
        CifStateObj state(odb.c_str(), "state", CifStateObj::MODE_UPDATE, 0);
        EXPECT_EQ(state.Write(cif.c_str()), 1);
        state.Close();
    }
    // Counted before the rebuild and compared afterwards, so files already lying in the working
    // folder do not matter.
    const int temporaries = TemporaryFilesIn(".");
    const std::string rebuilt = dir.file("rebuilt.odb");
    {
        CifStateObj state(cif.c_str(), rebuilt.c_str(), "state", 0);
        // Null means that the copy was read without complaint. Otherwise the caller owns the text
        // and releases it with delete[].
        char* diags = state.GetDiagnostics();
        EXPECT_EQ(diags, nullptr) << diags;
        delete[] diags;
        for (size_t i = 0; i < std::size(kAccessors); ++i) {
            const std::string& value = values[i % std::size(values)];
            // An empty text does not survive the trip: it comes back as "?". This touches
            // accessors 12 and 28, the format of the deposition form and the name of the data
            // collection file.
            EXPECT_EQ(StateProbe::Take((state.*kAccessors[i].get)()), value.empty() ? "?" : value)
                << kAccessors[i].column;
        }
        EXPECT_EQ(state.Close(), 0);
    }
    EXPECT_EQ(TemporaryFilesIn("."), temporaries) << "the temporary table file is removed";
    std::vector<std::string> first = StoredRow(odb);
    std::vector<std::string> second = StoredRow(rebuilt);
    // The original table still holds the empty texts, so they are turned into "?" before the two
    // rows are compared cell by cell.
    for (std::string& cell : first) {
        cell = cell.empty() ? "?" : cell;
    }
    EXPECT_EQ(first, second);
}

TEST(SessionState, RebuildFromPartialOrMissingCopies) {
    TempDir dir;
    const std::string header = "data_state\n_dovy_tool_session_state.session_id D_7\n";
    // A missing column, an empty value, a missing table and another block all read as "?" without
    // diagnostics. In the damaged copy the operation has no value and the next item name follows,
    // which is a syntax error, yet the session id read before it is kept.
    const struct {
        const char* what;
        std::string copy; // empty: no copy at all
        const char* operation;
        const char* sessionId;
        const char* diagnostics; // start of the diagnostics text, or null
    } cases[] = {
        {"column missing", header, "?", "D_7", nullptr},
        {"column empty", header + "_dovy_tool_session_state.operation ''\n", "?", "D_7", nullptr},
        {"column set", header + "_dovy_tool_session_state.operation edit\n", "edit", "D_7",
         nullptr},
        {"no state table", "data_state\n_other.x 1\n", "?", "?", nullptr},
        {"other block", "data_elsewhere\n_dovy_tool_session_state.operation edit\n", "?", "?",
         nullptr},
        {"damaged copy",
         header + "_dovy_tool_session_state.operation\n_dovy_tool_session_state.sid_code 5\n", "?",
         "D_7", "ERROR - syntax error"},
        {"no copy", "", "?", "?", "Unable to open file."},
    };
    for (const auto& c : cases) {
        const std::string cif = dir.file("copy.cif");
        // All rounds use the same path, so the copy of the round before has to go or the "no copy"
        // case would find one.
        unlink(cif.c_str());
        if (!c.copy.empty()) {
            velk_test::write_file(cif, c.copy);
        }
        const std::string odb = dir.file("state.odb");
        CifStateObj state(cif.c_str(), odb.c_str(), "state", 0);
        std::unique_ptr<char[]> diags(state.GetDiagnostics());
        if (c.diagnostics == nullptr) {
            EXPECT_EQ(diags, nullptr) << c.what << ": " << diags.get();
        } else {
            ASSERT_NE(diags, nullptr) << c.what;
            // Compares just the start of the text, as the rest of a syntax message may vary with
            // the place of the error.
            EXPECT_EQ(std::string(diags.get()).rfind(c.diagnostics, 0), 0u) << diags.get();
        }
        EXPECT_EQ(StateProbe::Take(state.GetSessionOperation()), c.operation) << c.what;
        EXPECT_EQ(StateProbe::Take(state.GetSessionId()), c.sessionId) << c.what;
    }
}

// Guards a state file that is still good: building from a copy that cannot be read must not touch
// it unless the caller goes on to close the new state.
TEST(SessionState, FailedRebuildLeavesTheOldStateFileWhenNotClosed) {
    TempDir dir;
    const std::string odb = dir.file("StateObj.odb");
    {
        CifStateObj state(odb.c_str(), "state", CifStateObj::MODE_NEW, 0);
        state.SetSessionId("D_9");
        state.Close();
    }
    const std::string before = velk_test::read_file(odb);
    {
        // The path of the existing file is given as the target, and the object is destroyed
        // without Close or Update.
        CifStateObj state(dir.file("missing.cif").c_str(), odb.c_str(), "state", 0);
        std::unique_ptr<char[]> diags(state.GetDiagnostics());
        ASSERT_NE(diags, nullptr);
        EXPECT_STREQ(diags.get(), "Unable to open file.");
    }
    // Compares the bytes of the file, so even a rewrite that kept the same values but changed the
    // layout would fail.
    EXPECT_EQ(velk_test::read_file(odb), before);
}

TEST(SessionState, PasswordIsNeverTakenFromACopy) {
    TempDir dir;
    const std::string cif = dir.file("copy.cif");
    velk_test::write_file(cif, "data_state\n_dovy_tool_session_state.session_id D_3\n"
                               "_dovy_tool_session_state.password s3cret\n");
    const std::string odb = dir.file("state.odb");
    {
        StateProbe state(cif.c_str(), odb.c_str(), "state", 0);
        // This getter answers with an empty text for a reserved column in any case, so the stored
        // cell below is the stronger check.
        EXPECT_EQ(state.Get("password"), "");
        EXPECT_EQ(state.Close(), 0);
    }
    // 19 is the position of the password column in _stateColumnNames. A change in the order of
    // that array has to be followed here.
    EXPECT_EQ(StoredRow(odb)[19], "?");
    {
        // Goes one step further, from the rebuilt table to a second CIF copy, which must not hold
        // the text either.
        CifStateObj state(odb.c_str(), "state", CifStateObj::MODE_UPDATE, 0);
        EXPECT_EQ(state.Write(dir.file("out.cif").c_str()), 1);
    }
    EXPECT_EQ(velk_test::read_file(dir.file("out.cif")).find("s3cret"), std::string::npos);
}

} // namespace
