// The process-wide log: one append-mode log file per process, a level threshold
// (1 error, 2 warning, 3 message, 4 to 10 debug) and printf-style writers. Each
// entry reaches the file in one write, so entries of concurrent processes that
// share the file never interleave.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void jeq_set_debug_level(int level);
int jeq_get_debug_level(void);
void jeq_set_show_stdout(int on);
int jeq_get_show_stdout(void);

// 1 on success (also for a null path, which leaves no log open), 0 when the
// file cannot be opened.
int jeq_open_log(const char* programName, const char* path);
void jeq_close_log(void);

void jeq_log_message(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void jeq_log_message_text(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void jeq_print_log_message(int level, const char* text);
void jeq_print_log_message_text(int level, const char* text);

#ifdef __cplusplus
}
#endif
