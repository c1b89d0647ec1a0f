// The table file object of the programs: a table file that can also read CIF text
// into its data blocks (with an optional filter) and write itself as CIF text.
#pragma once

#include "CifFileObjBase.h"
#include "CifFileReadDef.h"

#include <string>
#include <vector>

class CifParser;

class CifFileObj : public CifFileObjBase {
public:
    CifFileObj(const char* objFileName, int openMode, int maxLineLength, const char* nullChar,
               int verbose, int caseSense);
    explicit CifFileObj(int caseSense);
    ~CifFileObj() override;

    void Clear();
    void Reset();

    // Reads the CIF file into this object's blocks and tables. 0 after a read, whatever
    // it reported; -1 when the file cannot be opened (diags "Unable to open file.") or
    // another CIF read is under way in the process. When there is something to report,
    // the text diags points to (null or an earlier diags) is released with delete[] and
    // diags gets a new text, one line per message, that the caller releases with
    // delete[]; otherwise diags is left as it was.
    int Read(const char* cifFileName, char*& diags);
    int Read(const char* cifFileName, char*& diags, int& numErrors, int& numWarnings);
    int Read(const char* cifFileName, char*& diags, CifFileReadDef def);
    int Read(const char* cifFileName, char*& diags, int& numErrors, int& numWarnings,
             CifFileReadDef def);

    // Reads like Read, and checks and reports every category as Read does, but stores only
    // the named categories (compared without regard to case); the others leave no table.
    int ReadStoring(const char* cifFileName, char*& diags,
                    const std::vector<std::string>& categories);

    int Write(const char* cifFileName, int sortFlag, int emptyTable);

protected:
    CifParser* _parser = nullptr;
    char* _cifFileName = nullptr;

private:
    int ReadWith(const char* cifFileName, char*& diags, int* numErrors, int* numWarnings,
                 const CifFileReadDef& def, const std::vector<std::string>* stored = nullptr);
};
