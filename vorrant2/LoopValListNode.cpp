// The flat value-run form of a loop's values, from which a loop can build its table.
#include "LoopValListNode.h"

#include "DataValueNode.h"

#include <algorithm>
#include <cstdio>

// ---- DataLoopValListNode ----

DataLoopValListNode::DataLoopValListNode(ASTlist<LoopValListNode*>* L) : myKids(L) {
    // The list is dereferenced at once, so it must not be null, and neither may a run in it.
    myKids->setParent(this);
    for (LoopValListNode* run : *myKids)
        run->setParent(this);
}

DataLoopValListNode::~DataLoopValListNode() {
    bitFields.isDeleting = 1;
    unlinkMe();
    if (myKids) {
        // A run already marked as being deleted is skipped, so it is not deleted a second time.
        for (LoopValListNode* run : *myKids)
            if (run && !run->getDeleteStatus())
                delete run;
        delete myKids;
        myKids = nullptr;
    }
    bitFields.isDeleting = 0;
}

// Only the first run is rewound here; getNextValue rewinds each later run as it steps onto it.
// With no runs there is nothing to rewind, and the next getNextValue gives END.
void DataLoopValListNode::reset() {
    myKids->Reset();
    if (!myKids->AtEnd())
        myKids->Current()->reset();
}

// Runs {a, b} and {c} give CONTINUE a, CONTINUE b, STOP, CONTINUE c, STOP, END. The last run gets
// its STOP too, and an empty run gives a STOP alone. On STOP and END `value` is left as it was, so
// the caller must test the status first.
DataLoopValListNode::Status DataLoopValListNode::getNextValue(DVNWithPos*& value) {
    if (myKids->AtEnd())
        return END;
    Status s = myKids->Current()->getNextValue(value);
    if (s == CONTINUE)
        return CONTINUE;
    // The next run is rewound on entry because an earlier pass may have left its cursor at the
    // end, which would make the run look empty.
    myKids->Next();
    if (!myKids->AtEnd())
        myKids->Current()->reset();
    return STOP;
}

// Takes the run out of the list without deleting it; false means it was not a child here.
bool DataLoopValListNode::unlinkChild(ASTnode* child) {
    auto it = std::find(myKids->begin(), myKids->end(), child);
    if (it == myKids->end())
        return false;
    myKids->erase(it);
    return true;
}

int DataLoopValListNode::myLongestStr() const {
    int longest = 0;
    for (LoopValListNode* run : *myKids)
        longest = std::max(longest, run->myLongestStr());
    return longest;
}

void DataLoopValListNode::debugPrint() {
    for (LoopValListNode* run : *myKids) {
        std::fprintf(stderr, "\tA valList:\n");
        run->debugPrint();
    }
}

// ---- LoopValListNode ----

LoopValListNode::LoopValListNode() : myKids(new ASTlist<DVNWithPos*>(this)) {}

LoopValListNode::LoopValListNode(ASTlist<DVNWithPos*>* L) : myKids(L) {
    myKids->setParent(this);
}

// The run owns its list object but not the values in it.
LoopValListNode::~LoopValListNode() {
    bitFields.isDeleting = 1;
    unlinkMe();
    delete myKids;
    myKids = nullptr;
    bitFields.isDeleting = 0;
}

void LoopValListNode::reset() {
    myKids->Reset();
}

// Hands out the stored pointer itself, not a copy. At the end it returns STOP again on every call
// until reset, and never END, which is for the list of runs to report.
DataLoopValListNode::Status LoopValListNode::getNextValue(DVNWithPos*& value) {
    if (myKids->AtEnd())
        return DataLoopValListNode::STOP;
    value = myKids->Current();
    myKids->Next();
    return DataLoopValListNode::CONTINUE;
}

bool LoopValListNode::unlinkChild(ASTnode* child) {
    auto it = std::find(myKids->begin(), myKids->end(), child);
    if (it == myKids->end())
        return false;
    myKids->erase(it);
    return true;
}

// An empty run gives 0, so it has no effect on the maximum taken over all runs.
int LoopValListNode::myLongestStr() const {
    int longest = 0;
    for (DVNWithPos* v : *myKids)
        longest = std::max(longest, v->myLongestStr());
    return longest;
}

void LoopValListNode::debugPrint() {
    for (DVNWithPos* v : *myKids)
        std::fprintf(stderr, "\t\t%s\n", v->myValue().c_str());
}
