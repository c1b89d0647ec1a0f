// The two passes of the shift-loop extraction (pre-scan state machine, copy with NMR-STAR 2.1
// translation), the line-number mapping back to the input and the two extraction messages.
#include "ShiftExtraction.h"

#include "CheckerSettings.h"
#include "HtmlEscape.h"
#include "MessageList.h"

#include <algorithm>
#include <string_view>

std::vector<LineRange> g_keepLines;
std::vector<std::pair<std::string, std::string>> g_v2_to_v3;
const char* const kExtractedHeader = "data_upload_chemical_shift_syntax_check";

namespace {

constexpr std::size_t kPieceChars = 2047; // a read returns at most this many characters

const char* const kShiftValTag = "_Atom_chem_shift.Val";
const char* const kShiftCompIdTag = "_Atom_chem_shift.Comp_ID";
const char* const kV21ShiftValTag = "_Chem_shift_value";
const char* const kV21ResidueTag = "_Residue_label";

struct TagTranslation {
    const char* v21;
    const char* v31;
};

// Order matters: the value-error tag is translated before the value tag it starts with.
const TagTranslation kTagTranslations[] = {
    {"_Atom_shift_assign_ID", "_Atom_chem_shift.ID"},
    {"_Residue_author_seq_code", "_Atom_chem_shift.Auth_seq_ID"},
    {"_Residue_seq_code", "_Atom_chem_shift.Comp_index_ID"},
    {"_Residue_label", "_Atom_chem_shift.Comp_ID"},
    {"_Atom_name", "_Atom_chem_shift.Atom_ID"},
    {"_Atom_type", "_Atom_chem_shift.Atom_type"},
    {"_Chem_shift_ambiguity_code", "_Atom_chem_shift.Ambiguity_code"},
    {"_Chem_shift_value_error", "_Atom_chem_shift.Val_err"},
    {"_Chem_shift_value", "_Atom_chem_shift.Val"},
};

const char* const kNoShiftLoopText =
    "Unable to find an assigned chemical shift loop to extract from the file.\n"
    "This error occurs when either the file is empty or the file does not contain the loop "
    "header tags.\n"
    "(See the link to examples at the top of the page for a description of what loop header "
    "tags need\n"
    "to be in the file.)\n";

const char* const kV21Intro =
    "Chemical shift files destined for Qox must use NMR-STAR 3.1 tag names, not NMR-STAR 2.1 "
    "tag names.  Try making the following edits:\n";

bool is_blank_or_tab(char c) {
    return c == ' ' || c == '\t';
}

// Reads the input in pieces as a 2048-byte line buffer would: at most 2047 characters, ending
// after a line feed. A final line without a line feed is a piece like any other.
class PieceReader {
public:
    explicit PieceReader(FILE* in) : in_(in) {}

    bool next(std::string& piece) {
        piece.clear();
        while (piece.size() < kPieceChars) {
            int c = getc_unlocked(in_);
            if (c == EOF)
                break;
            piece.push_back(static_cast<char>(c));
            if (c == '\n')
                break;
        }
        return !piece.empty();
    }

    // Whether the piece just read ends a line: it holds a line feed, or the input ends behind it.
    bool ends_line(const std::string& piece) const {
        if (!piece.empty() && piece.back() == '\n')
            return true;
        int c = getc_unlocked(in_);
        if (c == EOF)
            return true;
        ungetc(c, in_);
        return false;
    }

private:
    FILE* in_;
};

// A keyword or tag counts only at the line start or behind a blank or tab; the keywords and
// shift tags must also be followed by white space or the end of the piece.
bool token_accepted(std::string_view line, std::size_t pos, std::size_t len, bool needsEnd) {
    if (pos > 0 && !is_blank_or_tab(line[pos - 1]))
        return false;
    if (!needsEnd || pos + len == line.size())
        return true;
    char next = line[pos + len];
    return next == '\n' || next == '\r' || next == ' ' || next == '\t';
}

// The pre-scan's state machine over one input.
class PreScanner {
public:
    explicit PreScanner(ExtractionResult& result) : result_(result) {}

    void handle(std::string_view piece, bool endsLine) {
        cut_comment(piece);
        scanPos_ = 0;
        for_each_match("loop_", true, [this] { on_loop(); });
        for_each_match(kShiftValTag, true, [this] { on_v31_tag(); });
        for_each_match(kShiftCompIdTag, true, [this] { on_v31_tag(); });
        for_each_match(kV21ShiftValTag, true, [this] { on_v21_value_tag(); });
        for_each_match(kV21ResidueTag, true, [this] { on_v21_residue_tag(); });
        for_each_match("_", false, [this] { on_any_tag(); });
        for_each_match("stop_", true, [this] { on_stop(); });
        check_body_start();
        if (isInLoop_)
            for_each_match("save_", false, [this] { on_save(); });
        if (endsLine)
            ++lineCount_;
    }

    void finish() {
        // Shift tags seen with no loop_ since the last recorded range give no range: a range
        // from before the first line would overlap the earlier ones and break the line mapping.
        if (hasShiftValHeader_ && thisLoopStart_ != -1)
            record_range(lineCount_ - 1);
        clear_loop_flags();
    }

private:
    // A "#" at the line start or behind a blank or tab ends the line there.
    void cut_comment(std::string_view piece) {
        auto hash = piece.find('#');
        if (hash != std::string_view::npos && (hash == 0 || is_blank_or_tab(piece[hash - 1]))) {
            line_.assign(piece.substr(0, hash));
            line_ += '\n';
        } else {
            line_.assign(piece);
        }
    }

    template <typename Action>
    void for_each_match(std::string_view word, bool needsEnd, Action action) {
        std::size_t from = scanPos_;
        std::size_t pos;
        while ((pos = line_.find(word, from)) != std::string::npos) {
            if (token_accepted(line_, pos, word.size(), needsEnd)) {
                action();
                scanPos_ = pos + word.size();
                from = scanPos_;
            } else {
                from = pos + 1;
            }
        }
    }

    void on_loop() {
        if (isInLoop_ && hasShiftValHeader_)
            record_range(lineCount_ - 1);
        clear_loop_flags();
        thisLoopStart_ = lineCount_;
        isInLoop_ = true;
        isInLoopBody_ = false;
    }

    void on_v31_tag() {
        result_.atLeastOneShiftLoop = true;
        result_.v3TagsFound = true;
        hasShiftValHeader_ = true;
    }

    void on_v21_value_tag() {
        result_.atLeastOneShiftLoop = true;
        hasShiftValTag_ = true;
        if (hasShiftCompIDTag_)
            hasShiftValHeader_ = true;
    }

    void on_v21_residue_tag() {
        result_.atLeastOneShiftLoop = true;
        hasShiftCompIDTag_ = true;
        if (hasShiftValTag_)
            hasShiftValHeader_ = true;
    }

    void on_any_tag() {
        if (!isInLoop_ || !isInLoopBody_)
            return;
        if (hasShiftValHeader_)
            record_range(lineCount_ - 1);
        clear_loop_flags();
    }

    void on_stop() {
        if (!isInLoop_)
            return;
        if (hasShiftValHeader_)
            record_range(lineCount_);
        hasShiftValTag_ = false;
        hasShiftCompIDTag_ = false;
        isInLoop_ = false;
        isInLoopBody_ = false;
    }

    void on_save() {
        if (!isInLoop_)
            return;
        if (hasShiftValHeader_)
            record_range(lineCount_ - 1);
        clear_loop_flags();
    }

    // White space at the scan position, at the line start or behind a blank, begins the body.
    void check_body_start() {
        if (!isInLoop_ || isInLoopBody_ || scanPos_ >= line_.size())
            return;
        if (scanPos_ > 0 && !is_blank_or_tab(line_[scanPos_ - 1]))
            return;
        auto run = line_.find_first_not_of("_ \t\n\r", scanPos_);
        if (run == scanPos_)
            return;
        isInLoopBody_ = true;
        scanPos_ = run == std::string::npos ? line_.size() : run;
    }

    void record_range(int last) {
        g_keepLines.emplace_back(thisLoopStart_, last);
        thisLoopStart_ = -1;
        thisLoopStop_ = -1;
        hasShiftValHeader_ = false;
    }

    void clear_loop_flags() {
        isInLoop_ = isInLoopBody_ = false;
        hasShiftValTag_ = hasShiftCompIDTag_ = hasShiftValHeader_ = false;
    }

    ExtractionResult& result_;
    std::string line_;
    std::size_t scanPos_ = 0;
    int lineCount_ = 1;
    int thisLoopStart_ = -1;
    int thisLoopStop_ = -1;
    bool isInLoop_ = false;
    bool isInLoopBody_ = false;
    bool hasShiftValTag_ = false;
    bool hasShiftCompIDTag_ = false;
    bool hasShiftValHeader_ = false;
};

// Answers "is this line kept?" for ascending line numbers in one walk over the ranges.
class KeptLines {
public:
    explicit KeptLines(const std::vector<LineRange>& ranges) : ranges_(ranges) {
        for (std::size_t i = 1; i < ranges.size(); ++i)
            if (ranges[i].first <= ranges[i - 1].second)
                ordered_ = false;
    }

    bool contains(int line) {
        if (!ordered_)
            return std::any_of(ranges_.begin(), ranges_.end(), [line](const LineRange& r) {
                return r.first <= line && line <= r.second;
            });
        while (next_ < ranges_.size() && ranges_[next_].second < line)
            ++next_;
        return next_ < ranges_.size() && ranges_[next_].first <= line;
    }

private:
    const std::vector<LineRange>& ranges_;
    std::size_t next_ = 0;
    bool ordered_ = true;
};

void note_translation(ExtractionResult& result, const std::string& line,
                      const std::string& translated, int lineCount) {
    result.didV2toV3 = true;
    std::string& msg = result.tagMapErrStr;
    if (g_html) {
        msg += "<tr><td>";
        msg += checker::html_escape(line);
        msg += "</td><td>";
        msg += " ----to this----> \n";
        msg += "</td><td>";
        msg += checker::html_escape(translated);
        msg += "</td></tr>";
    } else {
        msg += line;
        msg += " ----to this----> \n";
        msg += translated;
        msg += "\n";
    }
    result.tagMapErrLine = lineCount + 1;
}

bool holds_only_blanks(std::string_view text) {
    return text.find_first_not_of(" \n\r\t") == std::string_view::npos;
}

void copy_kept_lines(FILE* in, FILE* out, ExtractionResult& result) {
    std::fputs(kExtractedHeader, out);
    std::fputc('\n', out);
    result.didV2toV3 = false;
    result.tagMapErrLine = 0;
    result.tagMapErrStr = kV21Intro;
    if (g_html)
        result.tagMapErrStr += "<table>";
    result.blank = true;

    PieceReader reader(in);
    KeptLines kept(g_keepLines);
    std::string piece;
    std::string translated;
    int lineCount = 1;
    while (reader.next(piece)) {
        bool endsLine = reader.ends_line(piece);
        if (kept.contains(lineCount)) {
            if (!result.v3TagsFound) {
                translated = piece;
                if (tag_names_to_v3(translated) > 0)
                    note_translation(result, piece, translated, lineCount);
            }
            std::fwrite(piece.data(), 1, piece.size(), out);
            // A last line without a line feed is copied too, and given its line feed.
            if (piece.back() != '\n' && endsLine)
                std::fputc('\n', out);
            if (!holds_only_blanks(piece))
                result.blank = false;
        }
        if (endsLine)
            ++lineCount;
    }
    if (g_html)
        result.tagMapErrStr += "</table>";
}

} // namespace

ExtractionResult prescan_shift_loops(FILE* in) {
    ExtractionResult result;
    g_keepLines.clear();
    PreScanner scanner(result);
    PieceReader reader(in);
    std::string piece;
    while (reader.next(piece))
        scanner.handle(piece, reader.ends_line(piece));
    scanner.finish();
    return result;
}

bool extract_shift_loops(FILE* in, FILE* out, ExtractionResult& result) {
    result = prescan_shift_loops(in);
    if (std::fseek(in, 0, SEEK_SET) != 0)
        return false;
    copy_kept_lines(in, out, result);
    return std::fflush(out) == 0 && !std::ferror(in);
}

int tag_names_to_v3(std::string& buf) {
    if (g_v2_to_v3.empty())
        for (const auto& t : kTagTranslations)
            g_v2_to_v3.emplace_back(t.v21, t.v31);
    int count = 0;
    for (const auto& [v21, v31] : g_v2_to_v3) {
        auto pos = buf.find(v21);
        if (pos != std::string::npos) {
            buf.replace(pos, v21.size(), v31);
            ++count;
        }
    }
    return count;
}

int originalLineNum(int newNum) {
    int r = newNum - 1; // the header line
    for (std::size_t i = 0; i < g_keepLines.size(); ++i) {
        r += i == 0 ? g_keepLines[i].first - 1
                    : g_keepLines[i].first - (g_keepLines[i - 1].second + 1);
        if (r <= g_keepLines[i].second)
            break;
    }
    return r;
}

LineNumberMap::LineNumberMap(const std::vector<LineRange>& ranges) : ranges_(ranges) {
    long long total = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        long long len = static_cast<long long>(ranges[i].second) - ranges[i].first + 1;
        if (len <= 0 || (i > 0 && ranges[i].first <= ranges[i - 1].second))
            ordered_ = false;
        total += len;
        cumulative_.push_back(total);
    }
}

int LineNumberMap::original(int newNum) const {
    if (!ordered_ || ranges_.empty())
        return originalLineNum(newNum);
    // The walk stops at the first range whose kept lines reach past line newNum - 1 of the body.
    long long body = static_cast<long long>(newNum) - 2;
    auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), body);
    std::size_t i = it == cumulative_.end() ? ranges_.size() - 1 : it - cumulative_.begin();
    long long before = i == 0 ? 0 : cumulative_[i - 1];
    return static_cast<int>(body - before + ranges_[i].first);
}

void add_no_shift_loop_message() {
    starErrReport.clear();
    addToParseErrors(MSG_NO_SHIFT_LOOP, -1, -1, "", kNoShiftLoopText);
}

void add_nmrstar21_message(const ExtractionResult& result) {
    addToParseErrors(MSG_NMRSTAR21_TAGS, result.tagMapErrLine, -1, "", result.tagMapErrStr.c_str());
}
