// Small shared operations of the deposition core: the switches that make this edition the
// data bank's NMR service, the entry interview's view mode, the session's upload status,
// the uploadable kinds of NMR data, saveframe labels, timestamp files and one frameset tag.
#pragma once

#include <cstdio>
#include <vector>

#include "CgiEntry.h"
#include "CifString.h"
#include "CifViewObj.h"
#include "ReVarCifArray.h"

class CifFileObj;
class CifStateObj;

// Byte-order comparison of two texts, the key order of the string maps.
struct LessString {
    bool operator()(const char* a, const char* b) const;
};

bool is_qox_deposition(CifFileObj* fobj, const char* blockId);
bool is_qarn_deposition(CifFileObj* fobj, const char* blockId);
CifString get_target_site_view_mode(CifFileObj* fobj, const char* blockId);
void set_target_site_view_mode(CifFileObj* fobj, const char* blockId, const char* newMode);

// A new handle (delete) with the kinds of file whose state status is exactly "loaded".
UPD_HANDLE* get_file_upload_status(CifStateObj* sobj);

// The Entry_interview view items named in the configuration's upload-tags file, in view order.
std::vector<CIFVIEWOBJITEM> buildNMREntryInterviewDataTags(CifFileObj* fobj, CifViewObj* vobj);
// The NMR data type names of the uploaded NMR-STAR files, each once, in byte order (new list).
ReVarCifArray<CifString>* getUnionOfNMRDataTypesUploaded(CifFileObj* fobj, CifViewObj* vobj);
// The saveframe names the block's tables already use (new list).
ReVarCifArray<CifString>* velk_get_sf_labels_list(CifFileObj* fobj, CifViewObj* vobj,
                                                  const char* blockName);

// Writes the timestamp file VELK_SESSION_PATH + fName.
void make_timestamp_now_file(const char* fName);

void ht_put_open_frameset_with_name(FILE* fph, const char* rows, const char* cols, const char* name);
