/*
 * Checks how tarn::args takes a command line apart: options are pulled out by name from any
 * position, and what is left is popped from the front as positional arguments. Each test builds a
 * command_line, which owns the text, and gets its reader from make(). A successful read removes
 * what it used, so the order of calls within a test matters. Failures are checked by their exact
 * message and, in several tests, by the list being unchanged afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/test_util.hpp"
#include "tarn/args.hpp"

namespace
{
    /// An argument reader over the given arguments, argv[0] being a program name.
    struct command_line
    {
        // The strings must all be in place before any pointer is taken: inserting the program name
        // moves the others, and a short string may keep its characters inside the object, so
        // earlier pointers would dangle. Copying a command_line would likewise leave the copy
        // pointing into the source's text.
        explicit command_line(std::vector<std::string> list) : storage(std::move(list))
        {
            storage.insert(storage.begin(), "prog");
            for (std::string& s : storage)
                pointers.push_back(s.data());
        }

        // The count includes the program name, but there is no null entry after the last pointer
        // as a real argv has, so the reader has to go by the count.
        tarn::args make() { return tarn::args(static_cast<int>(pointers.size()), pointers.data()); }

        std::vector<std::string> storage;
        std::vector<char*> pointers;
    };

    /// What remains, read by popping strings.
    std::vector<std::string> remaining(tarn::args& a)
    {
        // This empties the reader, so it comes last in a test. It throws if an empty argument is
        // left, because popping one as a string is refused.
        std::vector<std::string> out;
        while (!a.is_empty())
            out.push_back(a.pop<std::string>());
        return out;
    }
}

TEST(args, rejects_broken_argument_vectors)
{
    char name[] = "prog";
    // Refused are a count below one, a null array and a null entry within the count. With a count
    // of 1 the null at index 1 lies outside the range, so the last reader is valid and empty.
    char* with_null[] = {name, nullptr, nullptr};
    expect_error([&] { tarn::args(0, with_null); }, "invalid command-line arguments");
    expect_error([&] { tarn::args(-1, with_null); }, "invalid command-line arguments");
    expect_error([&] { tarn::args(1, static_cast<char**>(nullptr)); }, "invalid command-line arguments");
    expect_error([&] { tarn::args(2, with_null); }, "invalid command-line arguments");
    tarn::args only_program(1, with_null);
    EXPECT_TRUE(only_program.is_empty());
}

TEST(args, reads_options_by_either_name_anywhere_and_removes_them)
{
    command_line cl({"g.dgm", "-e", "1e-4", "--flag", "x"});
    tarn::args a = cl.make();
    EXPECT_DOUBLE_EQ(a.read<double>("--epsilon", "-e", 7.0), 0.0001);
    EXPECT_TRUE(a.read_flag("--flag", "-f"));
    // The second read is false because the first one removed the flag from the list.
    EXPECT_FALSE(a.read_flag("--flag", "-f"));
    EXPECT_EQ(a.read<double>("--max-time", "-mt", 3.5), 3.5);
    EXPECT_EQ(remaining(a), (std::vector<std::string>{"g.dgm", "x"}));
}

TEST(args, absent_option_returns_default_and_changes_nothing)
{
    command_line cl({"a", "b"});
    tarn::args a = cl.make();
    EXPECT_EQ(a.read<std::string>("--fin", "-fi", "dflt"), "dflt");
    // The default comes back as given, and neither positional argument is taken for a value.
    EXPECT_EQ(a.read<unsigned long>("--ksize", "-k", 42), 42u);
    EXPECT_EQ(remaining(a), (std::vector<std::string>{"a", "b"}));
}

TEST(args, value_is_the_next_argument_whatever_it_looks_like)
{
    command_line cl({"--epsilon", "-1", "--qin", "--qout"});
    tarn::args a = cl.make();
    EXPECT_EQ(a.read<double>("--epsilon", "-e", 0.0), -1.0);
    // The text after --qin is consumed as its value even though it looks like an option, which
    // leaves nothing behind.
    EXPECT_EQ(a.read<std::string>("--qin", "-qi", ""), "--qout");
    EXPECT_TRUE(a.is_empty());
}

TEST(args, lookup_errors_name_the_long_option)
{
    struct case_t
    {
        std::vector<std::string> line;
        std::string message;
    };
    // Both names count towards one option, so -e followed by --epsilon is a duplicate just as -e
    // twice is. 1e999 is well formed but too large for a double.
    const std::vector<case_t> cases = {
        {{"-e", "1", "--epsilon", "2"}, "duplicate option for --epsilon"},
        {{"-e", "1", "-e", "2"}, "duplicate option for --epsilon"},
        {{"x", "--epsilon"}, "missing argument for option --epsilon"},
        {{"x", "-e"}, "missing argument for option --epsilon"},
        {{"-e", "s10"}, "invalid argument 's10'"},
        {{"-e", "abc"}, "invalid argument 'abc'"},
        {{"-e", ""}, "invalid argument ''"},
        {{"-e", "."}, "invalid argument '.'"},
        {{"-e", "nan"}, "invalid argument 'nan'"},
        {{"-e", "inf"}, "invalid argument 'inf'"},
        {{"-e", "1e999"}, "invalid argument '1e999'"},
    };
    for (const case_t& c : cases)
    {
        command_line cl(c.line);
        tarn::args a = cl.make();
        expect_error([&] { a.read<double>("--epsilon", "-e", 0.0); }, c.message);
        // A failed read leaves the list as it was (an empty argument cannot be
        // popped as a string, so those lines are not inspected).
        if (std::find(c.line.begin(), c.line.end(), "") == c.line.end())
        {
            EXPECT_EQ(remaining(a), c.line);
        }
    }
}

TEST(args, parses_numbers_as_stream_extraction_does)
{
    // Extraction stops at the first character that does not fit, so 10s gives 10 and 12abc gives
    // 12. Leading blanks are skipped, and -1 read as unsigned wraps round to the largest value.
    command_line cl({"-a", "10s", "-b", "+2", "-c", "12abc", "-d", "-1", "-u", "4294967295", "-w", " 7"});
    tarn::args a = cl.make();
    EXPECT_EQ(a.read<double>("--a", "-a", 0.0), 10.0);
    EXPECT_EQ(a.read<double>("--b", "-b", 0.0), 2.0);
    EXPECT_EQ(a.read<unsigned long>("--c", "-c", 0), 12u);
    EXPECT_EQ(a.read<unsigned long>("--d", "-d", 0), std::numeric_limits<unsigned long>::max());
    EXPECT_EQ(a.read<unsigned int>("--u", "-u", 0u), 4294967295u);
    EXPECT_EQ(a.read<unsigned long>("--w", "-w", 0), 7u);
    // The first two values are 2^32 and 2^64, one past the largest 32-bit and 64-bit unsigned
    // numbers; they are refused, not wrapped or clamped.
    command_line over({"-u", "4294967296", "-l", "18446744073709551616", "-x", "x1"});
    tarn::args b = over.make();
    expect_error([&] { b.read<unsigned int>("--u", "-u", 0u); }, "invalid argument '4294967296'");
    expect_error([&] { b.read<unsigned long>("--l", "-l", 0); }, "invalid argument '18446744073709551616'");
    expect_error([&] { b.read<unsigned long>("--x", "-x", 0); }, "invalid argument 'x1'");
}

TEST(args, text_values_are_the_whole_argument)
{
    // Paths hold blanks, tabs, non-ASCII letters and digits alone; each is
    // read exactly as given, by option and as a positional argument.
    const std::vector<std::string> values = {"two words", "my data/g.dgm", "  lead", "trail \t", " ",
                                             "donn\xc3\xa9" "es/\xce\xb1.dgm", "1e5", "-3", "a\nb"};
    for (const std::string& value : values)
    {
        // The same text stands once as the option's value and once as a positional argument; even
        // -3 is popped as plain text.
        command_line cl({"-s", value, value});
        tarn::args a = cl.make();
        EXPECT_EQ(a.read<std::string>("--s", "-s", ""), value);
        EXPECT_EQ(a.pop<std::string>(), value);
        EXPECT_TRUE(a.is_empty());
    }
    // An empty argument names no file; the failed read leaves it in place.
    command_line cl({"-e", "", ""});
    tarn::args a = cl.make();
    expect_error([&] { a.read<std::string>("--e", "-e", ""); }, "invalid argument ''");
    // The three are -e and the two empty arguments; the program name is not counted.
    EXPECT_EQ(a.size(), 3u);
    // Reading -e as a flag removes the name alone, so the pop below meets an empty argument at the
    // front.
    a.read_flag("--e", "-e");
    expect_error([&] { a.pop<std::string>(); }, "invalid argument ''");
}

TEST(args, positional_arguments_and_leftovers)
{
    command_line cl({"g.dgm"});
    tarn::args a = cl.make();
    EXPECT_EQ(a.pop<std::string>(), "g.dgm");
    expect_error([&] { a.pop<std::string>(); }, "not enough arguments");
    // With nothing left this must return quietly; an exception here would fail the test.
    a.validate_empty();

    const std::vector<std::pair<std::string, std::string>> leftovers = {
        {"-x", "unexpected option -x"},
        {"--ksize", "unexpected option --ksize"},
        {"foo", "unexpected argument 'foo'"},
        {"", "unexpected argument ''"},
    };
    for (const auto& c : leftovers)
    {
        // The second argument shows that only the first leftover is named. A leading dash decides
        // between the two wordings.
        command_line rest({c.first, "later"});
        tarn::args b = rest.make();
        expect_error([&] { b.validate_empty(); }, c.second);
    }
    command_line bad({"x"});
    tarn::args c = bad.make();
    // A failed pop keeps the argument, so it can still be popped as a string below.
    expect_error([&] { c.pop<double>(); }, "invalid argument 'x'");
    EXPECT_EQ(c.pop<std::string>(), "x");
}

TEST(args, repeated_option_values_in_order)
{
    // The names are paired from the left: the first takes a,b,c,d, the second takes the --f4 after
    // it as its value, and the last takes e,f,g,h. A null second name means that the option has no
    // short form.
    command_line cl({"--f4", "a,b,c,d", "in.bed", "-q", "--f4", "--f4", "--f4", "e,f,g,h"});
    tarn::args a = cl.make();
    EXPECT_EQ(a.read_all<std::string>("--f4", nullptr), (std::vector<std::string>{"a,b,c,d", "--f4", "e,f,g,h"}));
    EXPECT_TRUE(a.read_all<std::string>("--f4", nullptr).empty());
    EXPECT_EQ(remaining(a), (std::vector<std::string>{"in.bed", "-q"}));

    // The first --f4 is complete, but the last has no value, so the whole read fails and even the
    // good pair stays in the list.
    command_line bad({"--f4", "x", "in.bed", "--f4"});
    tarn::args b = bad.make();
    expect_error([&] { b.read_all<std::string>("--f4", nullptr); }, "missing argument for option --f4");
    EXPECT_EQ(remaining(b), (std::vector<std::string>{"--f4", "x", "in.bed", "--f4"}));
}
