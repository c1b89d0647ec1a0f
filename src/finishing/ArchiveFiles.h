// The archive files of a deposition: the session's tables as one CIF text, its copy under
// the entry's interface-file name and the NMR-STAR file the site's converter and
// post-processing script make of it.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

class CifFileObj;

// A step of the archive work that did not produce what the deposition needs (a converter
// or script missing or failing); the worker stops and reports it.
struct ArchiveStepError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The final NMR-STAR file of the code: qrn<code>.nmrif.post.nmrstr in the session folder.
std::string nmrstar_file_name(const char* code);

// Stamps today's date and the experimental method into the in-memory tables, writes
// new-entry-current.cif and qrn<code>.nmrif in the session folder, runs the converter and
// the post-processing script, and puts the final NMR-STAR file's path into outFile (4096
// bytes). -1 when the block has no table Entry, else 0. Throws ArchiveStepError when the
// converter or the script is missing, fails or leaves no output, or when the CIF text
// cannot be written, and FileCopyError when the interface file cannot be.
int generate_nmrstar_file(CifFileObj* tableFile, const char* blockId, char* outFile,
                          const char* code, bool isQoxDeposition);

// Runs a program without a shell (runcmd), with `input` (when given) as its standard input,
// and throws ArchiveStepError naming `what` when it is missing or ends with a non-zero status.
void run_required_program(const char* what, const char* prog, const std::vector<std::string>& args,
                          const char* workDir, const char* log, const std::string* input = nullptr);

// Converts the NMR-STAR file inFile of the session folder into the interface file (its
// extension replaced by ".nmrif", handed back in nmrifFile) and that into a PDBx file (".pdbx.cif",
// its path put into pdbxFile, 4096 bytes) for the entry entryId, through the configured
// converter command lines run by csh in the session folder; every value on those lines is
// quoted for csh. Their output is appended to the interface file's name + ".log". 0, or -1 when a
// value cannot be quoted (nothing runs then).
int generate_pdbx_file(char* pdbxFile, std::string& nmrifFile, const char* inFile, const char* code,
                       const char* entryId);
