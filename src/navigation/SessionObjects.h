// The objects a navigation page works on, opened in the order every program of a session
// keeps (the table file always before the flag store, so that two requests of one session
// never wait for each other crosswise): dictionary, view, table file, flag store.
#pragma once

#include <memory>
#include <string>

#include "CifBuilder.h"

class CifFileObj;
class CifViewObj;
class QarnUtils;

class SessionObjects {
public:
    // Opens the session's dictionary copy, view, table file (update mode, holding its lock)
    // and flag store; the block is the table file's first data block.
    SessionObjects();
    // Releases the flag store first (which stores it), then the table file as far as it is
    // still open (writing what was handed to it), the view and the dictionary.
    ~SessionObjects();
    SessionObjects(const SessionObjects&) = delete;
    SessionObjects& operator=(const SessionObjects&) = delete;

    CifBuilder& dictionary() { return dictionary_; }
    CifViewObj* view() { return view_.get(); }
    CifFileObj* file() { return file_.get(); }
    QarnUtils* flags() { return flags_.get(); }
    const char* block() const { return block_.c_str(); }

    // Writes what was handed to the table file and closes it: 0, or the negative code of a
    // write that failed (a full disk).
    int close_table_file();
    // Lets the table file go without writing anything, whatever changed in memory.
    void discard_table_file();

private:
    CifBuilder dictionary_;
    std::unique_ptr<CifViewObj> view_;
    std::unique_ptr<CifFileObj> file_;
    std::unique_ptr<QarnUtils> flags_;
    std::string block_;
};
