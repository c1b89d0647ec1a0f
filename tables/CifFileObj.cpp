// Reading CIF text into a table file: the parser runs over the opened file and
// stores each category it finishes into this object; its messages come back as one
// diagnostics text.
#include "CifFileObj.h"

#include "CifParser.h"
#include "jeq_misclib.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FileCloser {
    // unique_ptr does not call its deleter for a null pointer, so a failed fopen does not lead to
    // fclose.
    void operator()(FILE* f) const { std::fclose(f); }
};
using FileHolder = std::unique_ptr<FILE, FileCloser>;

// Replaces the caller's diags text by a new copy of `text`.
void HandBack(char*& diags, const std::string& text) {
    // The caller's pointer must be null or come from new[], since it is freed here. The new text
    // belongs to the caller, who releases it with delete[].
    delete[] diags;
    diags = new char[text.size() + 1];
    std::memcpy(diags, text.c_str(), text.size() + 1);
}

} // namespace

CifFileObj::CifFileObj(const char* objFileName, int openMode, int maxLineLength,
                       const char* nullChar, int verbose, int caseSense)
    : CifFileObjBase(objFileName, openMode, maxLineLength, nullChar, verbose, caseSense) {
    Clear();
}

CifFileObj::CifFileObj(int caseSense) : CifFileObjBase(caseSense) {
    Clear();
}

CifFileObj::~CifFileObj() {
    Reset();
}

// Sets the pointers without freeing anything, so it suits construction alone; ReadWith and Reset
// later delete what they find there.
void CifFileObj::Clear() {
    _parser = nullptr;
    _cifFileName = nullptr;
}

// Frees and then nulls both pointers, so a repeated call does no harm.
void CifFileObj::Reset() {
    delete[] _cifFileName;
    _cifFileName = nullptr;
    delete _parser;
    _parser = nullptr;
}

int CifFileObj::Read(const char* cifFileName, char*& diags) {
    // Null counters tell ReadWith that the caller does not want the totals.
    return ReadWith(cifFileName, diags, nullptr, nullptr, CifFileReadDef());
}

int CifFileObj::Read(const char* cifFileName, char*& diags, int& numErrors, int& numWarnings) {
    return ReadWith(cifFileName, diags, &numErrors, &numWarnings, CifFileReadDef());
}

int CifFileObj::Read(const char* cifFileName, char*& diags, CifFileReadDef def) {
    return ReadWith(cifFileName, diags, nullptr, nullptr, def);
}

int CifFileObj::Read(const char* cifFileName, char*& diags, int& numErrors, int& numWarnings,
                     CifFileReadDef def) {
    return ReadWith(cifFileName, diags, &numErrors, &numWarnings, def);
}

int CifFileObj::ReadStoring(const char* cifFileName, char*& diags,
                            const std::vector<std::string>& categories) {
    return ReadWith(cifFileName, diags, nullptr, nullptr, CifFileReadDef(), &categories);
}

// Returns -1 if the file cannot be opened or the parser refuses to start, leaving the counters
// untouched. Otherwise it returns 0, even when the text had errors: those show in diags and the
// counters.
int CifFileObj::ReadWith(const char* cifFileName, char*& diags, int* numErrors, int* numWarnings,
                         const CifFileReadDef& def, const std::vector<std::string>* stored) {
    const char* name = cifFileName != nullptr ? cifFileName : "";
    delete[] _cifFileName;
    _cifFileName = new char[std::strlen(name) + 1];
    std::strcpy(_cifFileName, name);

    FileHolder in(std::fopen(name, "r"));
    if (in == nullptr) {
        jeq_log_message(4, "Unable to open file %s", name);
        HandBack(diags, "Unable to open file.");
        return -1;
    }
    // A borrowed pointer: the holder closes the file on return, so _cifIn is set back to null on
    // the paths that leave after this point.
    _cifIn = in.get();
    _parser = new CifParser(in.get(), Store(), _verbose, def);
    if (_parser->IsRefused()) {
        delete _parser;
        _parser = nullptr;
        _cifIn = nullptr;
        HandBack(diags, "Another CIF read is under way in this process.");
        return -1;
    }
    // The selection has to be in place before Parse, which stores categories as it finishes them.
    if (stored != nullptr) {
        _parser->StoreOnly(*stored);
    }
    _parser->Parse();
    _parser->Finish();
    // With no messages, diags keeps what the caller passed in.
    if (!_parser->GetDiagnostics().empty()) {
        HandBack(diags, _parser->GetDiagnostics());
    }
    // The two counters come as a pair, both set or both null, so testing one is enough.
    if (numErrors != nullptr) {
        *numErrors = _parser->GetNumErrors();
        *numWarnings = _parser->GetNumWarnings();
    }
    // Messages and totals live in the parser and must be copied out before this. It also goes
    // before the file it reads from is closed.
    delete _parser;
    _parser = nullptr;
    _cifIn = nullptr;
    return 0;
}

int CifFileObj::Write(const char* cifFileName, int sortFlag, int emptyTable) {
    return CifFileObjBase::Write(cifFileName, sortFlag, emptyTable);
}
