// Tests of the log: golden entries (TZ fixed), the threshold per writer and
// level, the formatter's conversions and its full-buffer rule, opening and
// closing, and two processes appending to one log without interleaving.
#include "jeq_misclib.h"

#include "jeq_string_util.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Calls through a plain pointer escape the compiler's format checks, for the
// deliberately odd formats and arguments below.
void (*const unchecked_log)(int, const char*, ...) = jeq_log_message;
const char* volatile no_text = nullptr;

std::string date_at(time_t t) {
    char text[64];
    ctime_r(&t, text);
    jeq_clean_string(text);
    return text;
}

class Log : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        jeq_set_show_stdout(0);
        jeq_set_debug_level(2);
        path_ = dir_.file("velk.log");
    }
    void TearDown() override {
        jeq_set_debug_level(0); // no closing entry
        jeq_close_log();
        jeq_set_debug_level(2);
        jeq_set_show_stdout(0);
    }

    // Opens the log as `name` with the threshold given, and notes the time.
    void Open(const char* name, int threshold) {
        before_ = std::time(nullptr);
        ASSERT_EQ(jeq_open_log(name, path_.c_str()), 1);
        jeq_set_debug_level(threshold);
    }

    std::string Content() { return velk_test::read_file(path_); }

    // The log's content with every date between Open and now shown as "<date>".
    std::string Logged() {
        time_t after = std::time(nullptr);
        std::string content = Content();
        for (time_t t = before_; t <= after; ++t) {
            std::string date = date_at(t);
            for (size_t at; (at = content.find(date)) != std::string::npos;) {
                content.replace(at, date.size(), "<date>");
            }
        }
        return content;
    }

    velk_test::TempDir dir_;
    std::string path_;
    time_t before_ = 0;
};

TEST_F(Log, HeadersPerLevel) {
    struct Case {
        int threshold;
        int level;
        const char* entry; // empty: nothing written
    };
    const Case cases[] = {
        {2, 1, "Error message from prog on <date>\n--> [x]\n"},
        {2, 2, "Warning message from prog on <date>\n--> [x]\n"},
        {2, 3, ""},
        {3, 3, "Message from prog on <date>\n--> [x]\n"},
        {10, 4, "Debug[ 4] message from prog on <date> (    0.00 secs)\n--> [x]\n"},
        {10, 10, "Debug[10] message from prog on <date> (    0.00 secs)\n--> [x]\n"},
        {10, 11, ""},
        {10, 0, ""},
        {10, -1, ""},
        {0, 1, ""}, // threshold 0 turns the log off
    };
    for (const auto& c : cases) {
        velk_test::write_file(path_, "");
        Open("prog", c.threshold);
        jeq_log_message(c.level, "[%s]", "x");
        EXPECT_EQ(Logged(), (c.entry)) << "level " << c.level << " at " << c.threshold;
        jeq_set_debug_level(0);
        jeq_close_log();
    }
}

TEST_F(Log, BareTextLines) {
    Open("prog", 0);
    jeq_log_message_text(0, "zero %d", 0); // level 0 is at the threshold 0
    jeq_log_message_text(1, "above");
    jeq_set_debug_level(2);
    jeq_log_message_text(-5, "negative");
    jeq_print_log_message_text(2, "printed");
    jeq_print_log_message_text(3, "dropped");
    jeq_print_log_message_text(1, nullptr);
    EXPECT_EQ(Content(), "zero 0\nnegative\n--> printed\n--> (null)\n");
}

TEST_F(Log, FormatterConversions) {
    struct Case {
        const char* name;
        void (*log)();
        const char* text;
    };
    const Case cases[] = {
        {"string", [] { jeq_log_message(1, "[%s]", "x"); }, "[x]"},
        {"null string", [] { unchecked_log(1, "[%s]", no_text); }, "[(null)]"},
        {"int and double", [] { jeq_log_message(1, "%d %f %c", 3, 1.5, 'q'); }, "3 1.500000 q"},
        {"widths and lengths",
         [] {
             jeq_log_message(1, "%5.2f|%ld|%u|%x|%-4s|%03d|%lld", 2.0, -7L, 7u, 255, "ab", 5,
                             1LL << 40);
         },
         " 2.00|-7|7|ff|ab  |005|1099511627776"},
        {"star width and precision",
         [] { jeq_log_message(1, "[%*d|%.*s|%-*d]", 4, 7, 2, "abcd", 3, 1); }, "[   7|ab|1  ]"},
        {"percent and unknown", [] { unchecked_log(1, "100%% %y %n %"); }, "100% %y %n %"},
        {"negative star width and precision",
         [] { jeq_log_message(1, "[%*d|%.*f]", -4, 7, -1, 0.5); }, "[7   |0.500000]"},
        {"long widths still take their argument",
         [] { unchecked_log(1, "%0000000000000000000000000000000000000000000000005d %s", 7, "x"); },
         "00007 x"},
    };
    for (const auto& c : cases) {
        velk_test::write_file(path_, "");
        Open("p", 2);
        c.log();
        EXPECT_EQ(Logged(), (std::string("Error message from p on <date>\n--> ") + c.text + "\n"))
            << c.name;
        jeq_set_debug_level(0);
        jeq_close_log();
    }
}

TEST_F(Log, OverflowingConversionFlushesWhatIsBuilt) {
    Open("p", 2);
    std::string huge(250000, 'h'); // contributes at most 199,999 characters: too many
    jeq_log_message_text(1, "prefix %s suffix", huge.c_str());
    EXPECT_EQ(Logged(), ("Error message from p on <date>\n--> prefix \nprefix  suffix\n"));
}

TEST_F(Log, MessagesStayWithinTheirBuffer) {
    Open("p", 2);
    std::string big(199990, 'b');
    jeq_log_message_text(1, "%s0123456789abcdef", big.c_str());
    std::string content = Content();
    ASSERT_EQ(content.size(), 199999u + 1);
    EXPECT_EQ(content.substr(199985), std::string(5, 'b') + "012345678\n");
}

TEST_F(Log, ProgramNames) {
    struct Case {
        const char* name;
        std::string shown;
    };
    std::string longName(150, 'n');
    const Case cases[] = {{nullptr, "Unknown"}, {longName.c_str(), std::string(99, 'n')}, {"", ""}};
    for (const auto& c : cases) {
        velk_test::write_file(path_, "");
        Open(c.name, 1);
        jeq_log_message(1, "hi");
        EXPECT_EQ(Logged(), ("Error message from " + c.shown + " on <date>\n--> hi\n"));
        jeq_set_debug_level(0);
        jeq_close_log();
    }
}

TEST_F(Log, OpenCloseAndReopen) {
    jeq_log_message_text(1, "before any open"); // nothing open: nothing happens
    EXPECT_EQ(jeq_open_log("p", dir_.file("missing/dir/log").c_str()), 0);
    jeq_log_message(1, "dropped");
    EXPECT_EQ(jeq_open_log("p", nullptr), 1);
    jeq_log_message(1, "dropped");

    jeq_set_debug_level(2);
    ASSERT_EQ(jeq_open_log("p", path_.c_str()), 1); // the opening entry is a level-3 one
    EXPECT_EQ(Content(), "");

    jeq_set_debug_level(3);
    before_ = std::time(nullptr);
    std::string second = dir_.file("second.log");
    ASSERT_EQ(jeq_open_log("q", second.c_str()), 1);
    EXPECT_EQ(Logged(), ("Message from q on <date>\n--> Closing error log...\n"));
    path_ = second;
    jeq_close_log();
    EXPECT_EQ(Logged(), ("Message from q on <date>\n--> (Re)opening error log ... \n"
                         "Message from q on <date>\n--> Closing error log...\n"));
}

TEST_F(Log, EchoToStandardOutputOnlyWhenAskedFor) {
    Open("p", 10);
    testing::internal::CaptureStdout();
    jeq_log_message(1, "quiet");
    jeq_set_show_stdout(1);
    jeq_log_message(2, "shown");
    jeq_log_message(4, "debug stays in the log");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "--> shown\n");
}

TEST_F(Log, ConcurrentProcessesDoNotInterleave) {
    constexpr int kEntries = 150;
    constexpr size_t kTextSize = 30000; // far above a pipe's atomic size
    std::vector<pid_t> children;
    for (char fill : {'A', 'B'}) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::string name(1, fill);
            jeq_open_log(name.c_str(), path_.c_str());
            jeq_set_debug_level(2);
            std::string text(kTextSize, fill);
            for (int i = 0; i < kEntries; ++i) {
                jeq_log_message(1, "%s", text.c_str());
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::string content = Content();
    int counts[2] = {0, 0};
    size_t at = 0;
    while (at < content.size()) {
        size_t headerEnd = content.find('\n', at);
        ASSERT_NE(headerEnd, std::string::npos);
        std::string header = content.substr(at, headerEnd - at);
        ASSERT_EQ(header.rfind("Error message from ", 0), 0u) << header.substr(0, 80);
        char who = header[19];
        ASSERT_TRUE(who == 'A' || who == 'B');
        std::string expected = "--> " + std::string(kTextSize, who) + "\n";
        ASSERT_EQ(content.compare(headerEnd + 1, expected.size(), expected), 0)
            << "entry of " << who << " was split";
        ++counts[who - 'A'];
        at = headerEnd + 1 + expected.size();
    }
    EXPECT_EQ(counts[0], kEntries);
    EXPECT_EQ(counts[1], kEntries);
}

} // namespace
