// Changes to the laid-out site that a test makes for the life of an object: one of its programs
// put aside for a stand-in, and keys of its configuration set to other values.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "SiteFixture.h"
#include "TestSupport.h"
#include "TextPatterns.h"

namespace site_test {

// Puts a site program aside for the life of the object, optionally with a stand-in script: one
// of the site's own programs (a name without "/") or the program at a path, which need not
// exist before.
class ReplacedProgram {
public:
    ReplacedProgram(const std::string& name, const std::string& script)
        : path_(name.find('/') == std::string::npos ? Site().root + "/localbin/" + name : name), kept_(path_ + ".kept")
    {
        if (std::filesystem::exists(path_)) std::filesystem::rename(path_, kept_);
        if (script.empty()) return;
        velk_test::write_file(path_, script);
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    }
    ~ReplacedProgram()
    {
        std::filesystem::remove(path_);
        if (std::filesystem::exists(kept_)) std::filesystem::rename(kept_, path_);
    }
    ReplacedProgram(const ReplacedProgram&) = delete;
    ReplacedProgram& operator=(const ReplacedProgram&) = delete;

private:
    std::string path_;
    std::string kept_;
};

// The site's configuration with the given keys set to the given values (each written quoted)
// for the life of the object; the cache is removed, so that the next request reads them.
class Configured {
public:
    explicit Configured(const std::vector<std::pair<std::string, std::string>>& values)
        : file_(Site().config + "/velk-nmr-config.cif"), kept_(velk_test::read_file(file_))
    {
        std::string text = kept_;
        for (const auto& [key, value] : values) {
            const std::string changed =
                velk_test::re_replace(text, "(_Velk_nmr_config\\." + key + " +)[^\\n]*", "$1'" + value + "'");
            EXPECT_NE(changed, text) << key << " is not in the configuration";
            text = changed;
        }
        Write(text);
    }
    ~Configured() { Write(kept_); }
    Configured(const Configured&) = delete;
    Configured& operator=(const Configured&) = delete;

private:
    void Write(const std::string& text) const
    {
        velk_test::write_file(file_, text);
        std::filesystem::remove(Site().config + "/velk-nmr-config.psf");
    }

    std::string file_;
    std::string kept_;
};

} // namespace site_test
