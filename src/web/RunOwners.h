// Which process started the programs of a run: every program carries its owner's mark in its
// environment, which whatever it starts inherits, and while the owner has runs in progress the
// site's scratch folder holds a record of it. A request process that is killed (SIGKILL, or the
// server's own time-out) ends no run of its own: its programs die with it, but what they left
// running does not. The record tells a later request that its owner is gone, and the mark finds
// every process of its runs, whatever process group or session it moved to.
#pragma once

#include <string>
#include <vector>

// The environment variable of the mark.
inline constexpr const char* kRunOwnerVariable = "VELK_RUN_OWNER";

// The mark of the programs this process starts: "VELK_RUN_OWNER=<pid>-<start>", the start
// telling this process from a later one given its number.
std::string run_owner_entry();

// The record of this process as an owner of runs in progress, made as its first run begins and
// removed once its last is over (nothing where the site has no scratch folder).
void record_run_owner();
void forget_run_owner();

// The records of owners that are gone with runs in progress: cheap, one look at a folder that
// is empty but for the runs in progress.
std::vector<std::string> stopped_run_owners();

// Ends every process that the runs of those owners left running, and removes their records;
// how many processes were ended. The log names each owner whose runs left any.
int end_runs_of(const std::vector<std::string>& owners);
