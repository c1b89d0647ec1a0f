// QarnUtils: the per-session flag store (QarnUtils.odb beside the session's table file):
// extra form iterations per category, the depositor's own destination answers, restart
// e-mail lists, per-cell editability and the upload-instructions flag. One object per
// request; destroying it closes the file, which stores what changed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CifString.h"

class CifFileObj;
class ISTable;

class QarnUtils {
public:
    explicit QarnUtils(const char* objFileName);
    ~QarnUtils();
    QarnUtils(const QarnUtils&) = delete;
    QarnUtils& operator=(const QarnUtils&) = delete;

    void Close();
    void syncTables();
    ISTable* InitCatTbl();
    ISTable* InitFlatTbl();
    ISTable* InitEditableTbl();

    int GetNumExtraIterationsFor(const char* category, int sfId);
    int SetNumExtraIterationsFor(const char* category, int sfId, int iExtra);

    CifString GetPrevEmailList();
    void AddToPrevEmailList(const char* newAddr);
    CifString GetCurEmailList();
    void AddToCurEmailList(const char* newAddr);
    void DelCurEmailList();

    bool GetActualQOXFlag();
    bool GetActualQARNFlag();
    void SetActualQOXFlag(bool newVal);
    void SetActualQARNFlag(bool newVal);
    void TempOverrideDestinationFlags(CifFileObj* fobj, const char* blockId);
    void ReadCorrectDestinationFlags(CifFileObj* fobj, const char* blockId);
    void WriteCorrectDestinationFlags(CifFileObj* fobj, const char* blockId);

    void SetEditable(const char* itemFullName, int tableRow, bool editable, CifString& reason);
    bool GetEditable(const char* itemFullName, int tableRow, CifString& reason);
    // Whether any row of the item has an editability entry: writers that ask GetEditable
    // for every cell ask this once per item first.
    bool HasEditableEntries(const char* itemFullName);
    void SetAllEditable();

    bool GetUploadInstructionsSeenFlag();
    void SetUploadInstructionsSeenFlag(bool newVal);

private:
    CifFileObj* qarnObj;
    ISTable* categoryTbl;
    ISTable* flatTbl;
    ISTable* editableTbl;
    bool isDirty;
    // Tables made here that the file object has not taken yet (it refuses them when the
    // store could not be opened); released with the object.
    std::vector<std::unique_ptr<ISTable>> unownedTables;
    // A new store: written under newStorePath and linked to storePath at the close.
    std::string storePath;
    std::string newStorePath;

    void OpenStore(const char* objFileName);
    ISTable* Keep(ISTable* t);
    void HandToFile(ISTable* t, const char* name);
    bool GetFlatFlag(const char* column, const char* trueText);
    void SetFlatYesNo(const char* column, bool newVal);
};
