/*
 * Feeds small graph files to the reader as text and checks what it accepts, what it keeps and the
 * exact message it gives on failure. Parsing happens in the constructor: read_text builds a reader
 * from a string, and read_error turns an exception thrown there into a string to compare. Accepted
 * files are checked through their names, K and the value of each expression, which evaluate_all
 * computes in file order. Further tests open files by path and try lines of a megabyte.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "agi/agi_test_data.hpp"
#include "cli/run_program.hpp"
#include "mvgfit/agi_reader.hpp"
#include "tarn/error.hpp"

namespace
{
    using tarn::agi_reader;

    using tarn::test::agi::example_graph;

    // The stream is gone once this returns, so the reader must have taken what it needs from it in
    // the constructor.
    agi_reader read_text(const std::string& text)
    {
        std::istringstream in(text);
        return agi_reader(in);
    }

    // The fallback text matches none of the expected messages, so a file that is accepted against
    // expectation shows up as a plain mismatch. Exceptions of other types pass through and fail
    // the test.
    std::string read_error(const std::string& text)
    {
        try
        {
            read_text(text);
        }
        catch (const tarn::error& e)
        {
            return e.what();
        }
        return "<no error>";
    }

    std::vector<double> evaluate_all(const agi_reader& reader, const std::map<std::string, double>& values)
    {
        std::vector<double> cells;
        for (const auto& expression : reader.get_expressions())
            cells.push_back(expression.evaluate(values));
        return cells;
    }

    // Also checks that each variable still has the value 0, which the reader gives it before a
    // caller assigns one.
    std::vector<std::string> keys(const std::map<std::string, double>& values)
    {
        std::vector<std::string> names;
        for (const auto& entry : values)
        {
            names.push_back(entry.first);
            EXPECT_EQ(0.0, entry.second) << entry.first;
        }
        return names;
    }

    TEST(agi_reader, reads_the_three_component_example)
    {
        const agi_reader reader = read_text(example_graph);
        EXPECT_EQ(3u, reader.get_k());
        EXPECT_EQ((std::vector<std::string>{ "a", "b", "c", "d", "e", "f", "g" }), reader.get_branch_names());
        EXPECT_EQ((std::vector<std::string>{ "p" }), reader.get_proportion_names());
        EXPECT_EQ((std::vector<std::string>{ "a", "b", "c", "d", "e", "f", "g", "p" }),
                  keys(reader.get_variables()));
        // K components need K * (K - 1) / 2 expressions, one for each cell of the lower triangle:
        // 3 * 2 / 2 = 3 here and 6 for K = 4.
        ASSERT_EQ(3u, reader.get_expressions().size());

        // C[0][0], C[1][0], C[1][1] worked out by hand for p = 1/4 and unit
        // branches: 0.75 * 5 + 0.25 * 3, 0.25 * 1 + 0.75 * 3, 4.
        std::map<std::string, double> values{ { "p", 0.25 } };
        for (const char* name : { "a", "b", "c", "d", "e", "f", "g" })
            values[name] = 1.0;
        EXPECT_EQ((std::vector<double>{ 4.5, 2.5, 4.0 }), evaluate_all(reader, values));
    }

    // Empty lines and lines starting with '#' are skipped before the last expression, but a line
    // of blanks counts as a line. So "x", " ", "2" means one branch length, no proportions and K =
    // 2.
    TEST(agi_reader, accepts_the_layout_variants_of_the_format)
    {
        const struct
        {
            const char* what;
            const char* text;
            std::vector<std::string> branches;
            std::vector<std::string> proportions;
            std::size_t k;
            // With the variables at 2, a + p * b gives 2 + 4 = 6; adding before multiplying would
            // give 8.
            std::vector<double> cells; // every used variable set to 2
        } cases[] = {
            { "two components hold one expression", "x\n \n2\nx * 3\n", { "x" }, {}, 2, { 6.0 } },
            { "unused declared names are dropped", "a h b\nq p r\n2\na + p * b\n", { "a", "b" }, { "p" }, 2, { 6.0 } },
            { "the order of the file is kept", "z y x\nm\n2\nx + y + z + m\n", { "z", "y", "x" }, { "m" }, 2, { 8.0 } },
            { "both lists empty", "   \n\t\n2\n1.5\n", {}, {}, 2, { 1.5 } },
            { "the K line may be padded", "a\np\n \t3  \na\np\na + p\n", { "a" }, { "p" }, 3, { 2.0, 2.0, 4.0 } },
            { "comments and empty lines between expressions",
              "a\n#\np\n\n# k\n3\n#0\na\n\n#1\n\np\n# 2\na*p\n", { "a" }, { "p" }, 3, { 2.0, 2.0, 4.0 } },
            { "blank text after the last expression", "a\n \n2\na\n \n\t\n\n   ", { "a" }, {}, 2, { 2.0 } },
            { "no newline after the last line", "a\n \n2\na - 1", { "a" }, {}, 2, { 1.0 } },
            { "names with digits and underscores", "b_1 B2\nP_\n2\nb_1 + B2 * P_\n", { "b_1", "B2" }, { "P_" }, 2, { 6.0 } },
            { "four components", "a b c\np\n4\na\np\nb\na\nb\nc*p\n", { "a", "b", "c" }, { "p" }, 4,
              { 2.0, 2.0, 2.0, 2.0, 2.0, 4.0 } },
            { "carriage returns are blanks", "a\r\np\r\n2\r\na + p\r\n", { "a" }, { "p" }, 2, { 4.0 } },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what);
            const agi_reader reader = read_text(c.text);
            EXPECT_EQ(c.branches, reader.get_branch_names());
            EXPECT_EQ(c.proportions, reader.get_proportion_names());
            EXPECT_EQ(c.k, reader.get_k());
            std::map<std::string, double> values = reader.get_variables();
            // The map has one entry for each used name, so an unused one such as h, q or r would
            // make it larger than the two lists together.
            EXPECT_EQ(c.branches.size() + c.proportions.size(), values.size());
            for (auto& entry : values)
                entry.second = 2.0;
            EXPECT_EQ(c.cells, evaluate_all(reader, values));
        }
    }

    // The skipped empty line explains "invalid name: '2'": the 2 moves up and is read as the
    // proportions line. On the K line, text after a usable number is an unexpected token, while a
    // line without a usable size is quoted whole, blanks included.
    TEST(agi_reader, rejects_broken_files_with_exact_messages)
    {
        // Completes a file with K = 3, so a case can break a line above it. With the names "a b a"
        // the c here is undeclared too, but the duplicate is reported because it is checked first.
        const std::string tail3 = "a\nb\nc\n";
        // 18446744073709551615 is 2^64 - 1, for which K * (K - 1) / 2 does not fit in 64 bits. The
        // expected error is still a plain end of file, so the reader must not try to make room for
        // that many expressions up front.
        const struct
        {
            const char* what;
            std::string text;
            // Undeclared names are reported from the first expression that has one, in byte order
            // within it, where capitals precede small letters. For "z + Y + x" and then "W" that
            // is Y: it sorts before x and z, and W sits in a later expression.
            const char* message;
        } cases[] = {
            { "empty file", "", "unexpected end of file" },
            { "only comments and empty lines", "# a\n\n#b\n", "unexpected end of file" },
            { "no proportions line", "a b\n", "unexpected end of file" },
            { "no K line", "a b\np\n# K\n", "unexpected end of file" },
            { "no expressions", "a\np\n3\n", "unexpected end of file" },
            { "too few expressions", "a\np\n3\na\np\n", "unexpected end of file" },
            { "a huge K ends with the file", "a\np\n1000000000000\na\n", "unexpected end of file" },
            { "the largest K ends with the file", "a\np\n18446744073709551615\na\n", "unexpected end of file" },
            { "an empty line is no empty list", "x\n\n2\nx * 3\n", "invalid name: '2'" },
            { "blank before '#' is no comment", "  # note\np\n3\n" + tail3, "invalid name: '#'" },
            { "name starting with a digit", "a 1b\np\n3\n" + tail3, "invalid name: '1b'" },
            { "name starting with '_'", "a\n_p\n3\n" + tail3, "invalid name: '_p'" },
            { "name with a dash", "a b-c\np\n3\n" + tail3, "invalid name: 'b-c'" },
            { "name with a point", "a\np.1\n3\n" + tail3, "invalid name: 'p.1'" },
            { "K with a second number", "a b c\np\n3 4\n" + tail3, "unexpected token: 4" },
            { "K with text glued on", "a b c\np\n3x\n" + tail3, "unexpected token: x" },
            { "K of one", "a b c\np\n1\n" + tail3, "invalid size: 1" },
            { "K of zero keeps the whole line", "a b c\np\n  0 \n" + tail3, "invalid size:   0 " },
            { "K that is a word", "a b c\np\nx\n" + tail3, "invalid size: x" },
            { "K that is blank", "a b c\np\n \n" + tail3, "invalid size:  " },
            { "negative K", "a b c\np\n-3\n" + tail3, "invalid size: -3" },
            { "K beyond the integer range", "a b c\np\n99999999999999999999999\n" + tail3,
              "invalid size: 99999999999999999999999" },
            { "'#' inside an expression", "a b c\np\n3\na # first\nb\nc\n", "invalid symbol '#'" },
            { "unbalanced expression", "a b c\np\n3\na\n(b\nc\n", "mismatched parentheses" },
            { "incomplete expression", "a b c\np\n3\na\nb\nc *\n", "invalid expression" },
            { "blank expression line", "a b c\np\n3\na\n  \nc\n", "invalid expression" },
            { "unary minus", "a b c\np\n3\na\n-b\nc\n", "invalid expression" },
            { "comment after the last expression", "a b c\np\n3\n" + tail3 + "# the end\n", "unexpected token: #" },
            { "text after the last expression", "a b c\np\n3\n" + tail3 + "\n  d e\n", "unexpected token: d" },
            { "one expression too many", "a b c\np\n3\n" + tail3 + "a+b\n", "unexpected token: a+b" },
            { "duplicate in one list", "a b a\np\n3\n" + tail3, "duplicate variable name 'a'" },
            { "duplicate across the lists", "a b c p\np\n3\n" + tail3, "duplicate variable name 'p'" },
            { "undeclared name", "a b c\np\n3\na + q\nb\nc\n", "undefined variable name 'q' in expression" },
            { "undeclared names in byte order", "a b c\np\n3\na\nz + Y + x\nW\n",
              "undefined variable name 'Y' in expression" },
            { "names are case-sensitive", "a b c\np\n3\na\nB\nc\n", "undefined variable name 'B' in expression" },
            // Order of the checks: expressions, then trailing text, then
            // duplicates, then undeclared names.
            { "syntax before names", "a b a\np\n3\nq\nb\n(c\n", "mismatched parentheses" },
            { "trailing text before duplicates", "a b a\np\n3\n" + tail3 + "x\n", "unexpected token: x" },
            { "duplicates before undeclared names", "a b a\np\n3\nq\nb\nc\n", "duplicate variable name 'a'" },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(c.message, read_error(c.text));
        }
    }

    // Opening by path puts a prefix with the file name before the message; the rest reads as it
    // does for a stream.
    TEST(agi_reader, names_the_file_in_every_error)
    {
        tarn::test::temp_dir dir;
        const struct
        {
            const char* content;
            const char* message;
        } cases[] = {
            { "a\np\n2\na + \n", "invalid expression" },
            { "a\np\n2\na\n# done\n", "unexpected token: #" },
            { "", "unexpected end of file" },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.content);
            const std::string path = dir.write("graph.agi", c.content);
            try
            {
                agi_reader reader(path);
                // Reached when the constructor did not throw. ADD_FAILURE does not end the test,
                // so the remaining cases still run.
                ADD_FAILURE() << "no error";
            }
            catch (const tarn::error& e)
            {
                EXPECT_EQ("error reading admixture graph input from file '" + path + "': " + c.message,
                          std::string(e.what()));
            }
        }

        // No file is written at this path. A missing file is reported like an empty one, so the
        // message matches that of the empty content above.
        const std::string missing = dir.file("missing.agi");
        try
        {
            agi_reader reader(missing);
            ADD_FAILURE() << "no error";
        }
        catch (const tarn::error& e)
        {
            EXPECT_EQ("error reading admixture graph input from file '" + missing + "': unexpected end of file",
                      std::string(e.what()));
        }

        const agi_reader reader(dir.write("good.agi", example_graph));
        EXPECT_EQ(3u, reader.get_k());
        EXPECT_EQ(8u, reader.get_variables().size());
    }

    TEST(agi_reader, survives_a_megabyte_expression_line)
    {
        // 1 << 19 is 524288, so the line has 2 * 524288 + 1 = 1048577 characters. A parser that
        // called itself for each parenthesis would nest 524288 calls and could run out of stack.
        std::string deep = std::string(1 << 19, '(') + "a" + std::string(1 << 19, ')');
        const agi_reader reader = read_text("a\n \n2\n" + deep + "\n");
        EXPECT_EQ(7.0, reader.get_expressions().at(0).evaluate({ { "a", 7.0 } }));

        // None of the 1048576 opening parentheses is closed, so the error path has to cope with
        // the full depth as well.
        EXPECT_EQ("mismatched parentheses", read_error("a\n \n2\n" + std::string(1 << 20, '(') + "\n"));
    }
}
