// Runs the STAR parser (one parse at a time per process) over a file and keeps its tree.
#include "StarDocument.h"

#include "BlockNode.h"
#include "ReaderFindings.h"

#include "StarErrReport.h"
#include "StarFileNode.h"
#include "StarReservedWords.h"
#include "StarParser.h"
#include "StarScanner.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const int kShownFindings = 10;
const std::size_t kShownTokenBytes = 60;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// The token a finding stands near, as far as it helps to find the place: a whole text field
// or a long value would bury the finding.
std::string token_shown(const std::string& token) {
    const std::size_t end = token.find_first_of("\r\n");
    std::string shown = token.substr(0, std::min(end, kShownTokenBytes));
    // Never cut inside a character of several bytes.
    if (shown.size() < token.size()) {
        std::size_t keep = shown.size();
        while (keep > 0 && (static_cast<unsigned char>(token[keep]) & 0xC0) == 0x80)
            --keep;
        shown.erase(keep);
        shown += "...";
    }
    return shown;
}

std::string findings_text(const std::string& path) {
    std::string text;
    int shown = 0;
    for (const StarErrEntry& e : starErrReport) {
        if (e.errID >= WARN_BASE_ID)
            continue;
        // The first findings locate the fault; later ones mostly follow from it.
        if (++shown > kShownFindings) {
            text += path + ": further findings not shown\n";
            break;
        }
        std::string what = e.errStr;
        if (e.tokenStr[0] != '\0')
            what += " (near '" + token_shown(e.tokenStr) + "')";
        text += reader_finding(path, e.lineNum, what);
    }
    if (text.empty())
        text = path + ": not readable as STAR text\n";
    return text;
}

} // namespace

StarDocument::~StarDocument() {
    delete tree_;
}

std::unique_ptr<StarDocument> StarDocument::parse(const std::string& path, std::string& error) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
    if (!file) {
        error = path + ": " + std::strerror(errno) + "\n";
        return nullptr;
    }
    starErrReport.clear();
    star_report_reset();
    star_scanner_reset();
    star_syntax_print = false;
    yyin = file.get();
    const int status = yyparse();
    yyin = nullptr;
    StarFileNode* tree = AST;
    AST = nullptr;
    if (status != 0 || tree == nullptr) {
        error = findings_text(path);
        delete tree;
        return nullptr;
    }
    return std::unique_ptr<StarDocument>(new StarDocument(tree));
}

BlockNode* first_data_block(StarFileNode* tree, std::string& name,
                            std::vector<std::string>* later) {
    BlockNode* block = nullptr;
    ASTlist<BlockNode*>* blocks = tree ? tree->GiveMyDataBlockList() : nullptr;
    if (!blocks)
        return nullptr;
    for (BlockNode* b : *blocks) {
        if (!b->isOfType(ASTnode::DATABLOCKNODE))
            continue;
        if (!block)
            block = b;
        else if (later)
            later->push_back(b->myName());
    }
    if (block) {
        name = block->myName();
        if (name.rfind(star_words::kData, 0) == 0)
            name.erase(0, star_words::kData.size());
    }
    return block;
}
