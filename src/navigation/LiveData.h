// Answers of the live-data program to the interface's scripts, as XML: the contact record
// of an e-mail address from the site's live-data table, and a session's upload progress.
#pragma once

#include <cstdio>
#include <string>

class TblFileObj;

// The live-data configuration beside the site configuration, and its table-file cache.
std::string live_data_cif_path(const char* argv0);
std::string live_data_cache_path(const char* argv0);

// Rebuilds the cache when it is older than the CIF file or too small to hold a table.
void live_data_refresh_cache(const char* argv0);

// True when the request named its session ("ufid") and that session's folder exists:
// contact records are personal data and go only to a depositor inside a session.
bool live_data_session_is_open();

// "<Contact_person>" with the record's columns that the contact form fills, or the
// infoMsg element when the address is not listed. Element text is escaped for XML.
void live_data_put_contact(FILE* out, TblFileObj& cache, const char* address);

// The infoMsg element for an address that is not listed.
void live_data_put_no_hits(FILE* out, const char* address);

// "<progressbar>" with the legend and value of the session's progress file, read while
// the session lock is held.
void live_data_put_progress(FILE* out, const char* sessionPath);
