// Helpers every test folder shares: private temporary folders, file reading and
// writing, and running a built program as a real process with its own
// arguments, environment and standard input.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace velk_test {

// A private folder (mode 0700) removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);
// The names in a folder, without "." and ".."; empty when it cannot be read.
std::set<std::string> files_in(const std::string& folder);
// The files a cvs module holds (paths below the module's folder, ",v" cut off); none without one.
std::set<std::string> cvs_module_files(const std::string& module);

// Copies the folder tree `from` to `to` (which must not exist yet), keeping modes and times.
// A file with several links (a program linked in from the build) is linked again, not copied;
// the text `from` inside the other files and inside symbolic links becomes `to`, so that a tree
// which names its own place works where it lands. False, with the reason in `why`, on failure.
bool copy_tree_relocated(const std::string& from, const std::string& to, std::string& why);

// Paths of the folders the build names (see VelkHelpers.cmake).
std::string program_path(const std::string& name);  // a built executable
std::string testdata_path(const std::string& name); // ../shared/testdata/<name>
std::string data_path(const std::string& name);     // ../shared/data/<name>
std::string source_path(const std::string& name);   // <project>/<name>

struct RunResult {
    int status = -1;   // exit status, or 128 + signal number
    std::string out;   // everything written to standard output
    std::string err;   // everything written to standard error
};

struct RunOptions {
    std::string stdin_data;                     // fed to the program, then closed
    std::map<std::string, std::string> env;     // set on top of the test's environment
    std::vector<std::string> unset_env;         // removed from the environment
    bool clear_env = false;                     // start from an empty environment
    std::string cwd;                            // working folder; empty keeps the test's
    std::string stdout_file; // when set, standard output goes to this existing file, uncaptured
};

// Runs `program` with `args` (argv[0] is the program path) and waits for it.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

} // namespace velk_test
