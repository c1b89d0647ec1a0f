// The other side of the writers' comparison: gemmi used as a C++ library, built by
// bench/compare_with_gemmi.py with the flags of the project's release build, from whichever
// gemmi headers it is pointed at (Debian's, or a newer gemmi's). It reads a CIF or STAR file
// into gemmi's document and, when asked, writes it back; it prints the processor seconds of
// the write step (0 when there is none) and the process's peak resident KiB, as
// compare_driver does. The write is one function of its own, so that callgrind can count it
// alone (--toggle-collect=peer_write_step).
#include <gemmi/cif.hpp>
#include <gemmi/to_cif.hpp>
#include <gemmi/version.hpp>

#include "ProcessFigures.h"

#include <ctime>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

// Declared here only so that the check below can ask whether the headers define it: the
// newer gemmi takes its write options in this struct, the older one in an enum of styles.
namespace gemmi::cif {
struct WriteOptions;
}

namespace {

template <class Options>
concept OptionsStruct = requires { sizeof(Options); };

// Loop columns padded to their widest value, as ours are, or every value followed by one blank.
template <class Options = gemmi::cif::WriteOptions>
void write_document(std::ostream& os, const gemmi::cif::Document& doc, bool aligned) {
    if constexpr (OptionsStruct<Options>) {
        Options options;
        options.align_loops = aligned ? 30 : 0;
        gemmi::cif::write_cif_to_stream(os, doc, options);
    } else {
        gemmi::cif::write_cif_to_stream(os, doc,
                                        aligned ? gemmi::cif::Style::Aligned
                                                : gemmi::cif::Style::Simple);
    }
}

} // namespace

// The measured write: the output file opened, written whole and closed.
[[gnu::noinline]] bool peer_write_step(const gemmi::cif::Document& doc, const char* path,
                                       bool aligned) {
    std::ofstream os(path);
    write_document(os, doc, aligned);
    os.close();
    return !os.fail();
}

int main(int argc, char** argv) {
    const bool read_only = argc == 3 && std::strcmp(argv[1], "read") == 0;
    const bool write = argc == 5 && std::strcmp(argv[1], "write") == 0 &&
                       (std::strcmp(argv[4], "simple") == 0 || std::strcmp(argv[4], "aligned") == 0);
    if (!read_only && !write) {
        std::fprintf(stderr, "usage: gemmi_peer read <file> | write <file> <out> simple|aligned\n"
                             "(gemmi %s)\n", GEMMI_VERSION);
        return 2;
    }
    double seconds = 0;
    {
        gemmi::cif::Document doc = gemmi::cif::read_file(argv[2]);
        if (write) {
            const double start = process_figures::cpu_seconds();
            if (!peer_write_step(doc, argv[3], std::strcmp(argv[4], "aligned") == 0)) {
                std::fprintf(stderr, "%s: cannot be written\n", argv[3]);
                return 1;
            }
            seconds = process_figures::cpu_seconds() - start;
        }
    }
    std::printf("%.6f %ld\n", seconds, process_figures::peak_kib());
    return 0;
}
