// The lock that serialises the requests of one session (and the rewriting of its
// progress file): an exclusive advisory lock on "/tmp/lock-" + the locked path with
// every "/" replaced by "@". A process holds at most one such lock at a time.
#pragma once

#include <string>

// The lock file's name for a locked path.
std::string lock_file_name(const char* path);

// Takes the lock of path, waiting while another process holds it: 1 when held, 0 when
// the lock file cannot be opened or locked, or the name is not a plain file of this user.
int acquire_lock(const char* path);

// Removes the lock file's name and lets go of the lock, if this process holds one.
void release_lock(const char* path);
