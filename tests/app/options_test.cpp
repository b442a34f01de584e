// The command line: where --max: and --fs are found, how the value is read, overrides, the upper
// limit of the segment count and its one-line message.
#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The arguments, then what must hold after parsing from a count of 1 and two_thirds_window true.
struct CommandLineCase {
    std::vector<std::string> arguments;  // without the program name
    std::int32_t segments;
    bool two_thirds;
    bool limit_message;  // one line on standard error naming the limit
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CommandLineCase.
void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << "{";
    for (const std::string& a : c.arguments) *os << " '" << a << "'";
    *os << " }";
}

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {
protected:
    // parse_command_line writes to globals that outlive a case, so each case resets them. An
    // expected count of 1 then means that the value was left alone.
    void SetUp() override {
        segment_count = 1;
        two_thirds_window = true;
    }
};

TEST_P(CommandLineTest, SetsCountAndWindowMode) {
    const CommandLineCase& c = GetParam();
    std::vector<std::string> storage = {"drawperf"};
    storage.insert(storage.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of storage, so storage must not grow or change after this loop.
    for (std::string& s : storage) argv.push_back(&s[0]);
    // As in main, argv ends with a null pointer that the count leaves out: argc comes from
    // storage, not from argv.
    argv.push_back(nullptr);

    ::testing::internal::CaptureStderr();
    parse_command_line(static_cast<int>(storage.size()), argv.data());
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(segment_count, c.segments);
    EXPECT_EQ(two_thirds_window, c.two_thirds);
    if (c.limit_message) {
        EXPECT_NE(err.find("1000000"), std::string::npos) << err;
        ASSERT_FALSE(err.empty());
        // The first newline must also be the last character. The emptiness check has to come
        // first: on an empty string find gives npos, which equals size() - 1 after wrapping, and
        // this would pass.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "exactly one line: " << err;
    } else {
        EXPECT_EQ(err, "");
    }
}

// The value follows an argument's last colon, so "--max:3:5" gives 5 and "--max:3:" changes
// nothing. An argument with --max: is not searched for --fs as well. A value below 1 is ignored
// silently, one above 1000000 is ignored with a message, and both keep the earlier count: 6 then
// 2147483647 leaves 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        CommandLineCase{{}, 1, true, false},
        CommandLineCase{{"--max:7"}, 7, true, false},
        CommandLineCase{{"--max:0"}, 1, true, false},
        CommandLineCase{{"--max:-3"}, 1, true, false},
        CommandLineCase{{"--max:abc"}, 1, true, false},
        CommandLineCase{{"--max:"}, 1, true, false},
        CommandLineCase{{"--max:3:"}, 1, true, false},
        CommandLineCase{{"--max:12x"}, 12, true, false},
        CommandLineCase{{"--max:3:5"}, 5, true, false},
        CommandLineCase{{"x--max:4"}, 4, true, false},
        CommandLineCase{{"--max: \t+42"}, 42, true, false},
        CommandLineCase{{"--max:0005"}, 5, true, false},
        CommandLineCase{{"--max:5", "--max:9"}, 9, true, false},
        CommandLineCase{{"--max:9", "--max:0"}, 9, true, false},
        CommandLineCase{{"--fs"}, 1, false, false},
        CommandLineCase{{"a--fsb"}, 1, false, false},
        CommandLineCase{{"--max:4--fs"}, 4, true, false},
        CommandLineCase{{"--fs", "--max:3"}, 3, false, false},
        CommandLineCase{{"-fs", "max:3", "--MAX:3", "other"}, 1, true, false},
        CommandLineCase{{"--max:1000000"}, 1000000, true, false},
        CommandLineCase{{"--max:1000001"}, 1, true, true},
        CommandLineCase{{"--max:6", "--max:2147483647"}, 6, true, true},
        CommandLineCase{{"--max:2147483648"}, 1, true, true},
        CommandLineCase{{"--max:99999999999999999999999"}, 1, true, true},
        CommandLineCase{{"--max:-99999999999999999999999"}, 1, true, false},
        CommandLineCase{{"--max:2000000", "--max:8"}, 8, true, true}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) {
        // "03_max_minus3": the case's number, then its arguments in letters, digits and '_'.
        std::string name = (info.index < 10 ? "0" : "") + std::to_string(info.index);
        for (const std::string& argument : info.param.arguments) {
            name += '_';
            const std::size_t start = argument.find_first_not_of('-');  // "--" of the option
            // An argument made only of dashes has no start position, so the loop is skipped and
            // adds nothing to the name.
            for (std::size_t i = start == std::string::npos ? argument.size() : start;
                 i < argument.size(); ++i) {
                const char c = argument[i];
                // GoogleTest accepts only letters, digits and '_' in these names. Other characters
                // become a single '_' per run, so "--max: \t+42" turns into "max_plus42".
                // Different arguments can end up alike, and the case number in front keeps the
                // names unique.
                if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                    name += c;
                else if (c == '-')
                    name += "minus";
                else if (c == '+')
                    name += "plus";
                else if (name.back() != '_')
                    name += '_';
            }
        }
        return info.param.arguments.empty() ? name + "_no_arguments" : name;
    });

}  // namespace
