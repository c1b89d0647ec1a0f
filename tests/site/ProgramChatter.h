// Stand-ins for one of the site's outside programs that say something before they do its work:
// one ordinary line, or a flood of several times the site's output limit on their output or on
// their errors, and then run the site's own program. The floods are finite: a runner that let
// one through would show it in the answer or the log, and fill nothing. What the program says
// must reach neither the request's answer nor its error stream, only the site's log (or the
// file the program's caller names), within the output limit.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "BoundedRun.h"
#include "SiteFixture.h"
#include "TestSupport.h"

namespace site_test {

struct Chatter {
    const char* what;
    std::string before; // sh lines run before the site's program
    std::string told;   // what the site's log holds of it afterwards
};

inline const std::string& flood_lines()
{
    static const std::string lines =
        "yes 'a line of chatter' | head -c " + std::to_string(4 * kProgramOutputLimit);
    return lines;
}

inline std::vector<Chatter> chatters()
{
    const std::string cut = "(it wrote more than " + std::to_string(kProgramOutputLimit) + " bytes, past which";
    return {
        {"one line before its work", "echo 'Message queued for delivery.'", "    | Message queued for delivery."},
        {"a flood of its output", flood_lines(), cut},
        {"a flood of its errors", flood_lines() + " >&2", cut},
    };
}

// The stand-in's script: the chatter, then the site's program, which ReplacedProgram keeps
// beside it as "<path>.kept" (`real`, when given, instead).
inline std::string chatty_program(const Chatter& c, const std::string& real = "")
{
    return "#!/bin/sh\n" + c.before + "\nexec " + (real.empty() ? std::string("\"$0.kept\"") : "'" + real + "'") +
           " \"$@\"\n";
}

// The programs' own log of the site as requests to a port write it (the test requests say 8080).
inline std::string site_log_path(int port = 8080)
{
    return Site().root + "/velk/scratch/qarn-velk-" + std::to_string(port) + ".log";
}

// What a log (the programs' own log of the site by default) gains from here on.
class LogGrowth {
public:
    explicit LogGrowth(std::string path = site_log_path()) : path_(std::move(path)), from_(Text().size()) {}
    std::string Added() const
    {
        const std::string text = Text();
        return text.size() > from_ ? text.substr(from_) : "";
    }

private:
    std::string Text() const { return velk_test::file_exists(path_) ? velk_test::read_file(path_) : ""; }
    std::string path_;
    std::size_t from_;
};

// Nothing of the chatter in a request's answer or error stream, both of ordinary size, and the
// site's log told of it within the limit's first part.
inline void expect_chatter_kept_from_the_answer(const Chatter& c, const std::string& answer, const std::string& errors,
                                                const LogGrowth& log)
{
    constexpr std::size_t kOrdinary = 1 << 20;
    EXPECT_EQ(answer.find("a line of chatter"), std::string::npos) << answer.substr(0, 2000);
    EXPECT_EQ(answer.find("Message queued"), std::string::npos) << answer.substr(0, 2000);
    EXPECT_LT(answer.size(), kOrdinary);
    EXPECT_EQ(errors.find("a line of chatter"), std::string::npos) << errors.substr(0, 2000);
    EXPECT_EQ(errors.find("Message queued"), std::string::npos) << errors.substr(0, 2000);
    EXPECT_LT(errors.size(), kOrdinary);
    const std::string added = log.Added();
    EXPECT_NE(added.find(c.told), std::string::npos) << added.substr(0, 2000);
    EXPECT_LT(added.size(), kOrdinary);
}

} // namespace site_test
