// The demonstration site laid out once per test program by site/layout.sh into a private
// folder, and the paths into it that the site tests read.
#pragma once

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
