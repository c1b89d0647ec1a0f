// kolbrim: converts an entry between the NMR-interface table file and the archive's PDBx table
// file, in either direction, driven by two mapping dictionaries.
#include "ConverterDriver.h"

int main(int argc, char** argv) {
    return run_kolbrim(argc, argv);
}
