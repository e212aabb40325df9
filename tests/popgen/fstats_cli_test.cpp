/*
 * Runs the tarn program's fstats command through run_program and checks its exit status, both
 * output streams and the files it leaves behind. Inputs are either the tiny populations, which
 * write_tiny lays out in a temporary directory, or the HapMap3 fixture. After a successful run a
 * table parses each .tsv result, so that a test can ask for a value by population names and
 * column. Numbers with a known fraction go through expect_printed, which allows for print
 * rounding, while nan, zero and yes/no fields are compared as text. Refused commands are checked
 * for their exact message and for untouched results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/output_text.hpp"
#include "cli/run_program.hpp"
#include "popgen/tiny_populations.hpp"

namespace
{
    using tarn::test::lines_of;
    using tarn::test::run_result;
    using tarn::test::split_tabs;
    using tarn::test::temp_dir;
    using tarn::test::tiny_populations;

    // args starts right after the program name, so its first entry is the command (fstats) or a
    // global option (--help).
    run_result run_tarn(const std::vector<std::string>& args)
    {
        return tarn::test::run_program(TARN_TARN_PATH, args);
    }

    std::string hm3(const char* extension) { return tarn::test::fixture(std::string("data/hm3/hm3") + extension); }

    /// A table's rows by their population columns (the first `keys` fields
    /// joined by spaces), each the list of its fields; the header too.
    struct table
    {
        // The first line becomes the header, and at(0) throws if the text is empty. With keys = 2
        // a line starting W, X is stored under "W X". A repeated key would overwrite the earlier
        // row, so rows.size() counts distinct population combinations, which is what the row-count
        // checks below rely on.
        table(const std::string& text, std::size_t keys)
        {
            const std::vector<std::string> lines = lines_of(text);
            header = split_tabs(lines.at(0));
            for (std::size_t n = 1; n < lines.size(); ++n)
            {
                const std::vector<std::string> fields = split_tabs(lines[n]);
                // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return from the
                // function and cannot be used in a constructor.
                EXPECT_EQ(fields.size(), header.size()) << lines[n];
                std::string key;
                for (std::size_t k = 0; k < keys; ++k)
                    key += (k == 0 ? "" : " ") + fields[k];
                rows[key] = fields;
            }
        }

        // std::stod also accepts "nan", and each ordering comparison with the result is then
        // false, so EXPECT_LT and EXPECT_GT fail on a nan field instead of passing by accident.
        double number(const std::string& key, const std::string& column) const
        {
            return std::stod(text(key, column));
        }

        // Finds the column by name, so callers do not depend on column positions. A key with no
        // row throws from at, while an unknown column is reported as a test failure.
        std::string text(const std::string& key, const std::string& column) const
        {
            for (std::size_t c = 0; c < header.size(); ++c)
                if (header[c] == column)
                    return rows.at(key).at(c);
            ADD_FAILURE() << "no column " << column;
            return std::string();
        }

        std::vector<std::string> header;
        std::map<std::string, std::vector<std::string>> rows;
    };

    /// Tables print six significant digits.
    void expect_printed(double printed, double exact)
    {
        // Rounding to six digits moves a value by at most half a unit of the sixth digit, which is
        // relatively largest, 5e-6, when the leading digits are near 1. For example -43/960 =
        // -0.04479166... prints as -0.0447917, off by about 3.3e-8 where about 2.2e-7 is allowed.
        // For an exact 0 the tolerance is 0 too, so zeros are better compared as text.
        EXPECT_NEAR(printed, exact, 5e-6 * std::fabs(exact));
    }

    /// The tiny populations as prefix.dgm with its marker list, and as
    /// prefix.lgm whose likelihoods favour each call (a missing call: equal
    /// likelihoods), with their labels in prefix.pops.
    void write_tiny(const temp_dir& dir, const std::string& prefix)
    {
        const std::vector<std::string> rows = tiny_populations::rows();
        std::ostringstream dgm;
        dgm << tiny_populations::individuals << ' ' << tiny_populations::markers << '\n';
        for (const std::string& row : rows)
            for (std::size_t j = 0; j < row.size(); ++j)
                dgm << row[j] << (j + 1 == row.size() ? '\n' : '\t');
        dir.write(prefix + ".dgm", dgm.str());
        std::ostringstream lgm;
        // The likelihood file is three whole matrices in a row, one per genotype 0, 1 and 2, each
        // with its own size line.
        for (int genotype = 0; genotype < 3; ++genotype)
        {
            lgm << tiny_populations::individuals << ' ' << tiny_populations::markers << '\n';
            for (const std::string& row : rows)
                for (std::size_t j = 0; j < row.size(); ++j)
                {
                    // Digit 3 stands for a missing call and matches no genotype, so it needs its
                    // own branch to get 0.3 in all three matrices. A call of 2 gets 0.2, 0.2 and
                    // 0.6 across them, which makes 2 the clear maximum.
                    const int call = row[j] - '0';
                    lgm << (call == 3 ? "0.3" : (call == genotype ? "0.6" : "0.2"))
                        << (j + 1 == row.size() ? '\n' : '\t');
                }
        }
        dir.write(prefix + ".lgm", lgm.str());
        std::ostringstream list;
        for (std::size_t j = 0; j < tiny_populations::markers; ++j)
            list << "m" << j << '\t' << tiny_populations::chromosomes()[j] << '\t'
                 << tiny_populations::positions()[j] << "\tA\n";
        // The list shares the matrix's prefix because no test passes its name to the command. Both
        // t.dgm and t.lgm therefore find the same chromosomes and positions.
        dir.write(prefix + ".markers", list.str());
        std::string labels;
        for (const std::string& label : tiny_populations::labels())
            labels += label + "\n";
        dir.write(prefix + ".pops", labels);
    }

    /// The command's tables carry the values worked out by hand for the tiny
    /// populations (see the arithmetic tests), whatever kind of input holds
    /// the calls.
    TEST(FstatsCommand, TinyPopulationsByHand)
    {
        const temp_dir dir;
        write_tiny(dir, "t");
        for (const char* input : {"t.dgm", "t.lgm"})
        {
            // Each input gets its own output prefix, so both sets of tables survive the loop and
            // can be compared after it.
            const std::string out = dir.file(std::string(input) + ".out");
            // Blocks of one marker make the jackknife error the plain standard error of the mean
            // of the per-marker terms, which can be worked out by hand. The second --f4 is the
            // first with its leading pair swapped.
            const run_result run = run_tarn({"fstats", dir.file(input), "--pops", dir.file("t.pops"), "-o", out,
                                             "--block-size", "1", "--f4", "W,X,Y,Z", "--f4", "X,W,Y,Z", "-q"});
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "");
            const table f2(tarn::test::read_file(out + ".f2.tsv"), 2);
            EXPECT_EQ(f2.header, (std::vector<std::string>{"pop_a", "pop_b", "f2", "se", "z", "markers"}));
            // Four populations give 4 x 3 / 2 = 6 pairs here, and 4 targets x 3 source pairs = 12
            // rows for f3 below.
            EXPECT_EQ(f2.rows.size(), 6u);
            expect_printed(f2.number("W X", "f2"), 3.0 / 8.0);
            expect_printed(f2.number("W X", "se"), 1.0 / 8.0);
            // z is the estimate over its error: (3/8) / (1/8) = 3.
            expect_printed(f2.number("W X", "z"), 3.0);
            EXPECT_EQ(f2.text("W X", "markers"), "3");
            expect_printed(f2.number("X Y", "f2"), 3.0 / 40.0);
            // f2(W, Z)'s terms are all 0: no spread, so no Z.
            EXPECT_EQ(f2.text("W Z", "f2"), "0");
            EXPECT_EQ(f2.text("W Z", "se"), "0");
            EXPECT_EQ(f2.text("W Z", "z"), "nan");
            const table f3(tarn::test::read_file(out + ".f3.tsv"), 3);
            EXPECT_EQ(f3.header, (std::vector<std::string>{"target", "source_a", "source_b", "f3", "se", "z",
                                                           "markers", "admixed"}));
            EXPECT_EQ(f3.rows.size(), 12u);
            expect_printed(f3.number("Y W X", "f3"), -43.0 / 960.0);
            expect_printed(f3.number("W X Z", "f3"), -1.0 / 12.0);
            // A negative f3 alone is not enough for the flag. The terms -1/4, -3/16 and 3/16 have
            // mean -1/12 and standard error about 0.137, so z is about -0.61, far from the -3
            // required.
            EXPECT_EQ(f3.text("W X Z", "admixed"), "no");
            const table f4(tarn::test::read_file(out + ".f4.tsv"), 4);
            EXPECT_EQ(f4.header, (std::vector<std::string>{"pop_a", "pop_b", "pop_c", "pop_d", "f4", "se", "z", "d",
                                                           "d_se", "d_z", "markers"}));
            expect_printed(f4.number("W X Y Z", "f4"), -43.0 / 192.0);
            expect_printed(f4.number("W X Y Z", "d"), -43.0 / 76.0);
            // Swapping A and B turns the sign and nothing else.
            expect_printed(f4.number("X W Y Z", "f4"), 43.0 / 192.0);
            EXPECT_EQ(f4.text("X W Y Z", "se"), f4.text("W X Y Z", "se"));
        }
        // Compared as whole files, so the two input kinds must agree in every printed digit, row
        // and column, not just in the values picked out above.
        EXPECT_EQ(dir.read("t.dgm.out.f3.tsv"), dir.read("t.lgm.out.f3.tsv"));
        EXPECT_EQ(dir.read("t.dgm.out.f4.tsv"), dir.read("t.lgm.out.f4.tsv"));
    }

    /// HapMap3's classic cases: ASW is West African with European ancestry,
    /// and f3 proves it; MEX is admixed too, but its own drift since keeps
    /// f3(MEX; CEU, CHB) positive, which must not be flagged.
    TEST(FstatsCommand, HapMap3)
    {
        const temp_dir dir;
        // No -q, because the screen report is checked below, and no --block-size, so the default
        // is what the log line at the end shows.
        const run_result run = run_tarn({"fstats", hm3(".bed"), "--pops", hm3(".pops"), "-o", dir.file("hm3"),
                                         "--f4", "all"});
        ASSERT_EQ(run.status, 0) << run.err;
        const table f3(dir.read("hm3.f3.tsv"), 3);
        // Eleven populations: each is a target with 10 x 9 / 2 = 45 pairs of sources among the
        // other ten.
        EXPECT_EQ(f3.rows.size(), 11u * 45u);
        EXPECT_LT(f3.number("ASW CEU YRI", "f3"), 0);
        EXPECT_LT(f3.number("ASW CEU YRI", "z"), -3);
        EXPECT_EQ(f3.text("ASW CEU YRI", "admixed"), "yes");
        EXPECT_GT(f3.number("MEX CEU CHB", "f3"), 0);
        EXPECT_GT(f3.number("MEX CEU CHB", "z"), 3);
        EXPECT_EQ(f3.text("MEX CEU CHB", "admixed"), "no");
        for (const auto& row : f3.rows)
        {
            // Fields 3, 5 and 7 are f3, z and admixed in the header order. The flag is recomputed
            // from the printed numbers for every row, and both conditions must hold; a nan makes
            // them false and so expects "no".
            const bool flagged = std::stod(row.second[3]) < 0 && std::stod(row.second[5]) < -3;
            EXPECT_EQ(row.second[7], flagged ? "yes" : "no") << row.first;
        }
        const table f2(dir.read("hm3.f2.tsv"), 2);
        EXPECT_EQ(f2.rows.size(), 55u);
        // Europe's pair and East Asia's trio are each other's closest.
        EXPECT_LT(f2.number("CEU TSI", "f2"), f2.number("CEU GIH", "f2"));
        EXPECT_LT(f2.number("CHB CHD", "f2"), f2.number("CHB GIH", "f2"));
        const table f4(dir.read("hm3.f4.tsv"), 4);
        // 330 ways to choose four of eleven populations, each split into two pairs in 3 ways.
        EXPECT_EQ(f4.rows.size(), 330u * 3u);
        // CEU and TSI form a clade against CHB and JPT: f4 near 0 ...
        EXPECT_LT(std::fabs(f4.number("CEU TSI CHB JPT", "z")), 3);
        // ... while CEU, YRI; CHB, MEX is not a tree (MEX has European
        // ancestry).
        EXPECT_GT(std::fabs(f4.number("CEU YRI CHB MEX", "z")), 3);
        // The screen names the most significant negative f3 first, and the
        // log says how the errors were made.
        EXPECT_NE(run.out.find("evidence that the target is admixed:\n  f3(ASW; CEU, YRI) = "), std::string::npos)
            << run.out;
        EXPECT_NE(dir.read("hm3.fstats.log").find("jackknife: 520 blocks of 5Mb (never across chromosomes)"),
                  std::string::npos);
    }

    /// Every refusal is one line on standard error and status 1, and leaves
    /// the results of an earlier run as they were.
    TEST(FstatsCommand, Refusals)
    {
        const temp_dir dir;
        write_tiny(dir, "t");
        const std::string dgm = dir.file("t.dgm");
        const std::string pops = dir.file("t.pops");
        dir.write("short.pops", "W\nX\n");
        // This file and three.pops hold nine labels, one per individual, so they pass the line
        // count check and reach the check on the number of populations.
        dir.write("two.pops", "W\nW\nW\nW\nX\nX\nX\nX\nX\n");
        dir.write("three.pops", "W\nW\nW\nX\nX\nX\nY\nY\nY\n");
        dir.write("fields.pops", "W\nW x\nX\nX\nY\nY\nY\nZ\nZ\n");
        // Also nine lines, mixing "-" with blank ones: both leave an individual out of every
        // population.
        dir.write("nobody.pops", "-\n-\n\n\n-\n-\n-\n-\n-\n");
        dir.write("one.dgm", dir.read("t.dgm"));
        // Without its marker list a matrix's markers have no places.
        dir.write("bare.dgm", dir.read("t.dgm"));
        // All four markers lie within 40 bases on one chromosome, so the default block size puts
        // them in a single block. The list from write_tiny would not do, as its markers span two
        // chromosomes.
        dir.write("one.markers", "m0\t1\t10\tA\nm1\t1\t20\tA\nm2\t1\t30\tA\nm3\t1\t40\tA\n");
        // Stand in for an earlier run's results under the same output prefix that every case below
        // uses.
        dir.write("out.f2.tsv", "earlier\n");
        dir.write("out.f3.tsv", "earlier\n");
        const struct
        {
            std::vector<std::string> args;
            std::string message;
        } cases[] = {
            {{dgm}, "missing --pops LABELS: a file with one population label per individual"},
            {{"--pops", pops}, "missing INPUT: tarn fstats [options] INPUT --pops LABELS"},
            {{dgm, "--pops", dir.file("short.pops")},
             "labels '" + dir.file("short.pops") + "' has 2 lines, but '" + dgm + "' has 9 individuals"},
            {{dgm, "--pops", dir.file("fields.pops")},
             "line 2 of labels '" + dir.file("fields.pops") + "' has more than one field: give one label per line"},
            // The labels are read first.
            {{dir.file("absent.dgm"), "--pops", dir.file("fields.pops")},
             "line 2 of labels '" + dir.file("fields.pops") + "' has more than one field: give one label per line"},
            {{dgm, "--pops", dir.file("nobody.pops")},
             "labels '" + dir.file("nobody.pops") + "' put no individual in a population"},
            {{dgm, "--pops", dir.file("missing.pops")}, "failed to open labels '" + dir.file("missing.pops") + "'"},
            {{dgm, "--pops", dir.file("two.pops")},
             "f3 needs at least 3 populations, but labels '" + dir.file("two.pops") + "' name 2 (W, X)"},
            {{dgm, "--pops", dir.file("three.pops"), "--f4", "all"},
             "--f4 all needs at least 4 populations, but labels '" + dir.file("three.pops") + "' name 3"},
            {{dgm, "--pops", pops, "--f4", "W,X,Y,Q"},
             "unknown population 'Q' in --f4 'W,X,Y,Q' (the populations: W, X, Y, Z)"},
            {{dgm, "--pops", pops, "--f4", "W,X,W,Z"},
             "--f4 'W,X,W,Z' names population 'W' twice: f4 is of four different populations"},
            {{dgm, "--pops", pops, "--f4", "W,X,Y"},
             "invalid --f4 'W,X,Y': give four population names separated by commas (A,B,C,D), or all"},
            {{dgm, "--pops", pops, "--f4", "W,X,,Z"},
             "invalid --f4 'W,X,,Z': give four population names separated by commas (A,B,C,D), or all"},
            {{dgm, "--pops", pops, "--f4", "all", "--f4", "W,X,Y,Z"},
             "--f4 all takes every quartet: give no other --f4"},
            {{dgm, "--pops", pops, "--f4"}, "missing argument for option --f4"},
            {{dgm, "--pops", pops, "--block-size", "5kb"},
             "invalid block size '5kb': give a number of markers (such as 500) or of megabases (such as 5Mb)"},
            {{dgm, "--pops", pops, "--block-size", "0"},
             "invalid block size '0': give a number of markers (such as 500) or of megabases (such as 5Mb)"},
            {{dir.file("one.dgm"), "--pops", pops},
             "the block jackknife needs at least 2 blocks, but the 4 markers make 1 block of 5Mb: give a smaller "
             "--block-size"},
            {{dir.file("bare.dgm"), "--pops", pops},
             "the block jackknife needs at least 2 blocks, but the 4 markers make 1 block of 500 markers: give a "
             "smaller --block-size"},
            {{dir.file("bare.dgm"), "--pops", pops, "--block-size", "1Mb"},
             "marker 1 has no position ('.'), which blocks in megabases need: give the block size as a number of "
             "markers"},
            {{dir.file("one.dgm"), "--pops", pops, "--block-size", "4"},
             "the block jackknife needs at least 2 blocks, but the 4 markers make 1 block of 4 markers: give a "
             "smaller --block-size"},
            {{dgm, "--pops", pops, "--threads", "2"}, "unexpected option --threads"},
            {{dgm, dgm, "--pops", pops}, "unexpected argument '" + dgm + "'"},
        };
        for (const auto& c : cases)
        {
            std::vector<std::string> args = {"fstats"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            // Appended last, so in the case ending with a bare --f4 the next argument is -o. The
            // command must report the missing value there rather than take -o as the quartet.
            args.insert(args.end(), {"-o", dir.file("out")});
            const run_result run = run_tarn(args);
            EXPECT_EQ(run.status, 1) << c.message;
            // Equality on the whole stream, so an extra line or a second message fails as well.
            EXPECT_EQ(run.err, "tarn fstats: " + c.message + "\n");
            EXPECT_EQ(dir.read("out.f2.tsv"), "earlier\n") << c.message;
            EXPECT_EQ(dir.read("out.f3.tsv"), "earlier\n") << c.message;
            // These two were not created beforehand, so a refused run must not start them either.
            EXPECT_FALSE(dir.exists("out.f4.tsv")) << c.message;
            EXPECT_FALSE(dir.exists("out.fstats.log")) << c.message;
        }
    }

    /// A population of one individual has no corrected statistic: its
    /// rows say nan, and the report says why.
    TEST(FstatsCommand, PopulationOfOne)
    {
        const temp_dir dir;
        write_tiny(dir, "t");
        // V is the seventh individual alone; the other four populations have two each.
        dir.write("one.pops", "W\nW\nX\nX\nY\nY\nV\nZ\nZ\n");
        const run_result run = run_tarn({"fstats", dir.file("t.dgm"), "--pops", dir.file("one.pops"), "-o",
                                         dir.file("out"), "--block-size", "1"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("\nwith one individual, so without f2 or f3 as target (nan): V\n"), std::string::npos)
            << run.out;
        const table f2(dir.read("out.f2.tsv"), 2);
        // The key is "V W" although W comes first in the label file: the row order of the names
        // does not follow the file.
        EXPECT_EQ(f2.text("V W", "f2"), "nan");
        EXPECT_EQ(f2.text("V W", "markers"), "0");
        const table f3(dir.read("out.f3.tsv"), 3);
        EXPECT_EQ(f3.text("V W X", "f3"), "nan");
        EXPECT_EQ(f3.text("V W X", "admixed"), "no");
        // V is only a source here. The sampling correction in f3 applies to the target alone, so
        // one individual is enough for a source.
        EXPECT_NE(f3.text("W V X", "f3"), "nan");
    }

    TEST(FstatsCommand, Help)
    {
        for (const std::vector<std::string>& args : {std::vector<std::string>{"fstats", "--help"},
                                                     std::vector<std::string>{"help", "fstats"}})
        {
            const run_result run = run_tarn(args);
            EXPECT_EQ(run.status, 0);
            // rfind with position 0 can match only at the start, so this checks that the output
            // begins with the usage line.
            EXPECT_EQ(run.out.rfind("Usage: tarn fstats [options] INPUT --pops LABELS\n", 0), 0u) << run.out;
        }
        EXPECT_NE(run_tarn({"--help"}).out.find("  fstats INPUT --pops L "), std::string::npos);
    }
}
