// zintral: copies a text file to one that holds only 7-bit bytes, expanding tabs and asking the
// user at the terminal for a 7-bit replacement of every byte of value 128 or more.
#include "OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

enum class Message { ArgumentCount, OpenFailed, SameFile, ReadFailed, WriteFailed, NoReply };

struct MessageText {
    Message id;
    const char* format; // takes the path, then the system's error text, where it has them
};

constexpr MessageText MESSAGES[] = {
    {Message::ArgumentCount, "Error: needs 2 arguments: inputfile  outputfile\n"},
    {Message::OpenFailed, "Error opening '%s': %s\n"},
    {Message::SameFile, "Error: the output '%s' is the input file itself\n"},
    {Message::ReadFailed, "Error reading '%s': %s\n"},
    {Message::WriteFailed, "Error writing '%s': %s\n"},
    {Message::NoReply, "Error: no reply on the standard input; '%s' is not written\n"},
};

void report(Message id, const std::string& path = "", int error = 0) {
    for (const auto& message : MESSAGES) {
        if (message.id == id)
            std::fprintf(stderr, message.format, path.c_str(), std::strerror(error));
    }
}

constexpr const char* PROMPT_FORMAT =
    "Found ASCII CODE = %d CHAR = ('%c') in line %d: Replace with ->";
constexpr int REPLY_BUFFER_SIZE = 255; // one read takes at most 254 characters of a reply line
constexpr int TAB_WIDTH = 8;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Where the copy stands: the input line for the prompts and the output column for the tabs.
struct Position {
    int line = 1;
    int column = 0;
};

// What a reply asks for: a 7-bit byte to write, nothing (an empty reply drops the byte), or
// the end of the dialogue because the standard input has no more replies.
struct Replacement {
    enum Kind { Byte, Drop, NoReply } kind;
    char byte = 0;
};

bool is_seven_bit(unsigned char c) {
    return c < 128;
}

// Asks until the first character of a reply is 7-bit, so the output keeps its promise whatever
// the terminal sends (a UTF-8 key yields a high first byte). Only the reply's first character
// counts; the rest of the line read is dropped, and a line longer than one read waits in the
// standard input for the next prompt.
Replacement ask_replacement(unsigned char high_byte, int line) {
    char reply[REPLY_BUFFER_SIZE];
    for (;;) {
        std::printf(PROMPT_FORMAT, high_byte, high_byte, line);
        std::fflush(stdout);
        if (!std::fgets(reply, sizeof reply, stdin))
            return {Replacement::NoReply};
        if (reply[0] == '\n')
            return {Replacement::Drop};
        if (is_seven_bit(static_cast<unsigned char>(reply[0])))
            return {Replacement::Byte, reply[0]};
    }
}

bool put_byte(char c, std::FILE* out, Position& position) {
    ++position.column;
    return std::putc(c, out) != EOF;
}

bool put_tab(std::FILE* out, Position& position) {
    const int blanks = TAB_WIDTH - position.column % TAB_WIDTH;
    for (int i = 0; i < blanks; ++i) {
        if (!put_byte(' ', out, position))
            return false;
    }
    return true;
}

enum class CopyResult { Done, ReadFailed, WriteFailed, NoReply };

// Copies one input byte: tabs expanded, high bytes replaced through the dialogue.
CopyResult copy_byte(int c, std::FILE* out, Position& position) {
    if (c == '\n') {
        const bool written = std::putc(c, out) != EOF;
        ++position.line;
        position.column = 0; // every line starts at column 0, so a leading tab is 8 blanks
        return written ? CopyResult::Done : CopyResult::WriteFailed;
    }
    if (c == '\t')
        return put_tab(out, position) ? CopyResult::Done : CopyResult::WriteFailed;
    if (is_seven_bit(static_cast<unsigned char>(c)))
        return put_byte(static_cast<char>(c), out, position) ? CopyResult::Done
                                                             : CopyResult::WriteFailed;
    const Replacement replacement = ask_replacement(static_cast<unsigned char>(c), position.line);
    if (replacement.kind == Replacement::NoReply)
        return CopyResult::NoReply;
    if (replacement.kind == Replacement::Drop)
        return CopyResult::Done;
    return put_byte(replacement.byte, out, position) ? CopyResult::Done : CopyResult::WriteFailed;
}

CopyResult copy_file(std::FILE* in, std::FILE* out) {
    Position position;
    int c;
    while ((c = std::getc(in)) != EOF) {
        const CopyResult result = copy_byte(c, out, position);
        if (result != CopyResult::Done)
            return result;
    }
    return std::ferror(in) ? CopyResult::ReadFailed : CopyResult::Done;
}

FileHandle open_file(const std::string& path, const char* mode) {
    FileHandle file(std::fopen(path.c_str(), mode));
    if (!file)
        report(Message::OpenFailed, path, errno);
    return file;
}

// Reports a failed copy; the output's private file goes with its holder.
bool check_copy(CopyResult result, const std::string& in_path, const std::string& out_path) {
    const int error = errno;
    switch (result) {
    case CopyResult::Done:
        return true;
    case CopyResult::ReadFailed:
        report(Message::ReadFailed, in_path, error);
        return false;
    case CopyResult::WriteFailed:
        report(Message::WriteFailed, out_path, error);
        return false;
    case CopyResult::NoReply:
        report(Message::NoReply, out_path);
        return false;
    }
    return false;
}

// Writing the output over the input would empty it before it is read.
bool is_input_file(std::FILE* in, const std::string& out_path) {
    const std::optional<FileId> input = file_id(fileno(in));
    return input && input == file_id(out_path);
}

// The copy goes to a private file renamed over the output only when complete, so a failed copy
// leaves the output as it was.
std::unique_ptr<OutputFile> create_output(const std::string& out_path) {
    std::unique_ptr<OutputFile> out = OutputFile::create(out_path);
    if (!out)
        report(Message::OpenFailed, out_path, errno);
    return out;
}

// Flushing the last buffered bytes, closing and renaming can each fail: a failed write too.
bool commit_output(OutputFile& out, const std::string& out_path) {
    if (out.commit())
        return true;
    report(Message::WriteFailed, out_path, errno);
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        report(Message::ArgumentCount);
        return 1;
    }
    const std::string in_path = argv[1];
    const std::string out_path = argv[2];
    FileHandle in = open_file(in_path, "rb");
    if (!in)
        return 1;
    if (is_input_file(in.get(), out_path)) {
        report(Message::SameFile, out_path);
        return 1;
    }
    std::unique_ptr<OutputFile> out = create_output(out_path);
    if (!out)
        return 1;
    return check_copy(copy_file(in.get(), out->stream()), in_path, out_path) &&
                   commit_output(*out, out_path)
               ? 0
               : 1;
}
