// A session closed because its entry is based on an earlier entry of the data bank: its
// deposited flag is written with that entry's number instead of by a deposit, so that every
// page a later request of the session shows can say that nothing was deposited in it, why it
// was closed, and whom to write to.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

// Closes the session of sessionDir (a folder path ending in "/") for the earlier entry: its
// deposited flag appears whole, through a private name renamed onto it. False (errno telling
// why) when it cannot be written.
bool close_session_for_earlier_entry(const std::string& sessionDir, const std::string& number);

// The number of the earlier entry for which the session of sessionDir was closed; nothing when
// its deposited flag is missing or was not written for an earlier entry (a deposit's flag).
std::optional<std::string> earlier_entry_closing_session(const std::string& sessionDir);

// Writes what such a session's pages say (HTML): nothing was deposited in the session, it was
// closed because its entry is based on the earlier entry, and the data bank's annotators are
// the ones to write to, about that entry and the session.
void write_closed_for_earlier_entry(std::FILE* out, const std::string& number);
