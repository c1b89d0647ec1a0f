// The site configuration: velk-nmr-config.cif, its binary ".psf" cache beside it, the
// 43 keys copied into the configuration globals, and the site-down page.
#pragma once

#include <string>

class CifFileObj;

// Where the programs find the configuration: beside the program directory (argv0 up
// to its last "/", or "." without one) at "../../velk/config/qarn-velk/".
std::string velk_config_cif_path(const char* argv0);
std::string velk_config_cache_path(const char* argv0);

// True when the cache must be built again from the CIF file: the CIF file is not older
// than the cache, or the cache is at most 10240 bytes long. A file that cannot be
// examined is reported on standard error and counts as time 0 and size 0.
bool velk_config_cache_is_stale(const char* cifPath, const char* cachePath);

// Builds the cache from the CIF file in a private file (mode 0640) that replaces the
// cache only when the CIF text parsed without any message. After a parse message the
// message goes to standard error and the cache is removed, so no stale settings are
// read in place of the broken file. True when a new cache is in place.
bool velk_rebuild_config_cache(const char* cifPath, const char* cachePath);

// Reads the 43 keys from the open cache into the globals, the web root into www_root
// (a text of 4096 characters). Ends the process with the site-down page when the site
// is closed. 0, or -1 when the cache holds no configuration table (nothing is read).
int fill_from_qarn_config_file(CifFileObj* configObj, char* www_root);

// Checks and if needed rebuilds the cache of the program's configuration, then reads
// it. 0, or -1 when no configuration table could be read at all.
int velk_read_site_config(const char* argv0, char* www_root);

// Writes the "Site Down Message" page with the message (markup kept) to standard output.
void print_site_down_msg(const char* message);
