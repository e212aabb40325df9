// The front command's option forms: what users type from habit reads as
// they meant it, and a number that is not exactly a number is refused with
// the option and the value named, never rounded or cut to something else.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tarn/gnu_args.hpp"

namespace
{
    /// The parser over words, as tarn hands a subcommand its arguments.
    tarn::gnu_args parse(const std::vector<std::string>& words)
    {
        // The command's name takes the place argv[0] has in main; it is not counted as an
        // argument, as the is_empty checks below show once the options are read.
        std::vector<const char*> argv{"admix"};
        for (const std::string& w : words)
            argv.push_back(w.c_str());
        // The argv array ends with this call, and a braced list passed by a test ends with its
        // statement, so the tests that go on reading rely on the parser keeping its own copy of
        // the words.
        return tarn::gnu_args(static_cast<int>(argv.size()), argv.data());
    }

    // Turns one read into a text to compare: the message of the tarn::error it throws, or
    // "(accepted)". The read is a plain function pointer, so only a lambda without captures can be
    // passed.
    std::string refusal(const std::vector<std::string>& words, long long (*read)(tarn::gnu_args&))
    {
        tarn::gnu_args args = parse(words);
        try
        {
            // The value is dropped on purpose; only whether the read throws matters here.
            read(args);
        }
        catch (const tarn::error& e)
        {
            return e.what();
        }
        return "(accepted)";
    }
}

TEST(TarnGnuArgs, EveryFormOfAValueReadsTheSame)
{
    struct form
    {
        std::vector<std::string> words;
        const char* long_name;
        const char* short_name;
        long long expected;
    };
    // The fallback of the read below is -7, so a row expecting -7 says that the option was not
    // found. "-c10" splits after its one letter and gives 10, while "-mi300" stays one unknown
    // word. 4294967295 would not fit a signed 32-bit integer.
    const std::vector<form> forms = {
        {{"--cv", "10"}, "--cv", "-c", 10},         {{"--cv=10"}, "--cv", "-c", 10},
        {{"-c", "10"}, "--cv", "-c", 10},           {{"-c10"}, "--cv", "-c", 10},
        {{"-t4"}, "--threads", "-t", 4},            {{"-t", "4"}, "--threads", "-t", 4},
        {{"--seed=4294967295"}, "--seed", "-s", 4294967295ll},
        {{"-mi", "300"}, "--max-iterations", "-mi", 300},
        {{"-mi300"}, "--max-iterations", "-mi", -7}, // two letters: no attached value
        {{"--max-iterations=300"}, "--max-iterations", "-mi", 300},
        {{"x.bed", "3", "--runs", "5"}, "--runs", "-r", 5},
        {{"--seed", "-1"}, "--seed", "-s", -1},     // the next word whatever its shape
        {{"--", "--cv", "10"}, "--cv", "-c", -7},   // after "--", not an option
        {{"--cvx=3"}, "--cv", "-c", -7},
    };
    for (const form& f : forms)
    {
        // Each row needs its own parser, because reading an option takes it out of the arguments.
        tarn::gnu_args args = parse(f.words);
        EXPECT_EQ(args.read<long long>(f.long_name, f.short_name, -7), f.expected) << f.words[0];
    }
}

TEST(TarnGnuArgs, NumbersAreStrict)
{
    const auto count = [](tarn::gnu_args& a) { return a.read<long long>("--max-iterations", "-mi", 2000); };
    const auto seed = [](tarn::gnu_args& a) { return a.read<long long>("--seed", "-s", 1); };
    const auto threads = [](tarn::gnu_args& a) { return a.read<long long>("--threads", "-t", 1); };
    const auto tolerance = [](tarn::gnu_args& a) {
        // The scaling only gives this lambda the same return type as the others, so that all fit
        // one table column; refusal drops the number.
        return static_cast<long long>(a.read<double>("--tolerance", "-e", 1e-10) * 1e12);
    };
    struct table_row
    {
        std::vector<std::string> words;
        long long (*read)(tarn::gnu_args&);
        // The whole text is compared. It names the long form of the option also where the short
        // one was typed, so "-mi 2e3" is reported under --max-iterations.
        std::string message;
    };
    // The twenty nines lie above the long long maximum of 9223372036854775807, hence "out of
    // range" and not a wrapped number. A repeated option is refused even if both values agree, as
    // in "-t4 -t 4", and also when one use is short and the other long.
    const std::vector<table_row> rows = {
        {{"-mi", "2e3"}, count, "invalid value for --max-iterations option: '2e3' (expected a whole number)"},
        {{"-mi", "20x"}, count, "invalid value for --max-iterations option: '20x' (expected a whole number)"},
        {{"-mi", " 20"}, count, "invalid value for --max-iterations option: ' 20' (expected a whole number)"},
        {{"-mi", "+20"}, count, "invalid value for --max-iterations option: '+20' (expected a whole number)"},
        {{"--max-iterations="}, count, "invalid value for --max-iterations option: '' (an empty value)"},
        {{"-mi", ""}, count, "invalid value for --max-iterations option: '' (an empty value)"},
        {{"--threads", "1.5"}, threads, "invalid value for --threads option: '1.5' (expected a whole number)"},
        {{"-t1.5"}, threads, "invalid value for --threads option: '1.5' (expected a whole number)"},
        {{"--seed", "99999999999999999999"}, seed,
         "invalid value for --seed option: '99999999999999999999' (out of range)"},
        {{"-e", "1e-10x"}, tolerance, "invalid value for --tolerance option: '1e-10x' (expected a number)"},
        {{"-e", "nan"}, tolerance, "invalid value for --tolerance option: 'nan' (expected a number)"},
        {{"-e", "inf"}, tolerance, "invalid value for --tolerance option: 'inf' (expected a number)"},
        {{"-mi"}, count, "missing argument for option --max-iterations"},
        {{"-mi", "3", "--max-iterations=4"}, count, "duplicate option for --max-iterations"},
        {{"-t4", "-t", "4"}, threads, "duplicate option for --threads"},
    };
    for (const table_row& row : rows)
        EXPECT_EQ(refusal(row.words, row.read), row.message) << row.words[0];

    // Real numbers keep their usual forms.
    tarn::gnu_args args = parse({"-e1e-8", "--max-time=1.5"});
    // In "-e1e-8" only the first letter is the option, and "1e-8" with its own e and minus is the
    // value. The fallback of 0 makes an option that was not found fail the check.
    EXPECT_EQ(args.read<double>("--tolerance", "-e", 0), 1e-8);
    EXPECT_EQ(args.read<double>("--max-time", "-mt", 0), 1.5);
    EXPECT_TRUE(args.is_empty());
}

TEST(TarnGnuArgs, FlagsTextsAndTheEndOfOptions)
{
    tarn::gnu_args args = parse({"--out=my data/run", "-q", "in.bed", "--", "-odd.bed", "3"});
    EXPECT_EQ(args.read<std::string>("--out", "-o", ""), "my data/run");
    EXPECT_TRUE(args.read_flag("--quiet", "-q"));
    // With nullptr for the short name, the flag has a long form only.
    EXPECT_FALSE(args.read_flag("--no-accelerate", nullptr));
    // Left are "in.bed", "-odd.bed" and "3": the two options read are gone, and "--" is not
    // counted.
    EXPECT_EQ(args.size(), 3u);
    // False although "in.bed" has no dash: it stands before "--", and the answer turns true only
    // for the words after it. pop takes the words in order either way.
    EXPECT_FALSE(args.next_is_positional());
    EXPECT_EQ(args.pop<std::string>(), "in.bed");
    EXPECT_TRUE(args.next_is_positional());
    EXPECT_EQ(args.pop<std::string>(), "-odd.bed");
    EXPECT_TRUE(args.next_is_positional());
    EXPECT_EQ(args.pop<long long>(), 3);
    EXPECT_TRUE(args.is_empty());
    EXPECT_NO_THROW(args.validate_empty());

    // A value after "--" is not taken for an option before it.
    tarn::gnu_args cut = parse({"--out", "--", "x"});
    EXPECT_THROW(cut.read<std::string>("--out", "-o", ""), tarn::error);

    tarn::gnu_args valued = parse({"--quiet=yes"});
    try
    {
        // A plain try block instead of EXPECT_THROW, because the text of the error is checked too;
        // the line after the call is reached only if nothing was thrown.
        valued.read_flag("--quiet", "-q");
        ADD_FAILURE() << "a flag took a value";
    }
    catch (const tarn::error& e)
    {
        EXPECT_STREQ(e.what(), "option --quiet takes no value, but was given 'yes'");
    }

    // What is left is named: an option before "--", an argument after it.
    struct left
    {
        std::vector<std::string> words;
        std::string message;
    };
    for (const left& l : std::vector<left>{{{"--bogus=1"}, "unexpected option --bogus=1"},
                                           {{"-oresults"}, "unexpected option -oresults"},
                                           {{"x", "--", "-y"}, "unexpected argument 'x'"},
                                           {{"--", "-y"}, "unexpected argument '-y'"}})
    {
        tarn::gnu_args rest = parse(l.words);
        try
        {
            // Reading --out first shows that "-oresults" is not split into -o and a value, unlike
            // "-c10" above: the word stays whole, and validate_empty names it. In the row with 'x'
            // and "-y", only the first word left is named.
            rest.read<std::string>("--out", "-o", "");
            rest.validate_empty();
            ADD_FAILURE() << l.words[0];
        }
        catch (const tarn::error& e)
        {
            EXPECT_EQ(std::string(e.what()), l.message);
        }
    }
}
