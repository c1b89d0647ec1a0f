// The site configuration as a CGI process sees it: the cache rebuild rule, missing keys
// and their defaults, booleans and style sheets, the site-down page, an unreadable
// configuration, and the password kept out of the cache's readers and the log.
#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

#include "SiteConfig.h"
#include "StartupHarness.h"
#include "TestSupport.h"

using startup_test::CgiAnswer;
using startup_test::CgiRequest;
using startup_test::TestSite;
using Config = velk_site::ConfigOverrides;

namespace {

namespace fs = std::filesystem;

// Sets a file's modification time to the start of this second + offset seconds, so
// that files given the same offset have the same time.
void set_age(const std::string& path, int offsetSeconds)
{
    timespec times[2];
    // The first entry is the access time, the second the modification time. With the nanoseconds
    // at 0, two files stamped in the same second compare as equally old, which the "as old as the
    // file" case needs.
    times[0] = {std::time(nullptr) + offsetSeconds, 0};
    times[1] = times[0];
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}


// The value S1 comes back as VELK_UNIQUE_ID, which later tests use as proof that the request was
// decoded.
const CgiRequest PLAIN_GET{.query = "ufid=S1"};

// A cache is stale if it is missing, holds at most 10240 bytes, or is not newer than the
// configuration file. Without a configuration file, a full cache stays in use. The sizes 10240 and
// 10241 and the equal ages pin down both borders.
TEST(ConfigCacheRule, RebuildsWhenNotNewerOrAtMost10240Bytes)
{
    struct Case {
        const char* what;
        bool cif;
        // Offset in seconds from now, so -100 is older than -10. It has no effect when cif is
        // false.
        int cifAge;
        int cacheBytes; // -1: no cache
        int cacheAge;
        bool stale;
    };
    const Case cases[] = {
        {"newer cache of 10241 bytes is used", true, -100, 10241, -10, false},
        {"newer cache of 10240 bytes is rebuilt", true, -100, 10240, -10, true},
        {"cache as old as the file is rebuilt", true, -100, 20000, -100, true},
        {"cache older than the file is rebuilt", true, -10, 20000, -100, true},
        {"missing cache is built", true, -10, -1, 0, true},
        {"missing file leaves a full cache in use", false, 0, 20000, -10, false},
    };
    for (const Case& c : cases) {
        velk_test::TempDir dir;
        const std::string cif = dir.file("velk-nmr-config.cif");
        const std::string cache = dir.file("velk-nmr-config.psf");
        if (c.cif) {
            velk_test::write_file(cif, "data_x\n");
            set_age(cif, c.cifAge);
        }
        if (c.cacheBytes >= 0) {
            // The filling is no real cache, yet the 10241 byte case expects it to be used: the
            // rule goes by size and time and does not look at the contents.
            velk_test::write_file(cache, std::string(static_cast<std::size_t>(c.cacheBytes), 'x'));
            set_age(cache, c.cacheAge);
        }
        EXPECT_EQ(velk_config_cache_is_stale(cif.c_str(), cache.c_str()), c.stale) << c.what;
    }
}

TEST(ConfigCacheRule, ProcessRebuildsStaleCachesOnly)
{
    TestSite site(Config{{"VELK_PLATFORM_TEXT", "first"}});
    const std::string cif = velk_site::config_cif(site.W());
    const std::string cache = velk_site::config_cache(site.W());

    // The first request finds no cache and builds it, which the checks on the cache file below
    // depend on.
    CgiAnswer a = site.run(PLAIN_GET);
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    EXPECT_EQ(a.global("VELK_PLATFORM_TEXT"), "first");
    struct stat st {};
    ASSERT_EQ(stat(cache.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the cache holds the database password";
    // At 10240 bytes or fewer a cache would be rebuilt on each request, and the steps below that
    // expect the old value could not work.
    ASSERT_GT(st.st_size, 10241) << "a real cache must be longer than the rebuild threshold";
    // Only the configuration and its cache may remain, so a temporary file left over from the
    // build fails here.
    for (const auto& e : fs::directory_iterator(velk_site::config_dir(site.W()))) {
        EXPECT_TRUE(e.path() == cif || e.path() == cache) << "left behind: " << e.path();
    }

    // An edit with an older time than the cache is not seen; touching the file is.
    site.write_config({{"VELK_PLATFORM_TEXT", "second"}});
    // Rewriting the file gave it a fresh time. Moving it 100 seconds back makes the existing cache
    // the newer one, so the request still answers "first".
    set_age(cif, -100);
    EXPECT_EQ(site.run(PLAIN_GET).global("VELK_PLATFORM_TEXT"), "first");
    set_age(cif, 0);
    // Now the file is 50 seconds newer than the cache, so the request rebuilds it and sees
    // "second".
    set_age(cache, -50);
    EXPECT_EQ(site.run(PLAIN_GET).global("VELK_PLATFORM_TEXT"), "second");

    // A newer cache of exactly 10240 bytes is rebuilt; one of 10241 bytes is trusted, and
    // as it holds no configuration table the request stops with an error page.
    set_age(cif, -100);
    // Writing gives the cache the current time, newer than the file, so its size alone forces the
    // rebuild.
    velk_test::write_file(cache, std::string(10240, '\0'));
    a = site.run(PLAIN_GET);
    EXPECT_EQ(a.run.status, 0) << a.run.err;
    EXPECT_EQ(a.global("VELK_PLATFORM_TEXT"), "second");

    set_age(cif, -100);
    // One byte more and the rule accepts the cache. The request then fails on its contents instead
    // of falling back to the configuration file.
    velk_test::write_file(cache, std::string(10241, '\0'));
    a = site.run(PLAIN_GET);
    EXPECT_EQ(a.run.status, 1);
    // rfind with position 0 succeeds only at the very start, so nothing may be printed before the
    // header.
    EXPECT_EQ(a.run.out.rfind("Content-type: text/html\n\n", 0), 0u) << a.run.out;
    EXPECT_NE(a.run.out.find("The site configuration could not be read."), std::string::npos);
    // The size is unchanged, so the failed request did not replace the cache.
    EXPECT_EQ(fs::file_size(cache), 10241u);
}

// Keys fall into two groups: some report their absence on standard error, others quietly take a
// default, such as "tar" for HT_TAR_COMMAND. A key that is present but empty or null does not get
// that default: HT_TAR_COMMAND set to two quotes gives an empty text.
TEST(ConfigKeys, MissingAndSpecialValues)
{
    struct Case {
        // Values are written as they stand in the configuration file, quotes included;
        // std::nullopt leaves the key out.
        velk_site::ConfigOverrides config;
        // The name under which the program keeps the value, which can differ from the key:
        // QARN_LOCAL_BIN is read into VELK_QARN_LOCAL_BIN, and DOVYROOT into HT_DOVYAPPS_PATH.
        const char* global;
        // Null skips the comparison. The first case uses this to check only that an unchanged
        // configuration causes no message.
        const char* value;
        const char* stderrText; // exact whole standard error
    };
    const std::string corvixMissing = "tag _Velk_nmr_config.CORVIXBIN not found in velk-nmr-config.cif file\n";
    // What remains of the 5000 characters set below: the first 4095. This string and the one above
    // must outlive the table, which keeps only pointers into them.
    const std::string longValue(4095, 'x');
    const Case cases[] = {
        {{}, "CORVIXBIN", nullptr, ""},
        {{{"CORVIXBIN", std::nullopt}}, "CORVIXBIN", "", corvixMissing.c_str()},
        {{{"HT_TAR_COMMAND", std::nullopt}}, "HT_TAR_COMMAND", "tar", ""},
        {{{"HT_TAR_COMMAND", "''"}}, "HT_TAR_COMMAND", "", ""},
        {{{"VELK_QARN_MAIL_PROG", std::nullopt}}, "VELK_QARN_MAIL_PROG", "mail", ""},
        {{{"VELK_QARN_MAIL_PROG", "?"}}, "VELK_QARN_MAIL_PROG", "", ""},
        {{{"VELK_CVS_COMMAND", "."}}, "VELK_CVS_COMMAND", ".", ""},
        {{{"TAVISK_SITE_HOME_URL", "http://t.test/"}}, "TAVISK_HOME", "http://t.test/", ""},
        {{{"QARN_LOCAL_BIN", "/opt/lb"}}, "VELK_QARN_LOCAL_BIN", "/opt/lb", ""},
        {{{"DOVYROOT", "/opt/dovy"}}, "HT_DOVYAPPS_PATH", "/opt/dovy", ""},
        {{{"DOVYROOT", std::nullopt}}, "HT_DOVYAPPS_PATH", "",
         "tag _Velk_nmr_config.DOVYROOT not found in velk-nmr-config.cif file\n"},
        {{{"DEBUG_DELAY_HTML_FORM_MICROSECONDS", "250"}}, "DEBUG_DELAY_HTML_FORM_MICROSECONDS", "250", ""},
        {{{"DEBUG_DELAY_HTML_FORM_MICROSECONDS", "abc"}}, "DEBUG_DELAY_HTML_FORM_MICROSECONDS", "0", ""},
        {{{"DEBUG_DELAY_HTML_FORM_MICROSECONDS", std::nullopt}}, "DEBUG_DELAY_HTML_FORM_MICROSECONDS", "0",
         "tag _Velk_nmr_config.DEBUG_DELAY_HTML_FORM_MICROSECONDS not found in velk-nmr-config.cif file\n"},
        {{{"CONVERTER_TIME_LIMIT_SECONDS", "5"}}, "VELK_CONVERTER_TIME_LIMIT", "5", ""},
        {{{"CONVERTER_TIME_LIMIT_SECONDS", "1"}}, "VELK_CONVERTER_TIME_LIMIT", "1", ""},
        {{{"CONVERTER_TIME_LIMIT_SECONDS", "86400"}}, "VELK_CONVERTER_TIME_LIMIT", "86400", ""},
        {{{"CONVERTER_TIME_LIMIT_SECONDS", std::nullopt}}, "VELK_CONVERTER_TIME_LIMIT", "600", ""},
        {{{"VELK_SHOW_NMRSTAR_VERSION", std::nullopt}}, "VELK_SHOW_NMRSTAR_VERSION", "0", ""},
        {{{"SITE_DOWN_MESSAGE", std::nullopt}}, "VELK_UNIQUE_ID", "S1", ""},
        {{{"VELK_PLATFORM_TEXT", std::string(5000, 'x')}}, "VELK_PLATFORM_TEXT", longValue.c_str(),
         "value of _Velk_nmr_config.VELK_PLATFORM_TEXT is longer than 4095 characters and was cut\n"},
        {{{"WWW_root", std::nullopt}}, "VELK_CONFIG_PATH", "/velk/config/qarn-velk/",
         "tag _Velk_nmr_config.WWW_root not found in velk-nmr-config.cif file\n"},
    };
    for (const Case& c : cases) {
        // A new site for each case, so no cache from an earlier configuration can answer.
        TestSite site(c.config);
        const CgiAnswer a = site.run(PLAIN_GET);
        const std::string what = std::string(c.global) + " with " + velk_site::config_text("W", c.config);
        EXPECT_EQ(a.run.status, 0) << what << a.run.err;
        if (c.value != nullptr) {
            EXPECT_EQ(a.global(c.global), c.value) << what;
        }
        // Compared as a whole and not searched, so an unexpected extra message fails the case too.
        EXPECT_EQ(startup_test::without_first_build_note(a.run.err), c.stderrText) << what;
    }
}

// A bound of outside programs that is not a whole number of seconds from 1 to 86400 would turn
// the bound off (0, a negative number, a word, the null value, a number past what the store
// holds) or cut it short unseen (a fraction, an exponent, a number the store wraps): it is named
// in the error log with the default, and the default applies.
TEST(ConfigKeys, ABoundThatIsNoWholeNumberOfSecondsInRangeIsNamedAndTheDefaultApplies)
{
    // The large numbers sit at the borders of integer types: 2147483648 is one more than a signed
    // 32-bit integer holds, and 4294967297 is 2^32 + 1, which would wrap to 1 and pass as a valid
    // bound. Likewise 3.9 cut to 3 would look valid, and 86401 is one past the upper limit.
    const std::pair<const char*, const char*> cases[] = {
        // as written in the file, as read (the cache keeps an empty text as the null value)
        {"0", "0"},     {"-1", "-1"},   {"abc", "abc"},     {"?", "?"},   {"''", "?"},
        {"1e3", "1e3"}, {"3.9", "3.9"}, {"86401", "86401"}, {"+5", "+5"}, {"2147483648", "2147483648"},
        {"4294967297", "4294967297"},
    };
    for (const auto& [written, read] : cases) {
        TestSite site(Config{{"CONVERTER_TIME_LIMIT_SECONDS", written}});
        const CgiAnswer a = site.run(PLAIN_GET);
        EXPECT_EQ(a.run.status, 0) << written << a.run.err;
        EXPECT_EQ(a.global("VELK_CONVERTER_TIME_LIMIT"), "600") << written;
        // The message quotes the value as read from the cache, so two quotes in the file are
        // reported as '?'.
        EXPECT_EQ(startup_test::without_first_build_note(a.run.err),
                  std::string("value '") + read +
                      "' of _Velk_nmr_config.CONVERTER_TIME_LIMIT_SECONDS is not a whole number of seconds from 1 to "
                      "86400; 600 is used\n")
            << written;
    }
}

TEST(ConfigKeys, BooleansAndStyleSheets)
{
    // The listed words for true in their different cases give "1"; the words for false, both null
    // marks and an empty text give "0".
    const std::pair<const char*, const char*> flags[] = {
        {"True", "1"}, {"1", "1"}, {"yes", "1"}, {"t", "1"}, {"Y", "1"},
        {"false", "0"}, {"no", "0"}, {"0", "0"}, {"?", "0"}, {".", "0"}, {"''", "0"},
    };
    for (const auto& [token, value] : flags) {
        TestSite site(Config{{"VELK_SHOW_NMRSTAR_VERSION", token}});
        EXPECT_EQ(site.run(PLAIN_GET).global("VELK_SHOW_NMRSTAR_VERSION"), value) << token;
    }
    struct Sheet {
        const char* metabolomics;
        const char* smallMolecule;
        const char* sheet;
    };
    // The four combinations of the two flags. When both are set, the small molecule sheet wins.
    const Sheet sheets[] = {
        {"no", "no", "velk-nmr-styles.css"},
        {"yes", "no", "velk-metabolomics-styles.css"},
        {"no", "yes", "velk-small-mol-styles.css"},
        {"yes", "yes", "velk-small-mol-styles.css"},
    };
    for (const Sheet& s : sheets) {
        TestSite site(Config{{"METABOLOMICS_SITE", s.metabolomics}, {"SMALL_MOLECULE_SITE", s.smallMolecule}});
        const CgiAnswer a = site.run(PLAIN_GET);
        EXPECT_EQ(a.global("WHICH_STYLESHEET"), s.sheet) << s.metabolomics << " " << s.smallMolecule;
        // The flags keep their own values whichever sheet is chosen: with both on, both read "1"
        // although only one sheet applies.
        EXPECT_EQ(a.global("METABOLOMICS_SITE"), std::string(s.metabolomics) == "yes" ? "1" : "0");
        EXPECT_EQ(a.global("SMALL_MOLECULE_SITE"), std::string(s.smallMolecule) == "yes" ? "1" : "0");
    }
}

TEST(SiteDown, AnyOtherTextClosesTheSite)
{
    struct Case {
        const char* token;
        const char* shown; // null: the site is up
    };
    // The null marks and an empty text count as no message, just like SITE_UP. A single quoted
    // blank is already a text and closes the site.
    const Case cases[] = {
        {"SITE_UP", nullptr},
        {"?", nullptr},
        {".", nullptr},
        {"''", nullptr},
        {"'Closed today'", "Closed today"},
        {"' '", " "},
        {"'<b>Back at noon</b>'", "<b>Back at noon</b>"},
    };
    // A key read after the site-down key is reported missing only when the site is up.
    const std::string corvixMissing = "tag _Velk_nmr_config.CORVIXBIN not found";
    for (const Case& c : cases) {
        // CORVIXBIN is left out on purpose: its message on standard error shows whether reading
        // went on past the site-down key.
        TestSite site(Config{{"SITE_DOWN_MESSAGE", c.token}, {"CORVIXBIN", std::nullopt}});
        // debug=1 makes a request write to the shared log when the site is up, so the missing log
        // checked at the end means something.
        const CgiAnswer a = site.run({.query = "ufid=S1&debug=1"});
        // Compares two truth values: the message must appear when the site is up and must be
        // absent when it is down.
        EXPECT_EQ(a.run.err.find(corvixMissing) != std::string::npos, c.shown == nullptr) << c.token;
        if (c.shown == nullptr) {
            EXPECT_EQ(a.run.status, 0) << c.token;
            EXPECT_EQ(a.global("VELK_UNIQUE_ID"), "S1") << c.token;
            continue;
        }
        EXPECT_EQ(a.run.status, 1) << c.token;
        const std::string& out = a.run.out;
        EXPECT_EQ(out.rfind("Content-type: text/html\nWindow-target: top\n\n<HTML>", 0), 0u) << out;
        EXPECT_NE(out.find("<TITLE>Site Down Message</TITLE>"), std::string::npos) << out;
        const std::string text = std::string(c.shown);
        // The message stands in the page as configured, with its markup, so the bold tags of the
        // last case have to arrive unchanged.
        EXPECT_NE(out.find(text + "<pre>\n\n\n</pre>"), std::string::npos) << out;
        // This is what C formatted output commonly prints for a null string, so finding it would
        // mean that an unset value got into the page.
        EXPECT_EQ(out.find("(null)"), std::string::npos) << out;
        // The closing tags at the very end show that the page was written out in full before the
        // process stopped.
        EXPECT_TRUE(out.ends_with("</BODY>\n</HTML>\n")) << out;
        // The site closes before the request is decoded or any log is opened.
        EXPECT_FALSE(velk_test::file_exists(site.shared_log())) << c.token;
    }
}

TEST(ConfigFailure, NoReadableConfigurationStopsTheRequest)
{
    struct Case {
        const char* what;
        const char* cifText; // null: no file
        const char* stderrText;
    };
    const Case cases[] = {
        {"no file and no cache", nullptr, "error getting stats for file: '"},
        {"a file that does not parse", "data_velk_nmr_config\n_Velk_nmr_config.WWW_root a b\n",
         "error reading cif file: '"},
        {"a file without the table", "data_velk_nmr_config\n_Other_table.WWW_root /w\n",
         "no table Velk_nmr_config in the configuration cache '"},
    };
    for (const Case& c : cases) {
        TestSite site;
        // The later failure then cannot come from a broken site, and in the two cases with a bad
        // file there is an old, valid cache that must not be used in its place.
        ASSERT_EQ(site.run(PLAIN_GET).run.status, 0) << c.what; // a good cache exists first
        const std::string cif = velk_site::config_cif(site.W());
        const std::string cache = velk_site::config_cache(site.W());
        // Both have to go: with the file alone missing, the cache would stay in use and the
        // request would succeed.
        if (c.cifText == nullptr) {
            fs::remove(cif);
            fs::remove(cache);
        } else {
            velk_test::write_file(cif, c.cifText);
            // Ten seconds ahead makes the file newer than the cache just built, even within the
            // same second, so the request has to read the bad text.
            set_age(cif, 10);
        }
        const CgiAnswer a = site.run(PLAIN_GET);
        EXPECT_EQ(a.run.status, 1) << c.what;
        EXPECT_EQ(a.run.out.rfind("Content-type: text/html\n\n", 0), 0u) << c.what << a.run.out;
        // The page gives the same general sentence in the three cases; the particular cause is
        // looked for on standard error.
        EXPECT_NE(a.run.out.find("The site configuration could not be read."), std::string::npos) << c.what;
        EXPECT_NE(a.run.err.find(c.stderrText), std::string::npos) << c.what << ": " << a.run.err;
        // No id is reported although the query carries S1, so the request stopped before its
        // settings were complete.
        EXPECT_EQ(a.global("VELK_UNIQUE_ID"), "") << c.what;
    }
}

TEST(ConfigSecrets, PasswordNeverInPageLogOrDump)
{
    TestSite site;
    // debug=1 makes the request dump its settings to the shared log, the place where the password
    // would be most likely to show up.
    const CgiAnswer a = site.run({.query = "ufid=S1&debug=1"});
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    const std::string log = velk_test::read_file(site.shared_log());
    // This and the next check prove that the dump took place and includes the database settings.
    // Without them an empty log would pass the search below.
    EXPECT_NE(log.find("Dumping VELK environment"), std::string::npos);
    EXPECT_NE(log.find("VELK_DB_USER velkuser"), std::string::npos);
    for (const std::string& text : {log, a.run.out, a.run.err}) {
        // The text searched for has to match the password in the test site's configuration. If
        // that one changes and this does not, the test passes without checking anything.
        EXPECT_EQ(text.find("Pw-never-shown-7319"), std::string::npos);
    }
}

} // namespace
