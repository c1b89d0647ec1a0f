// Checks of single data items that can only be judged together with other tables of the
// entry (an entry citation, a principal investigator, a polymer, a destination, shift
// referencing, uploads, referenced experiments, unique saveframe names).
#pragma once

#include "CifString.h"

class CifFileObj;
class CifViewObj;

// True when the item passes the rule its name selects and the unique-name rule. The
// messages are HTML for the depositor; depositor values inside them are escaped.
// errMsgRet (may be null) is emptied first. sfId: the saveframe to check, or negative for
// all. finalCheck changes nothing.
bool additional_ad_hoc_qarn_checks(CifFileObj* fobj, CifViewObj* vobj, const char* blockId,
                                   const char* itemName, const char* itemVal, int sfId,
                                   CifString* errMsgRet, bool finalCheck);

// Whether any rule can judge an item of this name; for others the checks always pass with
// no message, so callers judging many values may skip them.
bool cross_table_rules_apply(const char* itemName);
