// Opening and closing the session's dictionary, view, table file and flag store for the
// navigation pages, always in one order.
#include "SessionObjects.h"

#include "CifFileObj.h"
#include "CifViewObj.h"
#include "FileNavigator.h"
#include "QarnUtils.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

namespace {

// The layout of every session table file.
constexpr int kLineLength = 140;
const char* const kNullValue = "?";

} // namespace

SessionObjects::SessionObjects() : dictionary_(VELK_MDATA_DICT_PATH)
{
    dictionary_.BuildDictionaryList();
    dictionary_.SetContext(VELK_MDATA_DICT_NAME);
    jeq_log_message(10, "Opening view object store %s", VELK_VIEW_OBJECT_FILE_PATH);
    view_ = std::make_unique<CifViewObj>(VELK_VIEW_OBJECT_FILE_PATH, VELK_VIEW_NAME, 0);
    file_ = std::make_unique<CifFileObj>(VELK_TABLE_OBJECT_FILE_PATH, UPDATE_MODE, kLineLength, kNullValue, 0, 0);
    flags_ = std::make_unique<QarnUtils>(VELK_QARN_UTILS_FNAME);
    std::unique_ptr<char[]> block(file_->GetBlockName(0));
    block_ = block ? block.get() : "";
}

SessionObjects::~SessionObjects()
{
    flags_.reset();
    file_.reset();
    if (view_) view_->Close();
}

int SessionObjects::close_table_file()
{
    return file_ ? file_->CloseFile(TblFileObj::MAKE_BIN, 0) : 0;
}

void SessionObjects::discard_table_file()
{
    // The table file's own reset drops its store unwritten (the file object's hides it).
    if (file_) file_->TblFileObj::Reset();
}
