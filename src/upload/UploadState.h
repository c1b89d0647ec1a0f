// The upload program's request kinds and the process-wide state one request shares between
// the driver, the file list and the processing of an upload.
#pragma once
#include <vector>

#include "CifViewObj.h"

class QarnUtils;

// What one request of the upload program does.
enum operation_t { Unknown = 0, Download = 1, Delete = 2, Upload = 3, Continue = 4 };

// Whether a new file of a category takes over the row of an earlier file of that category.
enum ExclusiveType { NOT_EXCLUSIVE = 0, EXCLUSIVE = 1 };

extern bool global_overwriteFlg;              // conversion steps run (set at start-up)
extern bool global_topFlg;                    // answers carry "Window-target: top"
extern bool g_fileMissingError;               // the upload has no usable file
extern bool g_alreadyContinued;               // "CONTINUE DEPOSITION" was done before this request
extern bool g_debug_dont_remove_temp_files;   // keep the files the clean-ups would remove
extern std::vector<CIFVIEWOBJITEM> g_interviewNMRDataTags; // the interview's NMR data items
extern QarnUtils* global_bUtils;              // the session's flag store during the request
extern bool g_replaceEnteredData;             // the depositor lets the upload replace entered data
extern bool g_keepEnteredData;                // the depositor keeps entered data and takes the rest
