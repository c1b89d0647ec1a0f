// Writes NMR-STAR text: a data block of save frames with free tags and loops, each value under
// the delimiter the STAR library says it needs to read back unchanged.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

class StarTextWriter {
public:
    explicit StarTextWriter(std::ostream& out) : out_(out) {}

    void data_block(const std::string& name);
    void begin_save_frame(const std::string& name);
    void end_save_frame();
    // A free tag and its value; a framecode value is written with its "$".
    void item(const std::string& tag, const std::string& value, bool framecode = false);
    void begin_loop(const std::vector<std::string>& tags);
    // One row of the open loop: as many values as the loop has tags.
    void row(const std::vector<const std::string*>& values,
             const std::vector<bool>* framecodes = nullptr);
    void end_loop();

    // The value as it must stand in STAR text (quoted, or as a text field with its line ends).
    static std::string formatted(const std::string& value, bool framecode = false);
    // Why `formatted` cannot write a value so that every reader gives it back as it is, in words
    // for the depositor; null when it can. A value too long for the STAR reader's one token
    // fails, and a text field whose line begins with ";", which ends it.
    static const char* Unwritable(std::string_view value);

private:
    std::ostream& out_;
};
