// The operation driver: brings the request's files into the session, carries out the
// operation the request names ("edit", "precheck" or "validate") through its driver,
// and stores the state (start-up removes the request's upload folder when it ends).
#include <cstring>
#include <memory>

#include "CgiStartup.h"
#include "CifStateObj.h"
#include "DepositedSession.h"
#include "OperationDriver.h"
#include "PageSkeleton.h"
#include "RequestDecoding.h"
#include "SessionFileChecks.h"
#include "SessionHold.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

int main(int, char** argv)
{
    velk_get_environment(2, argv[0]);
    jeq_open_log(argv[0], VELK_LOGFILE_NAME);
    jeq_set_debug_level(JEQ_GLOBAL_DEBUG_LEVEL);

    // A request that names no existing session has nothing to operate on.
    if (html_advise_missing_directory(stdout, VELK_SESSION_PATH, VELK_HOME_PATH) == 0) {
        const CgiText op(velk_get_cgi_parameter("op"));
        require_session_operation(op.get());
        // Every operation writes the session's state, and the restart, the checks and the
        // validation its tables and folder: a deposited session is only viewed.
        refuse_deposited_session();
        // An unreadable state would make a prepared session look new, and the import would
        // then put the default entry over its data: such a request changes nothing. The
        // restart builds the view anew; the checks and the validation read it as it is.
        require_restorable_session();
        const bool edit = op == nullptr || *op.get() == '\0' || std::strcmp(op.get(), "edit") == 0;
        if (!edit) require_readable_session(NEED_SESSION_FILES);
        auto state = std::make_unique<CifStateObj>(VELK_STATE_OBJECT_FILE_PATH, "state", CifStateObj::MODE_UPDATE, 0);
        const std::unique_ptr<UPD_HANDLE> handle(operation_file_handle(state.get()));
        run_session_operation(op.get(), handle.get(), state.get());
        state->Close();
        release_session_hold();
    }

    jeq_close_log();
    return 0;
}
