// Tokens and structure of DDL2 dictionary text: comments, data_ and save_ headings, loop_,
// tags, bare, quoted and semicolon-delimited values; single items and loops gathered into
// tables per category.
#include "Ddl2Text.h"

#include <cctype>
#include <cstddef>

namespace ddl2 {

// Reads DDL2 text into blocks, each with its own frame and its save frames, whose tables are keyed
// by category. ReadDdl2 runs a Parser, which pulls tokens one at a time from a Scanner and looks
// one token ahead. Headings choose the current frame, and items and loops add tables to it.
// Category and keyword names are stored in lower case, so the lookups here need lower-case
// arguments. The first error stops the reading and is reported with its line.
int Table::Column(const std::string& keyword) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == keyword) return static_cast<int>(i);
    return -1;
}

// The category is given without its leading underscore, as SplitTag stores it. The pointer refers
// into this frame and is null when the category is absent.
const Table* Frame::Find(const std::string& category) const {
    auto it = tables.find(category);
    return it == tables.end() ? nullptr : &it->second;
}

namespace {

enum class TokenKind { Data, Save, Loop, Tag, Value, End };

// For a value of several lines, the line is the one it starts on.
struct Token {
    TokenKind kind;
    std::string text;  // heading name, tag, or value
    int line;
};

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Only s is lowered, so the prefix must be given in lower case.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i] != '\0'; ++i)
        if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i])
            return false;
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Splits the text into tokens, one at a time.
class Scanner {
public:
    // Keeps a reference, so the text must outlive the scanner.
    explicit Scanner(const std::string& text) : text_(text) {}

    // Returns false only with error set; the end of the text is a success that yields an End
    // token, again on each further call. A ";" opens a text field only at a line start, elsewhere
    // it begins an ordinary word.
    bool Next(Token& token, SyntaxError& error) {
        SkipBlanksAndComments();
        if (pos_ >= text_.size()) {
            token = {TokenKind::End, "", line_};
            return true;
        }
        if (text_[pos_] == ';' && AtLineStart()) return TextField(token, error);
        if (text_[pos_] == '\'' || text_[pos_] == '"') return Quoted(token, error);
        return Word(token, error);
    }

private:
    // The test for position 0 comes first, so that pos_ - 1 cannot wrap around.
    bool AtLineStart() const { return pos_ == 0 || text_[pos_ - 1] == '\n'; }

    // A comment is skipped up to its line feed but not over it, so that the next round counts the
    // line. Since this runs only between tokens, a "#" inside a word, as in "a#b", belongs to the
    // word.
    void SkipBlanksAndComments() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (IsBlank(c)) {
                ++pos_;
            } else if (c == '#') {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            } else {
                return;
            }
        }
    }

    // ";" at a line start up to the next line that starts with ";": the lines between,
    // without the line feed before the closing ";".
    bool TextField(Token& token, SyntaxError& error) {
        // line_ moves on while the closing \";\" is sought, so the opening line is kept for the
        // token and for the error.
        int startLine = line_;
        std::size_t start = pos_ + 1;
        std::size_t search = start;
        while (true) {
            std::size_t feed = text_.find('\n', search);
            if (feed == std::string::npos) {
                error = {startLine, "text field is not closed"};
                return false;
            }
            ++line_;
            // For ";ab", "cd", ";" on three lines, the feed after "ab" is followed by "c" and the
            // search goes on; the feed after "cd" is followed by ";", and the value is "ab", a
            // line feed and "cd".
            if (feed + 1 < text_.size() && text_[feed + 1] == ';') {
                std::string value = text_.substr(start, feed - start);
                std::string cleaned;
                // Carriage returns are dropped, so text with CR LF line ends gives the same value
                // as text with LF alone.
                for (char c : value)
                    if (c != '\r') cleaned += c;
                token = {TokenKind::Value, cleaned, startLine};
                // Continues right after the closing ";", so anything else on that line is read as
                // further tokens.
                pos_ = feed + 2;
                return true;
            }
            search = feed + 1;
        }
    }

    // A quoted value ends at the first matching quote followed by a blank or the end.
    bool Quoted(Token& token, SyntaxError& error) {
        char quote = text_[pos_];
        std::size_t start = pos_ + 1;
        for (std::size_t i = start; i < text_.size() && text_[i] != '\n'; ++i) {
            // In 'a'b' the second quote is followed by "b" and stays in the value; the third ends
            // it, giving a'b. The loop stops at a line feed, so a quoted value cannot span lines
            // and line_ needs no change.
            if (text_[i] == quote && (i + 1 == text_.size() || IsBlank(text_[i + 1]))) {
                token = {TokenKind::Value, text_.substr(start, i - start), line_};
                pos_ = i + 1;
                return true;
            }
        }
        error = {line_, "quoted value is not closed on its line"};
        return false;
    }

    // Next calls this only on a character that is not blank, so the word has at least one
    // character. Quoted values never come here, which is how a value such as "loop_" or "_x" can
    // be written without being taken for syntax.
    bool Word(Token& token, SyntaxError& error) {
        std::size_t start = pos_;
        while (pos_ < text_.size() && !IsBlank(text_[pos_])) ++pos_;
        std::string word = text_.substr(start, pos_ - start);
        if (word[0] == '_') {
            token = {TokenKind::Tag, word, line_};
        } else if (StartsWithNoCase(word, "data_")) {
            token = {TokenKind::Data, word.substr(5), line_};
        } else if (StartsWithNoCase(word, "save_")) {
            // The name keeps its case. A bare "save_" leaves it empty, which the parser takes as
            // the end of the open frame.
            token = {TokenKind::Save, word.substr(5), line_};
        } else if (Lower(word) == "loop_") {
            // The whole word must match: "loop_x" is a plain value, while "data_x" is a heading
            // because only its prefix is compared.
            token = {TokenKind::Loop, word, line_};
        } else if (StartsWithNoCase(word, "global_") || Lower(word) == "stop_") {
            error = {line_, "\"" + word + "\" is not used in dictionary text"};
            return false;
        } else {
            token = {TokenKind::Value, word, line_};
        }
        return true;
    }

    const std::string& text_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

// "_category.keyword" split into lower-case parts; false when there is no dot.
bool SplitTag(const std::string& tag, std::string& category, std::string& keyword) {
    std::size_t dot = tag.find('.');
    // Refuses "_.k", where the dot is at 1 and the category is empty, and "_c.", which has no
    // keyword. "_Item.Name" has its dot at 5 and gives "item" and "name"; any later dot stays in
    // the keyword.
    if (dot == std::string::npos || dot == 1 || dot + 1 == tag.size()) return false;
    category = Lower(tag.substr(1, dot - 1));
    keyword = Lower(tag.substr(dot + 1));
    return true;
}

// Builds blocks and frames from the token stream.
class Parser {
public:
    Parser(const std::string& text, std::vector<Block>& blocks) : scanner_(text), blocks_(blocks) {}

    // The first Advance loads the token that Statement looks at. Every successful statement leaves
    // token_ on the first token it did not use, and uses at least one, so the loop ends. Text
    // without tokens succeeds with no blocks.
    bool Run(SyntaxError& error) {
        if (!Advance(error)) return false;
        while (token_.kind != TokenKind::End) {
            if (!Statement(error)) return false;
        }
        if (frame_ != nullptr && inSaveFrame_) {
            error = {frame_->line, "save frame \"" + frame_->name + "\" is not closed"};
            return false;
        }
        return true;
    }

private:
    bool Advance(SyntaxError& error) { return scanner_.Next(token_, error); }

    bool Statement(SyntaxError& error) {
        switch (token_.kind) {
        case TokenKind::Data: return DataHeading(error);
        case TokenKind::Save: return SaveHeading(error);
        case TokenKind::Loop: return Loop(error);
        case TokenKind::Tag: return Pair(error);
        // An item takes one value, so in "_c.k 1 2" the "2" arrives here. Values after a loop's
        // names do not, since Loop takes them all.
        case TokenKind::Value:
            error = {token_.line, "value \"" + token_.text + "\" has no item name"};
            return false;
        case TokenKind::End: return true;
        }
        return true;
    }

    bool DataHeading(SyntaxError& error) {
        if (inSaveFrame_) {
            error = {token_.line, "data block heading inside save frame \"" + frame_->name + "\""};
            return false;
        }
        if (token_.text.empty()) {
            error = {token_.line, "data block heading without a name"};
            return false;
        }
        blocks_.emplace_back();
        blocks_.back().own.name = token_.text;
        blocks_.back().own.line = token_.line;
        // Adding a block may move the earlier ones in the vector, so frame_ is set anew right
        // after it.
        frame_ = &blocks_.back().own;
        return Advance(error);
    }

    bool SaveHeading(SyntaxError& error) {
        if (blocks_.empty()) {
            error = {token_.line, "save frame before the first data block"};
            return false;
        }
        // Save frames belong to the latest block. A heading with a name opens a frame and one
        // without closes it; frames do not nest.
        Block& block = blocks_.back();
        if (token_.text.empty()) {
            if (!inSaveFrame_) {
                error = {token_.line, "save_ closes no save frame"};
                return false;
            }
            inSaveFrame_ = false;
            // Items after the closing save_ go to the block's own tables again.
            frame_ = &block.own;
            return Advance(error);
        }
        if (inSaveFrame_) {
            error = {token_.line, "save frame \"" + token_.text + "\" inside save frame \"" +
                                      frame_->name + "\""};
            return false;
        }
        block.frames.emplace_back();
        block.frames.back().name = token_.text;
        block.frames.back().line = token_.line;
        frame_ = &block.frames.back();
        inSaveFrame_ = true;
        return Advance(error);
    }

    bool NeedFrame(SyntaxError& error) {
        if (frame_ != nullptr) return true;
        error = {token_.line, "item before the first data block"};
        return false;
    }

    // "_c.k value": one more column of the category's single row.
    bool Pair(SyntaxError& error) {
        if (!NeedFrame(error)) return false;
        // Copied because Advance overwrites token_, while the name and line are still needed for
        // the table and the errors.
        Token tag = token_;
        std::string category, keyword;
        if (!SplitTag(tag.text, category, keyword)) {
            error = {tag.line, "item name \"" + tag.text + "\" has no category"};
            return false;
        }
        if (!Advance(error)) return false;
        if (token_.kind != TokenKind::Value) {
            error = {tag.line, "item \"" + tag.text + "\" has no value"};
            return false;
        }
        Table& table = frame_->tables[category];
        if (table.columns.empty()) table.line = tag.line;
        // More than one row means a loop filled this table, and a single value could not complete
        // all its rows. A table with one row takes the new column, even if a loop made it.
        if (table.rows.size() > 1) {
            error = {tag.line, "item \"" + tag.text + "\" outside the loop of its category"};
            return false;
        }
        if (table.Column(keyword) >= 0) {
            error = {tag.line, "item \"" + tag.text + "\" given twice"};
            return false;
        }
        table.columns.push_back(keyword);
        // The first item creates the row and later ones extend it, so row 0 has one value per
        // column: "_c.a 1" and "_c.b 2" give columns a, b and the row 1, 2.
        if (table.rows.empty()) table.rows.emplace_back();
        table.rows[0].push_back(token_.text);
        return Advance(error);
    }

    // "loop_", its tags (one category), then values filling whole rows.
    bool Loop(SyntaxError& error) {
        if (!NeedFrame(error)) return false;
        // Faults in the loop as a whole, such as a wrong number of values, are reported at the
        // loop_ line, which token_ has left by then.
        int loopLine = token_.line;
        if (!Advance(error)) return false;
        std::string category;
        std::vector<std::string> keywords;
        while (token_.kind == TokenKind::Tag) {
            std::string tagCategory, keyword;
            if (!SplitTag(token_.text, tagCategory, keyword)) {
                error = {token_.line, "item name \"" + token_.text + "\" has no category"};
                return false;
            }
            // SplitTag never yields an empty category, so empty means that no name has been read
            // yet.
            if (!category.empty() && tagCategory != category) {
                error = {token_.line, "loop mixes categories \"" + category + "\" and \"" +
                                          tagCategory + "\""};
                return false;
            }
            for (const std::string& k : keywords) {
                if (k == keyword) {
                    error = {token_.line, "item \"" + token_.text + "\" given twice in a loop"};
                    return false;
                }
            }
            category = tagCategory;
            keywords.push_back(keyword);
            if (!Advance(error)) return false;
        }
        if (keywords.empty()) {
            error = {loopLine, "loop without item names"};
            return false;
        }
        std::vector<std::string> values;
        while (token_.kind == TokenKind::Value) {
            values.push_back(token_.text);
            if (!Advance(error)) return false;
        }
        // Whole rows are required: 5 values for 2 names leave a remainder of 1 and fail. The
        // slicing below relies on this to stay within the values.
        if (values.empty() || values.size() % keywords.size() != 0) {
            error = {loopLine, "loop of \"" + category + "\" has " + std::to_string(values.size()) +
                                   " values for " + std::to_string(keywords.size()) + " names"};
            return false;
        }
        Table& table = frame_->tables[category];
        // A loop must be the first to give its category in this frame, whether a single item or
        // another loop came before.
        if (!table.columns.empty()) {
            error = {loopLine, "category \"" + category + "\" given twice"};
            return false;
        }
        table.line = loopLine;
        table.columns = keywords;
        // With 3 names and 6 values, i takes 0 and 3 and makes two rows of three.
        for (std::size_t i = 0; i < values.size(); i += keywords.size())
            table.rows.emplace_back(values.begin() + static_cast<std::ptrdiff_t>(i),
                                    values.begin() + static_cast<std::ptrdiff_t>(i + keywords.size()));
        // No Advance here: reading the values already stopped at the first token after the loop.
        return true;
    }

    Scanner scanner_;
    std::vector<Block>& blocks_;
    Token token_{};
    // Null until the first data block heading, then the frame that receives items: a block's own
    // or one of its save frames.
    Frame* frame_ = nullptr;
    // True while frame_ is a save frame, so frame_ is never null when this is set.
    bool inSaveFrame_ = false;
};

}  // namespace

// Earlier contents of blocks are dropped. The parser fills blocks directly, so after a failure it
// still holds what was read before the error; callers should go by the result.
bool ReadDdl2(const std::string& text, std::vector<Block>& blocks, SyntaxError& error) {
    blocks.clear();
    Parser parser(text, blocks);
    return parser.Run(error);
}

}  // namespace ddl2
