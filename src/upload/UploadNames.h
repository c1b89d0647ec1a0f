// The name an upload is stored under: one of the depositor's own (never one the site keeps for
// its records in the upload folder) that the entry's archive holds, so that the deposit's cvs
// import brings every file of the session into the module; and the bound of an upload's name,
// set by the longest name the site derives from it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Names the upload steps derive from an upload's name, beside it: the decompressor's error log
// of a compressed upload, and the NMR-STAR 2.1 upgrade's output, its list of what it left out
// and its copy of the input.
inline constexpr std::string_view kDecompressionLogSuffix = ".uncompress.err";
inline constexpr std::string_view kUpgradedSuffix = ".3.str";
inline constexpr std::string_view kUpgradeLeftOutSuffix = ".err";
inline constexpr std::string_view kUpgradeInputSuffix = ".nmrstr";

// The longest name an upload may come with: every name the site derives from it (the name it is
// stored under included) must still be a file name.
std::size_t longest_upload_name();

// Why an upload's name (a plain file name) is too long, naming its length and the bound, in
// words for the depositor; "" when it is not.
std::string overlong_upload_name(std::string_view name);

// What becomes of the name an upload came with.
struct StoredName {
    std::string stored;  // the name it is stored under; empty: it is not stored
    std::string because; // why it is not stored under the name it came with; empty: it is
};

// The upload's own name (a plain file name) when the site may store it so, else the depositor's
// own name it is stored under instead, else none.
StoredName stored_upload_name(const std::string& name);

// Gives the received file `path` (a file of the request's upload folder) the name it is stored
// under, and tells the depositor (the message file reached from uploadDir) when that is not the
// name it came with, or why it is not stored (it is then removed). A name changed to store it
// that is already one of the depositor's files (`held` says which are) is not stored, so that
// two names never become one file: the page names both. The file's path from now on; "" when it
// is not stored, and for "".
std::string under_stored_name(const std::string& path, const char* uploadDir,
                              const std::function<bool(const std::string&)>& held);
