// Implementation of the shared test helpers: temporary folders and running
// programs through fork and exec with pipes for all three standard streams.
#include "TestSupport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Gives tests temporary folders, file access, relocated copies of folder trees and runs of real
// programs. run_program prepares arguments and environment, forks, lets pump exchange data with
// the child until both outputs close, and only then collects the exit status. copy_tree_relocated
// wraps the recursive copy_entry, which builds on files_in and read_file. TempDir, read_file,
// write_file and run_program report failures by throwing, whereas the tree copy returns false with
// a reason.
extern char** environ;

namespace velk_test {

// mkdtemp overwrites the X characters in place, so it gets a writable, null-terminated copy of the
// template. An empty TMPDIR counts as unset and falls back to /tmp.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/velk-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    }
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form reports a failed removal in ec instead of throwing out of a destructor;
    // what could not be removed stays behind.
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Output may still sit in the stream's buffer, so the flush is what brings a write error to
    // light here. A failed open is caught by the same test.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

// access follows symbolic links, so a link whose target is gone counts as not existing.
bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::set<std::string> files_in(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.insert(name);
        }
        closedir(d);
    }
    return names;
}

std::set<std::string> cvs_module_files(const std::string& module) {
    std::set<std::string> files;
    std::error_code e;
    // A module folder that cannot be opened sets e and the loop never starts; an error on the way
    // ends the walk with the names found so far. A file "sub/a.c,v" is returned as "sub/a.c".
    for (auto it = std::filesystem::recursive_directory_iterator(module, e);
         !e && it != std::filesystem::recursive_directory_iterator(); it.increment(e)) {
        const std::string rel = std::filesystem::relative(it->path(), module).string();
        if (it->is_regular_file() && rel.ends_with(",v")) files.insert(rel.substr(0, rel.size() - 2));
    }
    return files;
}

namespace {

std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // is not replaced again: "/a" to "/a/b" turns "/a/x" into "/a/b/x" and stops.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Copies one entry and, for a folder, calls itself for each name inside. The two roots are passed
// down unchanged because they are the texts to replace, while from and to grow with the depth. On
// the first failure it stops with the reason in why, and leaves what was already copied.
bool copy_entry(const std::string& from, const std::string& to, const std::string& oldRoot,
                const std::string& newRoot, std::string& why) {
    struct stat st {};
    // lstat looks at a symbolic link itself; stat would follow it and the link would be copied as
    // its target.
    if (lstat(from.c_str(), &st) != 0) {
        why = "cannot read " + from;
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(from, ec).string();
        if (ec || symlink(replaced_all(target, oldRoot, newRoot).c_str(), to.c_str()) != 0) {
            why = "cannot link " + to;
            return false;
        }
        return true;
    }
    if (S_ISDIR(st.st_mode)) {
        if (mkdir(to.c_str(), st.st_mode & 07777) != 0) {
            why = "cannot make " + to;
            return false;
        }
        for (const std::string& name : files_in(from)) {
            if (!copy_entry(from + "/" + name, to + "/" + name, oldRoot, newRoot, why)) {
                return false;
            }
        }
    } else if (st.st_nlink > 1) {
        // The new name shares the original's inode, so the early return also keeps the chmod and
        // time setting below away from the original file. A hard link needs both trees on one file
        // system.
        if (link(from.c_str(), to.c_str()) != 0) {
            why = "cannot link " + to;
            return false;
        }
        return true;
    } else {
        // O_EXCL makes the copy fail rather than overwrite a file that is already there.
        const int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 07777);
        const std::string content = replaced_all(read_file(from), oldRoot, newRoot);
        const bool written = fd >= 0 && write(fd, content.data(), content.size()) ==
                                            static_cast<ssize_t>(content.size());
        if (fd >= 0) {
            close(fd);
        }
        if (!written) {
            why = "cannot write " + to;
            return false;
        }
    }
    // Modes as the tree had them, whatever the umask; times too, for programs that compare them.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    // For a folder this must come after its entries are made, since each new entry changes the
    // folder's modification time.
    if (chmod(to.c_str(), st.st_mode & 07777) != 0 || utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) {
        why = "cannot set the mode or times of " + to;
        return false;
    }
    return true;
}

} // namespace

bool copy_tree_relocated(const std::string& from, const std::string& to, std::string& why) {
    // read_file reports by throwing; the catch turns that into the same false and reason as other
    // failures.
    try {
        return copy_entry(from, to, from, to, why);
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
}

std::string program_path(const std::string& name) { return std::string(VELK_BIN_DIR) + "/" + name; }
std::string testdata_path(const std::string& name) {
    return std::string(VELK_TESTDATA_DIR) + "/" + name;
}
std::string data_path(const std::string& name) { return std::string(VELK_DATA_DIR) + "/" + name; }
std::string source_path(const std::string& name) {
    return std::string(VELK_SOURCE_DIR) + "/" + name;
}

namespace {

// The order decides conflicts: inherited variables first, then removals, then the test's own
// settings, so a name in both unset_env and env ends up set. The map leaves one entry per name.
std::vector<std::string> build_environment(const RunOptions& options) {
    std::map<std::string, std::string> vars;
    if (!options.clear_env) {
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry(*e);
            auto eq = entry.find('=');
            if (eq != std::string::npos) {
                vars[entry.substr(0, eq)] = entry.substr(eq + 1);
            }
        }
    }
    for (const auto& name : options.unset_env) {
        vars.erase(name);
    }
    for (const auto& [name, value] : options.env) {
        vars[name] = value;
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : vars) {
        out.push_back(name + "=" + value);
    }
    return out;
}

// The pointers lead into the given strings, which must stay alive and unchanged while the result
// is in use. The closing null is the end mark execve expects.
std::vector<char*> c_pointers(std::vector<std::string>& strings) {
    std::vector<char*> ptrs;
    for (auto& s : strings) {
        ptrs.push_back(s.data());
    }
    ptrs.push_back(nullptr);
    return ptrs;
}

// Moves data between the child's pipes until both output pipes reach end of file.
void pump(int in_fd, int out_fd, int err_fd, const std::string& input, RunResult& result) {
    size_t written = 0;
    // With nothing to send, closing at once lets a child that reads its input see end of file.
    if (input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    char buf[65536];
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3];
        int n = 0;
        int idx_in = -1, idx_out = -1, idx_err = -1;
        if (in_fd >= 0) {
            fds[n] = {in_fd, POLLOUT, 0};
            idx_in = n++;
        }
        if (out_fd >= 0) {
            fds[n] = {out_fd, POLLIN, 0};
            idx_out = n++;
        }
        if (err_fd >= 0) {
            fds[n] = {err_fd, POLLIN, 0};
            idx_err = n++;
        }
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // Any event counts, errors included: if the child has closed its input, the write fails
        // and the descriptor is closed below. A partial write only advances the count, and the
        // remainder waits for the next round.
        if (idx_in >= 0 && fds[idx_in].revents != 0) {
            ssize_t w = write(in_fd, input.data() + written, input.size() - written);
            if (w > 0) {
                written += static_cast<size_t>(w);
            }
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
        auto drain = [&](int idx, int& fd, std::string& sink) {
            if (idx < 0 || fds[idx].revents == 0) {
                return;
            }
            // A hang-up also leads here, and the read then returns 0 once the pipe is empty.
            // Setting the descriptor to -1 is what lets the outer loop end.
            ssize_t r = read(fd, buf, sizeof buf);
            if (r > 0) {
                sink.append(buf, static_cast<size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                close(fd);
                fd = -1;
            }
        };
        drain(idx_out, out_fd, result.out);
        drain(idx_err, err_fd, result.err);
    }
    // A child can close both outputs without having read all its input, which leaves this end
    // open.
    if (in_fd >= 0) {
        close(in_fd);
    }
}

} // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<std::string> env_strings = build_environment(options);
    std::vector<char*> argv = c_pointers(argv_strings);
    std::vector<char*> envp = c_pointers(env_strings);

    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // A child that exits before reading its input must not kill the test.
    signal(SIGPIPE, SIG_IGN);
    pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        if (!options.stdout_file.empty()) {
            // Without O_CREAT a missing file ends the child with 126. The file is opened before
            // the change of folder, so a relative path starts from the test's folder, not from
            // cwd.
            int fd = open(options.stdout_file.c_str(), O_WRONLY);
            if (fd < 0 || dup2(fd, 1) < 0) {
                _exit(126);
            }
            close(fd);
        }
        // The child must drop its own copy of the input pipe's write end, or it would never see
        // end of file on standard input.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
            close(fd);
        }
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) {
            _exit(126);
        }
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied
        // from the test process.
        _exit(127);
    }
    // While the parent still held the write ends of the output pipes, pump would never read end of
    // file from them.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // Non-blocking input so a large write cannot stall while the child's output fills up.
    fcntl(in_pipe[1], F_SETFL, fcntl(in_pipe[1], F_GETFL) | O_NONBLOCK);
    RunResult result;
    // Draining comes before waitpid: a child blocked on a full output pipe would never exit.
    pump(in_pipe[1], out_pipe[0], err_pipe[0], options.stdin_data, result);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // A child killed by signal 9 gives 137, as a shell reports it.
        result.status = 128 + WTERMSIG(status);
    }
    return result;
}

} // namespace velk_test
