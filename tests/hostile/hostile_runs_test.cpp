// Hostile input from the outside: every program, given files that are not
// what they should be, must end with one clear line on standard error and
// status 1, promptly, and leave the files of earlier outputs as they were.
// Each run gets a generous timeout, so a hang fails the test instead of
// blocking it; no run's duration is asserted.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "cli/run_program.hpp"

namespace
{
    using tarn::test::run_result;
    using tarn::test::temp_dir;

    const unsigned timeout_seconds = 20;

    enum class program
    {
        lemfit,
        actfit,
        mvgfit
    };

    // The default branch answers for mvgfit and gives the function a return value on every path. A
    // new enumerator needs a case of its own, or it would run mvgfit.
    const char* path_of(program p)
    {
        switch (p)
        {
        case program::lemfit:
            return TARN_LEMFIT_PATH;
        case program::actfit:
            return TARN_ACTFIT_PATH;
        default:
            return TARN_MVGFIT_PATH;
        }
    }

    // Four individuals in rows and five markers in columns. The 3 that ends the third row is a
    // missing genotype, so even the well-formed input has one.
    const char* const g_text = "4 5\n0 1 2 1 0\n1 1 0 2 2\n2 0 1 1 3\n1 2 1 0 1\n";
    const char* const lgm_text = "2 2\n1 0 0 1\n2 2\n0 1 0 0\n2 2\n0 0 1 0\n";
    // One row per component and one column per marker of g_text. The values stay strictly between
    // 0 and 1, because a frequency of exactly 0 or 1 is refused.
    const char* const f_text = "3 5\n0.5 0.4 0.6 0.3 0.55\n0.6 0.35 0.7 0.4 0.5\n0.45 0.5 0.65 0.2 0.6\n";
    // The first two rows of f_text, for the graph files that declare 2 components.
    const char* const f2_text = "2 5\n0.5 0.4 0.6 0.3 0.55\n0.6 0.35 0.7 0.4 0.5\n";
    // The leaves are named 0, 1 and 2, one for each of the three rows of f_text; a tree that lacks
    // one of these names is refused.
    const char* const tree_text = "(0:0.1,(1:0.1,2:0.1):0.1);\n";
    const char* const groups_text = "4 2\n0 0 1 1\n4 1 0.2 0 1 0.8\n4 1 0 0.5 0.5 1\n";

    /// A scratch directory with the well-formed inputs, an empty file and a
    /// directory named like a matrix, so that each case only adds its one
    /// hostile file.
    struct inputs
    {
        temp_dir dir;

        inputs()
        {
            dir.write("g.dgm", g_text);
            dir.write("g.lgm", lgm_text);
            dir.write("f.txt", f_text);
            dir.write("f2.txt", f2_text);
            dir.write("t.nwk", tree_text);
            dir.write("groups.txt", groups_text);
            dir.write("empty.txt", "");
            dir.write("empty.dgm", "");
            dir.write("empty.lgm", "");
            // The three extensions let a directory get past the check of the file name, so that
            // the run fails when it reads the matrix. A G matrix without an extension is refused
            // earlier, as the /dev/null case shows.
            for (const char* name : {"dir.txt", "dir.dgm", "dir.lgm"})
                ::mkdir(dir.file(name).c_str(), 0700);
        }

        // The program runs inside the scratch directory, so cases can use bare file names and
        // expect the same bare names in the messages.
        run_result run(program p, const std::vector<std::string>& args) const
        {
            return tarn::test::run_program(path_of(p), args, dir.path(), timeout_seconds);
        }
    };

    // One run that must be refused. The message is the whole of standard error without its final
    // newline, which expect_refused adds. It is a std::string so that it can carry a NUL byte.
    struct hostile_case
    {
        const char* what;
        program prog;
        std::string file_name; // empty: the case needs no file of its own
        std::string content;
        std::vector<std::string> args;
        std::string message;
    };

    // Writes the case's file, if it has one, then compares status and standard error exactly. The
    // cases of a test share one directory, so a later case that reuses a name such as huge.txt
    // replaces the earlier content. Without a NUL in the message, find returns npos and substr
    // keeps the whole text; with one, "invalid symbol '" is all that remains of a quoted NUL.
    void expect_refused(const inputs& in, const hostile_case& c)
    {
        SCOPED_TRACE(c.what);
        if (!c.file_name.empty())
            in.dir.write(c.file_name, c.content);
        const run_result r = in.run(c.prog, c.args);
        EXPECT_EQ(1, r.status) << r.err;
        // A message that quotes a NUL byte of the input is printed up to it:
        // the entry prints the error's C string.
        EXPECT_EQ(c.message.substr(0, c.message.find('\0')) + "\n", r.err);
    }

    // Puts depth opening parentheses before inner and as many closing ones after it, so the result
    // is always balanced around inner: nested(2, "a +") is "((a +))".
    std::string nested(std::size_t depth, const std::string& inner)
    {
        return std::string(depth, '(') + inner + std::string(depth, ')');
    }

    /// A megabyte-long sum over the name a, followed by the given tail.
    std::string megabyte_sum(const std::string& tail)
    {
        // Starts at one character and grows by four, so the loop stops at 1048577 characters, just
        // past 2^20, before the tail is added.
        std::string sum = "a";
        while (sum.size() < (std::size_t(1) << 20))
            sum += " + a";
        return sum + tail;
    }

    TEST(hostile, no_matrix_where_a_matrix_is_expected)
    {
        const inputs in;
        // The matrix readers fail alike on a directory, an empty file and /dev/null: no size can
        // be read from any of them. The cases differ in what comes before this text, which shows
        // which reader met the file.
        const std::string size = "failed to parse matrix size";
        // No case here names a file of its own, so expect_refused writes nothing and the runs use
        // what inputs has set up. Forced groupings, trees and graphs have readers with their own
        // wording, so their messages do not end in the shared size text.
        const hostile_case cases[] = {
            {"G: a directory", program::lemfit, "", "", {"-k", "2", "dir.dgm"},
             "failed to read matrix 'dir.dgm': " + size},
            {"G: an empty file", program::actfit, "", "", {"-k", "2", "empty.dgm"},
             "failed to read matrix 'empty.dgm': " + size},
            {"G: /dev/null", program::lemfit, "", "", {"-k", "2", "/dev/null"},
             "missing file extension for G matrix '/dev/null'."},
            {"G likelihoods: a directory", program::mvgfit, "", "", {"dir.lgm", "f.txt"},
             "error reading likelihood genotype matrix 'dir.lgm': " + size},
            {"G likelihoods: an empty file", program::lemfit, "", "", {"-k", "2", "empty.lgm"},
             "error reading likelihood genotype matrix 'empty.lgm': " + size},
            {"Q: a directory", program::lemfit, "", "", {"--qin", "dir.txt", "g.dgm"},
             "failed to read matrix 'dir.txt': " + size},
            {"Q: an empty file", program::actfit, "", "", {"--qin", "empty.txt", "g.dgm"},
             "failed to read matrix 'empty.txt': " + size},
            {"Q: /dev/null", program::lemfit, "", "", {"--qin", "/dev/null", "g.dgm"},
             "failed to read matrix '/dev/null': " + size},
            {"F: a directory", program::actfit, "", "", {"--fin", "dir.txt", "g.dgm"},
             "failed to read matrix 'dir.txt': " + size},
            {"F: /dev/null", program::lemfit, "", "", {"--fin", "/dev/null", "g.dgm"},
             "failed to read matrix '/dev/null': " + size},
            {"partial F: an empty file", program::lemfit, "", "", {"-k", "3", "--fin-force", "empty.txt", "g.dgm"},
             "failed to read matrix 'empty.txt': " + size},
            {"grouping: a directory", program::lemfit, "", "", {"--force", "dir.txt", "g.dgm"},
             "failed to read forced-grouping file 'dir.txt': error reading file at line 1"},
            {"grouping: an empty file", program::actfit, "", "", {"--force", "empty.txt", "g.dgm"},
             "failed to read forced-grouping file 'empty.txt': error parsing number of individuals"},
            {"grouping: /dev/null", program::lemfit, "", "", {"--force", "/dev/null", "g.dgm"},
             "failed to read forced-grouping file '/dev/null': error parsing number of individuals"},
            {"mvgfit F: a directory", program::mvgfit, "", "", {"g.dgm", "dir.txt"},
             "failed to read matrix 'dir.txt': " + size},
            {"mvgfit F: an empty file", program::mvgfit, "", "", {"g.dgm", "empty.txt"},
             "failed to read matrix 'empty.txt': " + size},
            {"mvgfit F: /dev/null", program::mvgfit, "", "", {"g.dgm", "/dev/null"},
             "failed to read matrix '/dev/null': " + size},
            {"C: a directory", program::mvgfit, "", "", {"--cin", "dir.txt", "g.dgm", "f.txt"},
             "failed to read matrix 'dir.txt': " + size},
            {"C: /dev/null", program::mvgfit, "", "", {"--cin", "/dev/null", "g.dgm", "f.txt"},
             "failed to read matrix '/dev/null': " + size},
            // The tree reader reads an unreadable file as an empty one.
            {"tree: a directory", program::mvgfit, "", "", {"--tin", "dir.txt", "g.dgm", "f.txt"},
             "expected symbol ';' but encountered end of stream"},
            {"tree: /dev/null", program::mvgfit, "", "", {"--tin", "/dev/null", "g.dgm", "f.txt"},
             "expected symbol ';' but encountered end of stream"},
            {"graph: a directory", program::mvgfit, "", "", {"--ain", "dir.txt", "g.dgm", "f.txt"},
             "error reading admixture graph input from file 'dir.txt': unexpected end of file"},
            {"graph: an empty file", program::mvgfit, "", "", {"--ain", "empty.txt", "g.dgm", "f.txt"},
             "error reading admixture graph input from file 'empty.txt': unexpected end of file"},
            {"graph: /dev/null", program::mvgfit, "", "", {"--ain", "/dev/null", "g.dgm", "f.txt"},
             "error reading admixture graph input from file '/dev/null': unexpected end of file"},
        };
        for (const hostile_case& c : cases)
            expect_refused(in, c);
    }

    // A size line is a claim the text must back: one that declares more
    // cells than memory holds fails at the first cell that is not there,
    // without asking for the memory.
    TEST(hostile, a_size_line_declaring_more_cells_than_memory_holds)
    {
        const inputs in;
        // The cell named in each message is the first one after the numbers that are present. G
        // has two values in a row of a million, so [1,3] is missing; the B vector is one column
        // wide, so after one value the missing cell is [2,1]. In the likelihood file the first
        // block is complete and the second makes the claim, so the position counts within that
        // block. The products reach 10^19 cells for Q, more than a signed 64-bit integer can hold.
        const hostile_case cases[] = {
            {"G", program::lemfit, "huge.dgm", "1000000 1000000\n0 1\n", {"-k", "2", "huge.dgm"},
             "failed to read matrix 'huge.dgm': failed to parse matrix value at cell [1,3]"},
            {"G likelihoods", program::mvgfit, "huge.lgm", "2 2\n1 0 0 1\n3000000000 3000000000\n0 1\n",
             {"huge.lgm", "f.txt"},
             "error reading likelihood genotype matrix 'huge.lgm': failed to parse matrix value at cell [1,3]"},
            {"Q", program::actfit, "huge.txt", "100000000000 100000000\n0.5 0.5\n", {"--qin", "huge.txt", "g.dgm"},
             "failed to read matrix 'huge.txt': failed to parse matrix value at cell [1,3]"},
            {"F", program::mvgfit, "huge.txt", "4611686018427387903 2\n0.5\n", {"g.dgm", "huge.txt"},
             "failed to read matrix 'huge.txt': failed to parse matrix value at cell [1,2]"},
            {"C", program::mvgfit, "huge.txt", "2000000000 2000000000\n", {"--cin", "huge.txt", "g.dgm", "f.txt"},
             "failed to read matrix 'huge.txt': failed to parse matrix value at cell [1,1]"},
            {"grouping's B vector", program::lemfit, "huge.txt", "4 2\n0 0 1 1\n4000000000000 1\n0.5\n",
             {"--force", "huge.txt", "g.dgm"},
             "failed to read forced-grouping file 'huge.txt': error reading B vector for population index 0: "
             "failed to parse matrix value at cell [2,1]"},
        };
        for (const hostile_case& c : cases)
            expect_refused(in, c);
    }

    TEST(hostile, nul_and_non_ascii_bytes_in_every_text_format)
    {
        const inputs in;
        // Built by count and character, because a literal "\0" converted to a string would end at
        // the NUL and come out empty. Joining the pieces as std::string keeps the byte in the file
        // text and in the expected message.
        const std::string nul(1, '\0');
        // The two bytes of one UTF-8 letter. Readers that work byte by byte report just the first:
        // the tree reader gives its code, 195, and the expression reader quotes '\xc3'. The check
        // of names quotes the whole name, so there both bytes appear.
        const std::string e_acute = "\xc3\xa9";
        // The start of a valid graph file for three components: the names a and b, a line holding
        // a single space, and the number 3. The expression cases append three lines to it, of
        // which one holds the stray byte, so the fault can only be found after the head has been
        // accepted.
        const std::string agi_head = "a b\n \n3\n";
        // Where the byte stands decides the message. A NUL right after a number spoils that
        // number: in "1 0 0\0 1" the third value is the bad one, cell [2,2] in the row-wise count
        // would be the fourth, so the reported cell follows the reader's own view of where a value
        // ends.
        const hostile_case cases[] = {
            {"G size line: NUL", program::lemfit, "bad.dgm", "4" + nul + " 5\n", {"-k", "2", "bad.dgm"},
             "failed to read matrix 'bad.dgm': failed to parse matrix size"},
            {"G size line: non-ASCII", program::mvgfit, "bad.dgm", e_acute + "4 5\n", {"bad.dgm", "f.txt"},
             "failed to read matrix 'bad.dgm': failed to parse matrix size"},
            {"G likelihoods: NUL", program::lemfit, "bad.lgm", "2 2\n1 0 0" + nul + " 1\n", {"-k", "2", "bad.lgm"},
             "error reading likelihood genotype matrix 'bad.lgm': failed to parse matrix value at cell [2,2]"},
            {"G likelihoods: non-ASCII", program::actfit, "bad.lgm", "2 2\n1 0 0 1\n2 2\n0 " + e_acute,
             {"-k", "2", "bad.lgm"},
             "error reading likelihood genotype matrix 'bad.lgm': failed to parse matrix value at cell [1,2]"},
            {"Q: NUL", program::lemfit, "bad.txt", "4 2\n0.5" + nul + "0.5\n", {"--qin", "bad.txt", "g.dgm"},
             "failed to read matrix 'bad.txt': failed to parse matrix value at cell [1,2]"},
            {"F: non-ASCII", program::actfit, "bad.txt", "2 5\n0.5 0.4 " + e_acute + "\n", {"--fin", "bad.txt", "g.dgm"},
             "failed to read matrix 'bad.txt': failed to parse matrix value at cell [1,3]"},
            {"mvgfit F: NUL", program::mvgfit, "bad.txt", "3 5\n0.5 0.4 0.6 0.3 0.55\n0.6 0.35" + nul,
             {"g.dgm", "bad.txt"}, "failed to read matrix 'bad.txt': failed to parse matrix value at cell [2,3]"},
            {"C: non-ASCII", program::mvgfit, "bad.txt", "2 2\n1 0\n" + e_acute + "0 1\n",
             {"--cin", "bad.txt", "g.dgm", "f.txt"},
             "failed to read matrix 'bad.txt': failed to parse matrix value at cell [2,1]"},
            {"grouping: NUL", program::lemfit, "bad.txt", "4 2\n0 0 1" + nul + " 1\n", {"--force", "bad.txt", "g.dgm"},
             "failed to read forced-grouping file 'bad.txt': error parsing component assignment for individual 4"},
            {"grouping: non-ASCII", program::actfit, "bad.txt", "4 2\n0 0 1 1\n4 1 0.2 0 1 " + e_acute + "\n",
             {"--force", "bad.txt", "g.dgm"},
             "failed to read forced-grouping file 'bad.txt': error reading B vector for population index 0: "
             "failed to parse matrix value at cell [4,1]"},
            {"tree: NUL", program::mvgfit, "bad.nwk", "(0:0.1" + nul + ",1:0.1,2:0.1);\n",
             {"--tin", "bad.nwk", "g.dgm", "f.txt"}, "expected symbol ')' but encountered ASCII code 0"},
            {"tree: non-ASCII", program::mvgfit, "bad.nwk", "(0:0.1,1:0.1,2:0.1" + e_acute + ");\n",
             {"--tin", "bad.nwk", "g.dgm", "f.txt"}, "expected symbol ')' but encountered ASCII code 195"},
            {"graph names: NUL", program::mvgfit, "bad.agi", "a" + nul + "b\n \n3\n", {"--ain", "bad.agi", "g.dgm", "f.txt"},
             "error reading admixture graph input from file 'bad.agi': invalid name: 'a" + nul + "b'"},
            {"graph names: non-ASCII", program::mvgfit, "bad.agi", "a " + e_acute + "\n \n3\n",
             {"--ain", "bad.agi", "g.dgm", "f.txt"},
             "error reading admixture graph input from file 'bad.agi': invalid name: '" + e_acute + "'"},
            {"graph K: NUL", program::mvgfit, "bad.agi", "a b\n \n3" + nul + "\n", {"--ain", "bad.agi", "g.dgm", "f.txt"},
             "error reading admixture graph input from file 'bad.agi': unexpected token: " + nul},
            {"graph expression: NUL", program::mvgfit, "bad.agi", agi_head + "a\na + " + nul + "b\nb\n",
             {"--ain", "bad.agi", "g.dgm", "f.txt"},
             "error reading admixture graph input from file 'bad.agi': invalid symbol '" + nul + "'"},
            {"graph expression: non-ASCII", program::mvgfit, "bad.agi", agi_head + "a\na\nb * " + e_acute + "\n",
             {"--ain", "bad.agi", "g.dgm", "f.txt"},
             "error reading admixture graph input from file 'bad.agi': invalid symbol '\xc3'"},
        };
        for (const hostile_case& c : cases)
            expect_refused(in, c);
    }

    // In a genotype file every character other than 0, 1 and 2 is a missing
    // genotype, so a NUL or non-ASCII byte among the cells is data, not a
    // fault: the run goes through and counts it as missing.
    TEST(hostile, stray_bytes_among_genotype_codes_are_missing_genotypes)
    {
        const inputs in;
        // The NUL is the fifth cell of the third row. In the fourth row the letter's two bytes
        // fill the last two cells, one each, so cells need no space between them and the row still
        // has five. The NUL is added as a character because a literal would end at it.
        in.dir.write("stray.dgm", std::string("4 5\n0 1 2 1 0\n1 1 0 2 2\n2 0 1 1 ") + '\0' + "\n1 2 1 \xc3\xa9\n");
        for (program p : {program::lemfit, program::actfit})
        {
            // Success needs both a zero status and an empty standard error, so a warning about the
            // odd bytes would fail the test too.
            const run_result r = in.run(p, {"-k", "2", "-s", "3", "-mi", "2", "-q", "-qo", "q.out", "-fo", "f.out",
                                            "stray.dgm"});
            EXPECT_EQ(0, r.status) << r.err;
            EXPECT_EQ("", r.err);
        }
    }

    TEST(hostile, deep_trees_and_megabyte_graph_lines)
    {
        const inputs in;
        // Each text has one fault, placed where a reader must cope with the full length or depth
        // to report it properly. The long label stands where leaf 2 belongs, so the complaint is
        // about the missing leaf and not about length. The bad symbol comes after a megabyte of
        // good ones. The nested "a +" has balanced parentheses, 2^19 on each side, which leaves
        // the missing operand as the error. In the last case a name of 2^20 letters is declared
        // and the expression uses plain 'a', which must not match it.
        const hostile_case cases[] = {
            {"a tree nested a million levels deep", program::mvgfit, "deep.nwk", nested(1000000, "0") + ";\n",
             {"--tin", "deep.nwk", "g.dgm", "f.txt"}, "invalid Newick tree: parentheses nested deeper than 1000 levels"},
            {"a megabyte-long tree label", program::mvgfit, "label.nwk",
             "(0:0.1,1:0.1," + std::string(1 << 20, 'x') + ":0.1);\n", {"--tin", "label.nwk", "g.dgm", "f.txt"},
             "invalid Newick tree: missing leaf named '2'"},
            {"a megabyte-long expression with a bad symbol at its end", program::mvgfit, "long.agi",
             "a\n \n2\n" + megabyte_sum(" $") + "\n", {"--ain", "long.agi", "g.dgm", "f2.txt"},
             "error reading admixture graph input from file 'long.agi': invalid symbol '$'"},
            {"a megabyte of opening parentheses", program::mvgfit, "open.agi",
             "a\n \n2\n" + std::string(1 << 20, '(') + "a\n", {"--ain", "open.agi", "g.dgm", "f2.txt"},
             "error reading admixture graph input from file 'open.agi': mismatched parentheses"},
            {"a megabyte of nesting with a missing operand", program::mvgfit, "nest.agi",
             "a\n \n2\n" + nested(1 << 19, "a +") + "\n", {"--ain", "nest.agi", "g.dgm", "f2.txt"},
             "error reading admixture graph input from file 'nest.agi': invalid expression"},
            {"a megabyte-long names line with a duplicate", program::mvgfit, "names.agi",
             [] {
                 // The lambda is called on the spot to build the file text inside the table. It
                 // lists n0, n1, n2 and so on up to a megabyte, then repeats n7. The expression
                 // uses n0, which is declared, so the duplicate is the only fault.
                 std::string names;
                 for (int n = 0; names.size() < (1u << 20); ++n)
                     names += "n" + std::to_string(n) + " ";
                 return names + "n7\n \n2\nn0\n";
             }(),
             {"--ain", "names.agi", "g.dgm", "f2.txt"},
             "error reading admixture graph input from file 'names.agi': duplicate variable name 'n7'"},
            {"a megabyte-long name", program::mvgfit, "name.agi", std::string(1 << 20, 'a') + "\n \n2\na\n",
             {"--ain", "name.agi", "g.dgm", "f2.txt"},
             "error reading admixture graph input from file 'name.agi': undefined variable name 'a' in expression"},
        };
        for (const hostile_case& c : cases)
            expect_refused(in, c);
    }

    // Results go out one after another: when one cannot be written, the ones
    // before it are complete, and the ones after it, and any output a run
    // refused before writing, keep what they held.
    TEST(hostile, an_output_in_a_directory_that_does_not_exist)
    {
        const inputs in;
        // A text that none of the programs would write as a result, so finding it again after a
        // run proves that the file was not replaced.
        const std::string sentinel = "left from an earlier run\n";
        struct output_case
        {
            const char* what;
            program prog;
            std::vector<std::string> args;
            std::string message;
            std::vector<std::string> written;   // complete matrices or trees
            std::vector<std::string> untouched; // hold the sentinel before and after
        };
        // Whichever of the two paths is bad, the other output keeps its earlier text: lemfit with
        // a missing directory for F leaves q.out alone, and actfit with one for Q leaves f.out
        // alone. The mvgfit cases ask the same of C and the tree in both directions. With the
        // directory as G, both output paths are good and the run ends at its input, so both files
        // must stay as they were.
        const output_case cases[] = {
            {"lemfit: F's path fails the run before Q is written", program::lemfit,
             {"-k", "2", "-s", "1", "-mi", "2", "-q", "-qo", "q.out", "-fo", "missing/f.out", "g.dgm"},
             "failed to create matrix 'missing/f.out'", {}, {"q.out"}},
            {"actfit: Q first, F never written", program::actfit,
             {"-k", "2", "-s", "1", "-mi", "2", "-q", "-qo", "missing/q.out", "-fo", "f.out", "g.dgm"},
             "failed to create matrix 'missing/q.out'", {}, {"f.out"}},
            {"lemfit: a refused input writes nothing", program::lemfit,
             {"-k", "2", "-qo", "q.out", "-fo", "f.out", "dir.dgm"}, "failed to read matrix 'dir.dgm': failed to parse matrix size",
             {}, {"q.out", "f.out"}},
            {"mvgfit: the tree's path fails the run before C is written", program::mvgfit,
             {"-mi", "3", "--tin", "t.nwk", "--cout", "c.out", "--tout", "missing/t.out", "g.dgm", "f.txt"},
             "failed to create tree 'missing/t.out'", {}, {"c.out"}},
            {"mvgfit: C first, the tree never written", program::mvgfit,
             {"-mi", "3", "--tin", "t.nwk", "--cout", "missing/c.out", "--tout", "t.out", "g.dgm", "f.txt"},
             "failed to create matrix 'missing/c.out'", {}, {"t.out"}},
            {"mvgfit: free mode", program::mvgfit, {"-mi", "3", "--cout", "missing/c.out", "g.dgm", "f.txt"},
             "failed to create matrix 'missing/c.out'", {}, {}},
        };
        for (const output_case& c : cases)
        {
            SCOPED_TRACE(c.what);
            for (const std::string& name : c.written)
                in.dir.write(name, sentinel);
            // Written anew for each case, since names such as q.out occur in more than one and all
            // cases share the directory.
            for (const std::string& name : c.untouched)
                in.dir.write(name, sentinel);
            const run_result r = in.run(c.prog, c.args);
            EXPECT_EQ(1, r.status);
            EXPECT_EQ(c.message + "\n", r.err);
            for (const std::string& name : c.untouched)
                EXPECT_EQ(sentinel, in.dir.read(name)) << name;
            for (const std::string& name : c.written)
            {
                const std::string text = in.dir.read(name);
                EXPECT_NE(sentinel, text) << name;
                // Complete: the last line ends, and a matrix has the rows its
                // size line announces, a tree its final ';'.
                ASSERT_FALSE(text.empty()) << name;
                EXPECT_EQ('\n', text.back()) << name;
                const std::string size_line = name == "c.out" ? "2 2\n" : "4 2\n";
                EXPECT_EQ(0u, text.find(size_line)) << text;
                EXPECT_EQ(std::size_t(name == "c.out" ? 3 : 5), std::size_t(std::count(text.begin(), text.end(), '\n')))
                    << text;
            }
        }
    }
}

namespace
{
    /// Likelihoods for 4 individuals at 3 markers, with the likelihoods of
    /// individual 1 at marker 3 given as the texts l0, l1 and l2.
    std::string likelihoods_with(const std::string& l0, const std::string& l1, const std::string& l2)
    {
        // One block per genotype, with a row per individual and a column per marker. The first row
        // of each block has just two numbers and a trailing space; its third comes from the
        // caller.
        const char* const blocks[3][4] = {
            {"0.1 0.2 ", "0.2 0.2 0.2", "0.1 0.1 0.1", "0.3 0.3 0.3"},
            {"0.3 0.2 ", "0.2 0.5 0.2", "0.1 0.7 0.1", "0.3 0.3 0.3"},
            {"0.6 0.6 ", "0.6 0.3 0.6", "0.8 0.2 0.8", "0.4 0.4 0.4"},
        };
        const std::string cells[3] = {l0, l1, l2};
        std::string text;
        for (int b = 0; b < 3; ++b)
        {
            text += "4 3\n";
            // Only row 0 takes a cell from the arguments. With "0", "0.2" and "0.4" the first rows
            // of the three blocks become "0.1 0.2 0", "0.3 0.2 0.2" and "0.6 0.6 0.4". Passing
            // texts instead of numbers puts them in the file exactly as given.
            for (int i = 0; i < 4; ++i)
                text += std::string(blocks[b][i]) + (i == 0 ? cells[b] : "") + "\n";
        }
        return text;
    }

    // Reads as many cells as the size line announces and rejects a cell with a character that a
    // finite decimal number does not use, which catches nan and inf in any spelling. Too few cells
    // also give false, as does an empty text, because height then stays 0. Text after the last
    // announced cell is not looked at.
    bool all_finite_cells(const std::string& matrix_text)
    {
        std::istringstream in(matrix_text);
        std::size_t height = 0, width = 0;
        in >> height >> width;
        for (std::size_t n = 0; n < height * width; ++n)
        {
            std::string cell;
            if (!(in >> cell) || cell.find_first_not_of("0123456789.e+-") != std::string::npos)
                return false;
        }
        return height > 0;
    }

    // Likelihoods that give an individual no positive probability at a
    // marker make the log-likelihood NaN or infinite whatever Q and F are.
    // Such a run used to print NaN and write its results with status 0, and
    // with only an epsilon limit it never ended (the change is NaN).
    TEST(hostile_numbers, likelihoods_without_a_positive_probability_end_the_run)
    {
        const inputs in;
        // Begins with the parenthesis that closes the printed value, so that the value and this
        // tail together make up the whole message. Individual 1 and marker 3 count from 1: they
        // are row 0 and the last column in likelihoods_with.
        const std::string tail =
            ") at iteration 0: the genotype likelihoods of individual 1 at marker 3 give no positive probability\n";
        in.dir.write("zero.lgm", likelihoods_with("0", "0", "0"));
        // Three equal likelihoods of -1 make the weighted sum negative, and its logarithm is NaN;
        // three zeros give the logarithm of 0, which is minus infinity. The two files therefore
        // lead to different values in the same message.
        in.dir.write("negative.lgm", likelihoods_with("-1", "-1", "-1"));
        for (program p : {program::lemfit, program::actfit})
        {
            for (const char* file : {"zero.lgm", "negative.lgm"})
            {
                SCOPED_TRACE(file);
                in.dir.write("q.out", "earlier\n");
                // The epsilon limit is the only one given, so the run has to stop because of the
                // invalid value itself: a NaN change never compares as smaller than the limit.
                const run_result r = in.run(p, {"-k", "2", "-s", "1", "-e", "1e-4", "-q", "-qo", "q.out", file});
                EXPECT_EQ(1, r.status);
                // Cuts the message before its first closing parenthesis, which separates the value
                // from the fixed tail. The sign printed for a NaN is not fixed, so both nan and
                // -nan are accepted below, while the rest must match exactly.
                const std::string value = r.err.substr(0, r.err.find(')'));
                if (std::string(file) == "zero.lgm")
                    EXPECT_EQ("invalid log-likelihood (-inf", value);
                else
                    EXPECT_TRUE(value == "invalid log-likelihood (nan" || value == "invalid log-likelihood (-nan")
                        << r.err;
                EXPECT_EQ(value + tail, r.err);
                EXPECT_EQ("earlier\n", in.dir.read("q.out"));
            }
        }

        // A single zero or negative likelihood whose genotype probability
        // stays positive is data like any other.
        in.dir.write("one_zero.lgm", likelihoods_with("0", "0.2", "0.4"));
        // The negative value is too small to outweigh the other two. With genotype probabilities
        // of 1/4, 1/2 and 1/4, for example, the sum is 0.125 - 0.005 + 0.125 = 0.245, whose
        // logarithm is finite.
        in.dir.write("one_negative.lgm", likelihoods_with("0.5", "-0.01", "0.5"));
        for (program p : {program::lemfit, program::actfit})
            for (const char* file : {"one_zero.lgm", "one_negative.lgm"})
            {
                SCOPED_TRACE(file);
                const run_result r = in.run(p, {"-k", "2", "-s", "1", "-mi", "3", "-q", "-qo", "q.out", file});
                EXPECT_EQ(0, r.status) << r.err;
                EXPECT_TRUE(all_finite_cells(in.dir.read("q.out")));
            }
    }

    TEST(hostile_numbers, frequencies_of_exactly_zero_or_one_are_refused)
    {
        const inputs in;
        // Each file has a single cell on the boundary, and the messages give its position counted
        // from 1. The bounds themselves are excluded, although the message just says "between 0
        // and 1". The file for mvgfit has three rows, with the 1 in the very last cell, so a check
        // that stopped early would miss it.
        in.dir.write("f0.txt", "2 5\n0 0.4 0.6 0.3 0.55\n0.6 0.35 0.7 0.4 0.5\n");
        in.dir.write("f1.txt", "2 5\n0.5 0.4 0.6 0.3 0.55\n0.6 0.35 1 0.4 0.5\n");
        in.dir.write("f1_3.txt", "3 5\n0.5 0.4 0.6 0.3 0.55\n0.6 0.35 0.7 0.4 0.5\n0.45 0.5 0.65 0.2 1\n");
        const hostile_case cases[] = {
            {"--fin with 0", program::lemfit, "", "", {"--fin", "f0.txt", "g.dgm"},
             "invalid F matrix cell [1,1] (0) is not between 0 and 1"},
            {"--fin with 1", program::actfit, "", "", {"--fin", "f1.txt", "g.dgm"},
             "invalid F matrix cell [2,3] (1) is not between 0 and 1"},
            {"--fin-force with 0", program::lemfit, "", "", {"-k", "3", "--fin-force", "f0.txt", "g.dgm"},
             "invalid F matrix cell [1,1] (0) is not between 0 and 1"},
            {"mvgfit F with 1", program::mvgfit, "", "", {"g.dgm", "f1_3.txt"},
             "invalid F matrix cell [3,5] (1) is not between 0 and 1"},
        };
        for (const hostile_case& c : cases)
            expect_refused(in, c);
    }

    // Neither is an error: a marker nobody was typed at carries no
    // information, and K above the number of individuals only makes Q
    // underdetermined. Both runs must end normally with finite results.
    TEST(hostile_numbers, an_untyped_marker_and_more_components_than_individuals)
    {
        const inputs in;
        // The third column holds 3 in all four rows, so no individual has a genotype at that
        // marker.
        in.dir.write("untyped.dgm", "4 5\n0 1 3 1 0\n1 1 3 2 2\n2 0 3 1 3\n1 2 3 0 1\n");
        for (program p : {program::lemfit, program::actfit})
        {
            // The two argument lists share their shape, with the component count at index 1 and
            // the G file last. That lets args[1], "2" or "9", label the case in a failure, and 9
            // is well above the four individuals of g.dgm.
            for (const std::vector<std::string>& args :
                 {std::vector<std::string>{"-k", "2", "untyped.dgm"}, std::vector<std::string>{"-k", "9", "g.dgm"}})
            {
                SCOPED_TRACE(args[1]);
                std::vector<std::string> all = {"-s", "5", "-mi", "4", "-q", "-qo", "q.out", "-fo", "f.out"};
                all.insert(all.end(), args.begin(), args.end());
                const run_result r = in.run(p, all);
                EXPECT_EQ(0, r.status) << r.err;
                EXPECT_TRUE(all_finite_cells(in.dir.read("q.out")));
                EXPECT_TRUE(all_finite_cells(in.dir.read("f.out")));
            }
        }
        // The same untyped marker has to be harmless to mvgfit, which takes F as given and writes
        // C.
        const run_result r = in.run(program::mvgfit, {"-mi", "20", "--cout", "c.out", "untyped.dgm", "f.txt"});
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_TRUE(all_finite_cells(in.dir.read("c.out")));
    }
}

namespace
{
    // The free C of K components has K(K-1)/2 parameters and the simplex
    // holds one more vertex than parameters, so a frequency file of a few
    // hundred rows asks for more memory than a machine has: such a run used
    // to grow until the system killed it. It is refused before the simplex
    // is built.
    TEST(hostile_numbers, a_model_whose_simplex_cannot_fit_in_memory_is_refused)
    {
        const inputs in;
        // Makes a well-formed F of k rows and five columns. The remainder runs from 0 to 16, so
        // the values run from 0.1 to 0.9 and none is refused as 0 or 1. Row 1, column 2 (from 0)
        // gives a remainder of 13 and the value 0.75.
        const auto frequencies = [](std::size_t k) {
            std::string text = std::to_string(k) + " 5\n";
            for (std::size_t r = 0; r < k; ++r)
                for (std::size_t j = 0; j < 5; ++j)
                    text += std::to_string(0.1 + 0.8 * double((r * 7 + j * 3) % 17) / 16.0) + (j < 4 ? " " : "\n");
            return text;
        };
        // In the free mode the count is known before C is built, whose cells
        // grow with the square of K: the run stops before it starts.
        const struct
        {
            std::size_t k;
            const char* message;
        } cases[] = {
            {300, "invalid model: 44850 parameters to fit, more than the simplex can hold (20000)\n"},
            {3000, "invalid model: 4498500 parameters to fit, more than the simplex can hold (20000)\n"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.k);
            in.dir.write("fk.txt", frequencies(c.k));
            const run_result refused = in.run(program::mvgfit, {"g.dgm", "fk.txt"});
            EXPECT_EQ(1, refused.status);
            EXPECT_EQ(c.message, refused.err);
            // Nothing may reach standard output either: the refusal comes before the run reports
            // anything there.
            EXPECT_EQ("", refused.out);
        }

        // The other modes count their parameters once the model is read.
        std::string names, sum;
        // The bound is inclusive, so the loop makes 20001 names, exactly one more than the limit.
        // Each is declared in names and also used in the sum "n0 + n1 + n2 ...", so no name is
        // left without a use in the model.
        for (int n = 0; n <= 20000; ++n)
        {
            names += "n" + std::to_string(n) + " ";
            sum += (n == 0 ? "n" : " + n") + std::to_string(n);
        }
        // Two components need a single expression, so the whole sum fits on one line. The 2
        // matches the two rows of f2.txt, which leaves the parameter count as the reason to refuse
        // the run.
        in.dir.write("wide.agi", names + "\n \n2\n" + sum + "\n");
        const run_result refused = in.run(program::mvgfit, {"--ain", "wide.agi", "g.dgm", "f2.txt"});
        EXPECT_EQ(1, refused.status);
        EXPECT_EQ("invalid model: 20001 parameters to fit, more than the simplex can hold (20000)\n", refused.err);
    }
}
