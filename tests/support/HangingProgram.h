// A program that hangs, with a process of its own beside it, run by one of the site's ways of
// running outside programs with the site's bound at one second: the way must end it and what it
// started within the bound and a few seconds more, and leave no process behind.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "BoundedWaits.h"
#include "SiteBoundGuard.h"
#include "TestSupport.h"
#include "VelkGlobals.h"

namespace bounded_test {

// Writes the hanging program at `program` and calls `run` (which runs it) with the bound at one
// second; run's result.
template <class Run>
auto ended_at_the_bound(const std::string& program, Run run) -> decltype(run())
{
    const std::string mark = new_mark();
    velk_test::write_file(program, std::string("#!/bin/bash\nexport ") + kMarkVariable + "=" + mark +
                                       "\nsleep 600 &\nexec sleep 600\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const auto ran = [&] {
        const SiteBound bound(1);
        return within(std::chrono::seconds(15), program + " run at the bound", run,
                      [&] { end_processes_marked(mark); });
    }();
    EXPECT_GE(ran.took, std::chrono::seconds(1));
    EXPECT_TRUE(none_left(mark)) << "a process " << program << " started was left";
    return ran.result;
}

} // namespace bounded_test
