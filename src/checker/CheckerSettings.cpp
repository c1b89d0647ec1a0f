// Definitions and defaults of the checker's settings.
#include "CheckerSettings.h"

// Each default stands twice, here and in reset_settings, so a change must be made in both or a
// reset would differ from a fresh start.
bool g_html = false;
bool g_showWarnings = true;
bool g_skip_editing = false;
std::string g_nomMapFName;
std::string g_chem_comp_root_path;
std::string g_help_url;
std::string g_preserve_output_fName;
int g_devTolerance = 5;

void reset_settings() {
    g_html = false;
    g_showWarnings = true;
    g_skip_editing = false;
    g_nomMapFName.clear();
    g_chem_comp_root_path.clear();
    g_help_url.clear();
    g_preserve_output_fName.clear();
    g_devTolerance = 5;
}
