// The checker's process-wide settings, set only while the command line is read.
#pragma once

#include <string>

extern bool g_html;                         // report and page frame in HTML
extern bool g_showWarnings;                 // false: warnings dropped, never exit bit 2
extern bool g_skip_editing;                 // the nomenclature mapping is not run
extern std::string g_nomMapFName;           // nomenclature map file
extern std::string g_chem_comp_root_path;   // root of the chemical-component library
extern std::string g_help_url;              // address of the help page
extern std::string g_preserve_output_fName; // where the mapped shift loops are written
extern int g_devTolerance;                  // allowed distance from the average, in deviations

// Exit-code bits of the run.
enum ExitBit { EXIT_NOMENCLATURE_CHANGED = 1, EXIT_WARNINGS = 2, EXIT_ERRORS = 4 };

// Puts every setting back to its default.
void reset_settings();
