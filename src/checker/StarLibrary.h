// The one place where the checker reaches the STAR library: the message list it shares with the
// parser (StarErrEntry records in starErrReport), the parser's input and switches, the syntax
// tree and the writer's output stream. The library defines AST and os.
#pragma once

#include "StarErrReport.h"
#include "StarParser.h"
#include "StarScanner.h"
#include "StarWriter.h"
#include "vorrant2.h"
