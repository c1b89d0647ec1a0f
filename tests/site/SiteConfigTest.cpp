// The site configuration as laid out: read with the project's CIF reader it holds every
// setting the programs look up, in the one-row table they read, with the placeholder of
// the site folder replaced and the paths pointing into the laid-out folder.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CifFileObj.h"
#include "SiteFixture.h"

namespace {

using site_test::Site;

// Every setting the programs read, in the order they read them.
constexpr const char* kKeys[] = {
    "WWW_root", "VELK_PENDING_PATH", "CONVERSION_TOOL_PAGE", "QARN_LOCAL_BIN", "VELK_UTILS_PATH",
    "VELK_CVS_COMMAND", "HT_GZCAT_COMMAND", "HT_ZCAT_COMMAND", "HT_UNZIPCAT_COMMAND",
    "HT_TAR_COMMAND", "HT_SERVER_ROOT", "VELK_ARCHIVE_PATH", "VELK_CVS_ARCHIVE_PATH",
    "VELK_DEPNUM_PREFIX", "VELK_QARN_MAIL_ANNOTATOR", "VELK_QARN_MAIL_PROG",
    "VELK_QARN_LETTER_TEMPLATE", "VELK_QARN_JBNMR_TEMPLATE", "QARN_SITE_HOME_URL",
    "QOX_SITE_HOME_URL", "TAVISK_SITE_HOME_URL", "VELK_DB_INSTALL_DIR", "VELK_DB_SERVER_NAME",
    "VELK_DB_PW", "VELK_DB_USER", "VELK_DOVY_CVS_ARCHIVE_PATH", "VELK_DOVY_MAIL_ANNOTATOR",
    "VELK_DOVY_LETTER_TEMPLATE", "VELK_DOVY_LETTER", "VELK_ID_POOL_QARN_FILENAME",
    "VELK_ID_POOL_QOX_FILENAME", "QARN_QOX_ASSOCIATION_PROGRAM", "VELK_PLATFORM_TEXT",
    "VELK_SHOW_NMRSTAR_VERSION", "SITE_DOWN_MESSAGE", "QARN_NOMENCLATURE_MAPPER",
    "CHEM_COMP_ROOT_PATH", "SHIFT_HELP_URL", "DOVYROOT", "CORVIXBIN",
    "DEBUG_DELAY_HTML_FORM_MICROSECONDS", "CONVERTER_TIME_LIMIT_SECONDS", "METABOLOMICS_SITE",
    "SMALL_MOLECULE_SITE",
};

// The configuration's one row, read the way the programs read it.
class ConfigRow {
public:
    // Reading happens here, and the status, messages and table are kept for the tests to judge, so
    // a failed read does not stop construction. The reader's own file goes into a temporary
    // folder, which leaves the site's configuration folder untouched.
    explicit ConfigRow(const std::string& cif) : file_(dir_.file("config.odb").c_str(), 2, 140, "?", 0, 0) {
        read_status_ = file_.Read(cif.c_str(), diags_);
        table_ = file_.GetTablePtr("velk_nmr_config", "Velk_nmr_config");
    }
    // Read hands back its messages through the pointer, and this object frees them. That is why it
    // cannot be copied: two copies would free the same array.
    ~ConfigRow() { delete[] diags_; }
    ConfigRow(const ConfigRow&) = delete;
    ConfigRow& operator=(const ConfigRow&) = delete;

    int ReadStatus() const { return read_status_; }
    const char* Diagnostics() const { return diags_ != nullptr ? diags_ : ""; }
    ISTable* Table() const { return table_; }
    // A negative column index means that the table has no such column. A missing table counts as
    // having no keys at all.
    bool Has(const char* key) const { return table_ != nullptr && table_->GetColumnIndex(key) >= 0; }
    // Reads the first row only. A key that cannot be read gives "<absent>", which keeps it apart
    // from a key that is there with no text and gives "".
    std::string Value(const char* key) const {
        CifString value;
        if (!Has(key) || table_->GetCell(value, table_->GetColumnIndex(key), 0) < 0) return "<absent>";
        return value.Text() != nullptr ? value.Text() : "";
    }

private:
    // Must stay declared before file_, whose initialiser takes its path from this folder. Members
    // are destroyed in reverse order, so the folder also outlives the reader.
    velk_test::TempDir dir_;
    CifFileObj file_;
    char* diags_ = nullptr;
    int read_status_ = -1;
    ISTable* table_ = nullptr;
};

TEST(SiteConfig, EverySettingIsInTheOneRowTable) {
    ASSERT_SITE_LAID_OUT();
    ConfigRow row(Site().config + "/velk-nmr-config.cif");
    EXPECT_EQ(row.ReadStatus(), 0);
    EXPECT_STREQ(row.Diagnostics(), "");
    // Stops the test, since the lines below use the pointer.
    ASSERT_NE(row.Table(), nullptr);
    EXPECT_EQ(row.Table()->GetNumRows(), 1);
    // The equal count and the lookup of each key together pin the exact set of settings, so adding
    // or dropping one in the configuration means changing kKeys as well.
    EXPECT_EQ(row.Table()->GetNumColumns(), static_cast<int>(std::size(kKeys)));
    for (const char* key : kKeys) EXPECT_TRUE(row.Has(key)) << key;
}

// Settings whose values a site must get right for the programs to run at all.
TEST(SiteConfig, ValuesPointIntoTheLaidOutSite) {
    ASSERT_SITE_LAID_OUT();
    ConfigRow row(Site().config + "/velk-nmr-config.cif");
    ASSERT_NE(row.Table(), nullptr);
    const std::string& w = Site().root;
    struct Case {
        const char* key;
        std::string expected;
    };
    const Case exact[] = {
        {"WWW_root", w},
        {"HT_SERVER_ROOT", w + "/htdocs"},
        {"QARN_LOCAL_BIN", w + "/localbin"},
        {"VELK_UTILS_PATH", w + "/utils/"},
        {"DOVYROOT", w + "/dovy"},
        {"VELK_CVS_ARCHIVE_PATH", w + "/cvsroot"},
        {"SITE_DOWN_MESSAGE", "SITE_UP"},
        {"DEBUG_DELAY_HTML_FORM_MICROSECONDS", "0"},
        {"METABOLOMICS_SITE", "no"},
        {"SMALL_MOLECULE_SITE", "no"},
    };
    for (const Case& c : exact) EXPECT_EQ(row.Value(c.key), c.expected) << c.key;
    // Covers the settings without an exact value above: none may still hold the placeholder or be
    // empty.
    for (const char* key : kKeys) {
        EXPECT_EQ(row.Value(key).find("@WWW_ROOT@"), std::string::npos) << key;
        EXPECT_NE(row.Value(key), "") << key;
    }
    // The files the settings name exist in the site.
    const char* inConfig[] = {"VELK_QARN_LETTER_TEMPLATE", "VELK_QARN_JBNMR_TEMPLATE",
                              "VELK_DOVY_LETTER_TEMPLATE", "VELK_DOVY_LETTER", "QARN_NOMENCLATURE_MAPPER"};
    for (const char* key : inConfig) EXPECT_TRUE(velk_test::file_exists(row.Value(key))) << key;
    // The pools are named by bare file names, looked up in the configuration folder, whereas the
    // templates above are checked by the path exactly as set.
    for (const char* key : {"VELK_ID_POOL_QARN_FILENAME", "VELK_ID_POOL_QOX_FILENAME"})
        EXPECT_TRUE(velk_test::file_exists(Site().config + "/" + row.Value(key))) << key;
    EXPECT_TRUE(velk_test::file_exists(row.Value("VELK_QARN_MAIL_PROG")));
}

// A configuration the reader complains about would leave every program without settings.
TEST(SiteConfig, TheTextReadsWithoutAParseMessage) {
    // Reads the source text rather than the laid-out copy, so it needs no site. The placeholder
    // must come through the reader unchanged, ready to be replaced when the site is laid out.
    ConfigRow source(velk_test::source_path("site/config/velk-nmr-config.cif"));
    EXPECT_STREQ(source.Diagnostics(), "");
    ASSERT_NE(source.Table(), nullptr);
    EXPECT_EQ(source.Value("WWW_root"), "@WWW_ROOT@");
}

// The identifier pools and counters the finishing program draws codes from.
TEST(SiteConfig, PoolsAndCountersAreReady) {
    ASSERT_SITE_LAID_OUT();
    struct Case {
        const char* file;
        const char* columns[2];
    };
    const Case pools[] = {
        {"id_pool_qarn.cif", {"qarn_acc_num", "qarn_dep_num"}},
        {"id_pool_qox.cif", {"qox_id", "dovy_num"}},
    };
    for (const Case& c : pools) {
        SCOPED_TRACE(c.file);
        velk_test::TempDir dir;
        CifFileObj file(dir.file("pool.odb").c_str(), 2, 140, "?", 0, 0);
        // Starts as null so that the check after the read can tell that no message was handed
        // back.
        char* diags = nullptr;
        EXPECT_EQ(file.Read((Site().config + "/" + c.file).c_str(), diags), 0);
        EXPECT_EQ(diags, nullptr);
        // Comes before the assertion on the table, which leaves the function when it fails and
        // would otherwise skip the release. The checks above do not return, so this line is
        // reached either way.
        delete[] diags;
        ISTable* pool = file.GetTablePtr("id_pool_block", "id_pool");
        ASSERT_NE(pool, nullptr);
        EXPECT_GT(pool->GetNumRows(), 100);
        for (const char* column : c.columns) EXPECT_GE(pool->GetColumnIndex(column), 0) << column;
    }
    // The comparison is exact, so the padding counts: a zero and seven spaces, eight characters in
    // all.
    EXPECT_EQ(velk_test::read_file(Site().config + "/depNum_QARN.txt"), "0       ");
    // The length of 2 keeps the null byte in the expected text. Without it the string would end
    // after the zero and have one character instead of two.
    EXPECT_EQ(velk_test::read_file(Site().root + "/velk/site/DEPOSITION_COUNT.DAT"), std::string("0\0", 2));
}

} // namespace
