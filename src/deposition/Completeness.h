// How far the depositor has filled in a data group: the completeness of one category in one
// saveframe, of a whole group (optionally writing the group's saveframe entries of the
// category list), whether the initial uploads are complete, and two file sniffers.
#pragma once

#include <cstdio>

#include "CifString.h"

class CifBuilder;
class CifFileObj;
class CifViewObj;
class QarnUtils;

// A category within one saveframe instance counts as complete from this value on.
inline constexpr double CATEGORY_COMPLETE = 0.999;

double compute_view_category_completeness_for_sf(CifBuilder& cb, FILE* fp, CifFileObj* fobj,
                                                 CifViewObj* vobj, QarnUtils* bUtils,
                                                 const char* blockId, const char* groupName,
                                                 const char* category, int sfIdToCheck,
                                                 CifString* warnMsg);

double compute_view_group_completeness(CifBuilder& cb, FILE* fp, CifFileObj* fobj,
                                       CifViewObj* vobj, QarnUtils* bUtils, const char* blockId,
                                       const char* groupName, CifString* warnMsg,
                                       FILE* printingMenu, char* ufid);

bool uploads_satisfied(CifFileObj* fobj, const char* blockId, bool& needCoords, bool& needConsts,
                       bool& needQARN, bool& needShifts);

bool fileIsProbablyPDB(const char* fName);
bool fileIsProbablySTAR(const char* fName);
