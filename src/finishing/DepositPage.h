// The deposit and preview page: the session's state and the form that sends the deposit or
// preview request to the finishing program.
#pragma once

#include <cstdio>

// Writes the whole answer for the started-up request: "prvmode" = "deposit" asks for the
// deposit form, anything else for the preview form. Returns the exit status.
int write_deposit_page(FILE* out);
