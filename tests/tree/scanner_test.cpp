/*
 * Runs the scanner on string streams and checks two things for each call: the value or error
 * message it gives, and the text it leaves in the stream. The second matters because a parser goes
 * on from that point, so a character taken too many or too few would change what is read next.
 * Cases sit in tables, and each one gets a fresh stream and scanner.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "mvgfit/scanner.hpp"

namespace
{
    using tarn::scanner;

    // Reads with get, which does not skip white space, so blanks left behind stay visible. It
    // empties the stream, so it has to come after the scanner calls under test.
    std::string rest(std::istream& in)
    {
        std::string left;
        char c;
        while (in.get(c))
            left.push_back(c);
        return left;
    }

    struct token_case
    {
        const char* name;
        std::string input;
        // Null selects the default set of blank, tab and newline, while an empty string means no
        // delimiters at all.
        const char* delimiters;
        std::string token;
        std::string left;
    };

    TEST(scanner, read_token_stops_before_the_first_delimiter)
    {
        const token_case cases[] = {
            {"default set stops at a blank", "abc def", nullptr, "abc", " def"},
            {"default set stops at a newline", "ab\ncd", nullptr, "ab", "\ncd"},
            {"default set stops at a tab", "ab\tcd", nullptr, "ab", "\tcd"},
            {"leading blank gives an empty token", " abc", nullptr, "", " abc"},
            {"carriage return is not a default delimiter", "ab\r\n", nullptr, "ab\r", "\n"},
            {"vertical tab and form feed are not default delimiters", "a\vb\fc d", nullptr, "a\vb\fc", " d"},
            {"end of stream gives an empty token", "", nullptr, "", ""},
            {"token running to the end of the stream", "abc", nullptr, "abc", ""},
            {"tree delimiters keep blanks inside a label", " my leaf :1", ";:(),", " my leaf ", ":1"},
            {"tree delimiters stop at a comma", "a,b", ";:(),", "a", ",b"},
            {"tree delimiters stop at an opening parenthesis", "x(y", ";:(),", "x", "(y"},
            {"empty set reads everything", "a b;c\n", "", "a b;c\n", ""},
        };
        for (const token_case& c : cases)
        {
            std::istringstream in(c.input);
            scanner s(in);
            EXPECT_EQ(c.token, s.read_token(c.delimiters)) << c.name;
            EXPECT_EQ(c.left, rest(in)) << c.name;
        }
    }

    struct real_case
    {
        std::string input;
        double value;
        std::string left;
    };

    TEST(scanner, read_real_accepts_the_decimal_forms)
    {
        // White space is skipped before the number and after its whole digits, but not after the
        // point: "1 .5" is 1.5 while "1. 5" stops at 1 and leaves " 5". An exponent is not part of
        // the number, so "2.5e-3" gives 2.5. The long last case must round to the same double as
        // 0.1, since the values are compared exactly.
        const real_case cases[] = {
            {"12", 12.0, ""},
            {"-3", -3.0, ""},
            {"0.25", 0.25, ""},
            {".5", 0.5, ""},
            {"5.", 5.0, ""},
            {"-.5", -0.5, ""},
            {"  -0.50)", -0.5, ")"},
            {"\n\t 7,", 7.0, ","},
            {"1 .5", 1.5, ""},
            {"1. 5", 1.0, " 5"},
            {"2.5e-3", 2.5, "e-3"},
            {"3 ;", 3.0, ";"},
            {"0.1000000000000000055511151231257827", 0.1, ""},
        };
        for (const real_case& c : cases)
        {
            std::istringstream in(c.input);
            scanner s(in);
            EXPECT_EQ(c.value, s.read_real<double>()) << c.input;
            EXPECT_EQ(c.left, rest(in)) << c.input;
        }
    }

    struct failure_case
    {
        std::string input;
        std::string message;
        std::string left;
    };

    TEST(scanner, read_real_failures)
    {
        const std::string no_digits = "expected a floating-point value but did not encounter any digits";
        // If no number has started, the offending character stays in the stream and the message is
        // about missing digits. Once a sign, point or digit has been taken, it is gone from the
        // stream and quoted in the message. White space after a sign is taken too, so "- 5" leaves
        // only "5". The 400 nines are well formed but exceed the range of a double.
        const failure_case cases[] = {
            {"+1", no_digits, "+1"},
            {")", no_digits, ")"},
            {"", no_digits, ""},
            {"   ", no_digits, ""},
            {"e5", no_digits, "e5"},
            {"-", "expected a length but encountered '-'", ""},
            {"- 5", "expected a length but encountered '-'", "5"},
            {".", "expected a length but encountered '.'", ""},
            {"-.", "expected a length but encountered '-.'", ""},
            {"-.x", "expected a length but encountered '-.'", "x"},
            {std::string(400, '9'), "expected a length but encountered '" + std::string(400, '9') + "'", ""},
        };
        for (const failure_case& c : cases)
        {
            std::istringstream in(c.input);
            scanner s(in);
            try
            {
                s.read_real<double>();
                // Without this line a call that does not throw would skip the message check
                // unnoticed.
                ADD_FAILURE() << "no error for '" << c.input << "'";
            }
            catch (const tarn::error& e)
            {
                EXPECT_EQ(c.message, e.what()) << c.input;
            }
            EXPECT_EQ(c.left, rest(in)) << c.input;
        }
    }

    TEST(scanner, expect_consumes_the_symbol_after_white_space)
    {
        std::istringstream in("  \n ;x");
        scanner s(in);
        s.expect(';');
        EXPECT_EQ("x", rest(in));
    }

    struct expect_case
    {
        std::string input;
        char symbol;
        std::string message;
        std::string left;
    };

    TEST(scanner, expect_failures_leave_the_character)
    {
        // Leading white space is consumed even on failure, but the unexpected character is not.
        // Printable characters are shown as they are, up to '~' with code 126, and others by code.
        // The code for \xe9 must be 233 and not negative, also where char is signed. The zero
        // character needs the string constructor with a count, because a literal would end at it.
        const expect_case cases[] = {
            {"", ')', "expected symbol ')' but encountered end of stream", ""},
            {"  \n", ')', "expected symbol ')' but encountered end of stream", ""},
            {"x", ';', "expected symbol ';' but encountered symbol 'x'", "x"},
            {" ~", ';', "expected symbol ';' but encountered symbol '~'", "~"},
            {std::string(1, '\x01'), ';', "expected symbol ';' but encountered ASCII code 1", "\x01"},
            {std::string(1, '\x7f'), ';', "expected symbol ';' but encountered ASCII code 127", "\x7f"},
            {std::string(1, '\xe9'), ';', "expected symbol ';' but encountered ASCII code 233", "\xe9"},
            {std::string(1, '\0'), ')', "expected symbol ')' but encountered ASCII code 0", std::string(1, '\0')},
        };
        for (const expect_case& c : cases)
        {
            std::istringstream in(c.input);
            scanner s(in);
            try
            {
                s.expect(c.symbol);
                ADD_FAILURE() << "no error for '" << c.input << "'";
            }
            catch (const tarn::error& e)
            {
                EXPECT_EQ(c.message, e.what());
            }
            EXPECT_EQ(c.left, rest(in));
        }
    }

    TEST(scanner, skip_whitespace_covers_every_space_character)
    {
        // The blank after x must survive, since skipping ends at the first other character.
        std::istringstream in(" \t\n\v\f\rx ");
        scanner s(in);
        s.skip_whitespace();
        EXPECT_EQ("x ", rest(in));

        std::istringstream empty("");
        scanner t(empty);
        // Skipping on an empty stream must not throw, and the end has to be seen afterwards.
        t.skip_whitespace();
        EXPECT_TRUE(t.is_end());
    }
}
