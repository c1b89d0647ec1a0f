// pelorin: checks NMR-STAR files of assigned chemical shifts and answers with exit-code bits
// (the run itself is the checker library's driver).
#include "CheckerRun.h"

int main(int argc, char** argv) {
    return run_checker(argc, argv);
}
