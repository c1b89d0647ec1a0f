// The demonstration site laid out by site/layout.sh into a private folder of each test
// program, and the paths into it that the site tests read.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace site_test {

struct LaidOutSite {
    velk_test::TempDir dir;
    std::string root;      // W
    std::string config;    // W/velk/config/qarn-velk
    std::string cgi;       // W/cgi-bin/qarn-velk
    std::string htdocs;    // W/htdocs
    bool ok = false;
    std::string log;       // what layout.sh wrote
};

// Lays the site out at the first call; the folder goes away when the program ends.
inline const LaidOutSite& Site() {
    static std::unique_ptr<LaidOutSite> site = [] {
        auto s = std::make_unique<LaidOutSite>();
        s->root = s->dir.file("site");
        s->config = s->root + "/velk/config/qarn-velk";
        s->cgi = s->root + "/cgi-bin/qarn-velk";
        s->htdocs = s->root + "/htdocs";
        // Under ctest a site is laid out once per run (the site_template test) and each test
        // process takes a copy of its own, which costs far less than laying one out again.
        const char* laidOut = std::getenv("VELK_TEST_SITE_TEMPLATE");
        if (laidOut != nullptr && *laidOut != '\0') {
            s->ok = velk_test::copy_tree_relocated(laidOut, s->root, s->log);
            return s;
        }
        // The programs are linked from the build rather than copied: every test process
        // lays out its own site, and no test writes over a program of the site.
        velk_test::RunOptions o;
        o.env["VELK_LAYOUT_LINK"] = "1";
        velk_test::RunResult r = velk_test::run_program(
            velk_test::source_path("site/layout.sh"), {VELK_BIN_DIR, s->root}, o);
        s->ok = r.status == 0;
        s->log = r.out + r.err;
        return s;
    }();
    return *site;
}

#define ASSERT_SITE_LAID_OUT() ASSERT_TRUE(site_test::Site().ok) << site_test::Site().log

} // namespace site_test
