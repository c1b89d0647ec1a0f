// How far the depositor has filled in a data group: the completeness of one category in one
// saveframe, of a whole group (optionally writing the group's saveframe entries of the
// category list), whether the initial uploads are complete, and two file sniffers.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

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

// One value that keeps a saveframe from being complete: a mandatory value missing, a value
// that fails the pattern of its type, or one a cross-table rule refuses (its message, HTML).
struct MissingValue {
    std::string item;    // "_Category.column"
    int row = -1;        // the row within the saveframe, -1 when it has no row in the table
    enum Kind { Mandatory, BadPattern, RuleRefused } kind = Mandatory;
    std::string value;   // the refused value (empty for a missing one)
    std::string ruleMessage;
};

// What the engine found for one saveframe of a group.
struct SaveframeFindings {
    int sfId = 0;
    std::string name;
    bool complete = true;
    std::vector<MissingValue> missing; // in view order of categories and items
};

// The group's completeness as compute_view_group_completeness reckons it, with every
// saveframe's findings in *findings (saveframe order); with printingMenu it also writes the
// group's saveframe entries of the category list, each cross naming what is missing.
double group_completeness_findings(CifBuilder& cb, CifFileObj* fobj, CifViewObj* vobj,
                                   QarnUtils* bUtils, const char* blockId, const char* groupName,
                                   std::vector<SaveframeFindings>* findings,
                                   FILE* printingMenu = nullptr, char* ufid = nullptr);

// A short text naming what keeps a saveframe from being complete, for a mark's tooltip:
// the view names of the missing items (an upload still needed in words), each once; empty
// when nothing is missing.
std::string missing_summary(CifViewObj* vobj, const SaveframeFindings& findings);

bool uploads_satisfied(CifFileObj* fobj, const char* blockId, bool& needCoords, bool& needConsts,
                       bool& needQARN, bool& needShifts);

bool fileIsProbablyPDB(const char* fName);
bool fileIsProbablySTAR(const char* fName);
