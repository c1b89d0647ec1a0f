// The upload program's process-wide state (one request per process).
#include "UploadState.h"

bool global_overwriteFlg = false;
bool global_topFlg = false;
bool g_fileMissingError = false;
bool g_alreadyContinued = false;
bool g_debug_dont_remove_temp_files = false;
std::vector<CIFVIEWOBJITEM> g_interviewNMRDataTags;
QarnUtils* global_bUtils = nullptr;
EnteredDataChoice g_enteredData;
