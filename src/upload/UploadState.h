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

// What the depositor chose to do with data already entered that an upload would replace: be
// asked first, let the upload replace them, or keep them and take the rest of the file.
enum class EnteredData { Ask, Replace, Keep };
// The choice one request posts. `bothTicked`: it ticked both boxes, and the upload says which
// of them it took.
struct EnteredDataChoice {
    EnteredData way = EnteredData::Ask;
    bool bothTicked = false;
};
extern EnteredDataChoice g_enteredData;       // the request's choice for data already entered
