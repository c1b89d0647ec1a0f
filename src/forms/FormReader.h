// The form reader's request: a posted data-group form is checked into a diagnostics page,
// its rows replace the group's stored rows (new iterations, replicas, extra blank rows and
// deletions included), the after-save rules run, the category list is rewritten and the
// browser is sent back to the form.
#pragma once

#include <optional>
#include <string>

// Extra blank rows a category may ask for at once, as the form's selector offers them.
inline constexpr int MAX_EXTRA_BLANK_ROWS = 15;

// The iteration mode of a post: 0 plain save, 1 one new iteration, -(n+1) a replica of
// iteration n. deleteGroupId is the delete button's value ("" when none was pressed).
int form_iteration_mode(const char* submit, const char* deleteGroupId, const char* sfidUrl);

// The count of an "iExtra_" field ("Sf_ID count"): 0 unless it is a pair whose count lies
// within 0 .. MAX_EXTRA_BLANK_ROWS; sfId gets the leading number.
int form_extra_blank_rows(const char* field, int& sfId);

// The refresh address back to the form-drawing program, request values percent-encoded;
// without an Sf_ID the form shows every iteration.
std::string form_refresh_address(const char* ufid, const char* group, std::optional<int> sfId);

// Handles the whole request after start-up and the log are in place; the exit status.
// A request that fails after it started to change tables ends without writing them, so the
// session's table file stays as it was before the post.
int velk_read_group_form();
