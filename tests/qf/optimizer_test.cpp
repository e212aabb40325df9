/*
 * Drives the optimizer loop with a scripted improver in place of a real solver and checks the
 * table, the stopping rules, the clamping and the output files. Each run turns command words into
 * settings, executes the driver with standard output captured, and hands back the text, any error
 * and the settings. The improver keeps its hooks and recorded calls in static state, so a test
 * sets its hooks before the run, reads the calls after it, and resets between runs whose hooks or
 * counts must not mix. Expected likelihoods come from a separate hand calculation, and expected
 * text is mostly compared character for character.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/output_text.hpp"
#include "cli/run_program.hpp"
#include "qf/optimizer.hpp"
#include "qf/settings.hpp"
#include "qf_test_util.hpp"
#include "test_improver.hpp"

namespace
{
    using tarn::test::arg_list;
    using tarn::test::improver_call;
    using tarn::test::temp_dir;
    using tarn::test::test_improver;

    // The first line of each text gives rows and columns. G is 4 individuals by 4 markers, so Q is
    // 4x2 and F is 2x4. The single code 3 in G contributes nothing to the likelihood.
    const std::string g_text = "4 4\n0 1 2 1\n1 2 0 1\n2 0 1 3\n0 0 2 1\n";
    const std::string q_text = "4 2\n0.5 0.5\n0.25 0.75\n1 0\n0.125 0.875\n";
    const std::string f_text = "2 4\n0.1 0.2 0.3 0.7\n0.4 0.5 0.6 0.8\n";

    // Iteration 0 prints only the first three of these columns, because there is no earlier
    // likelihood to subtract.
    const std::string header = "iter\tduration\tlog_likelihood\tdelta-lle";

    /// The log-likelihood of the discrete G above, written out from the model.
    double hand_lle(const tarn::matrix& q, const tarn::matrix& f)
    {
        // These digits repeat g_text without its size line. A change to one needs the same change
        // in the other, or the expected likelihoods no longer belong to the G that the driver
        // reads.
        const char* rows[] = {"0121", "1201", "2013", "0021"};
        double total = 0;
        for (std::size_t i = 0; i < 4; ++i)
        {
            for (std::size_t j = 0; j < 4; ++j)
            {
                // a is the individual's mixed frequency at this marker and b the mixture of the
                // complements. For cell (0, 0) with q_text and f_text, a = 0.5 * 0.1 + 0.5 * 0.4 =
                // 0.25 and b = 0.5 * 0.9 + 0.5 * 0.6 = 0.75.
                double a = 0;
                double b = 0;
                for (std::size_t k = 0; k < q.get_width(); ++k)
                {
                    a += q(i, k) * f(k, j);
                    b += q(i, k) * (1 - f(k, j));
                }
                // The code counts how many of the two copies take log(a); the others take log(b).
                // Cell (0, 0) has code 0 and adds 2 log(0.75). Code 3 falls to the default and
                // adds nothing.
                switch (rows[i][j])
                {
                case '0': total += 2 * std::log(b); break;
                case '1': total += std::log(a) + std::log(b); break;
                case '2': total += 2 * std::log(a); break;
                default: break;
                }
            }
        }
        return total;
    }

    /// A matrix as the driver writes results: scientific, 16 digits.
    std::string scientific(const tarn::matrix& m)
    {
        // Using the driver's own number format lets the tests compare whole blocks of output as
        // strings instead of parsing them and allowing a tolerance.
        std::ostringstream out;
        out << std::scientific << std::setprecision(16);
        m.write(out);
        return out.str();
    }

    tarn::matrix parse_matrix(const std::string& text)
    {
        std::istringstream in(text);
        tarn::matrix m;
        m.read(in);
        return m;
    }

    // Outcome of one driver run. The settings are kept alive here because recorded improver calls
    // hold pointers to objects they own, which tests compare after the run. An empty error means
    // that execute threw nothing.
    struct run_result
    {
        std::string out;
        std::string error;
        std::unique_ptr<tarn::settings> settings;
    };

    // Fixture that gives every test its own directory holding the standard G, Q and F files, and
    // an improver with no hooks or recorded calls.
    class QfOptimizer : public ::testing::Test
    {
    protected:
        QfOptimizer()
        {
            // The improver's state is static and outlives a test, so calls recorded earlier would
            // otherwise be counted here.
            test_improver::reset();
            _dir.write("g.dgm", g_text);
            _dir.write("q.txt", q_text);
            _dir.write("f.txt", f_text);
        }

        ~QfOptimizer() override
        {
            // Hooks may capture a test's local variables by reference. Clearing them here keeps
            // them from being called after those variables are gone.
            test_improver::reset();
        }

        const temp_dir& dir() const { return _dir; }

        /// Loads the settings from words ('@name' for a file of the directory)
        /// and runs the driver with standard output captured.
        run_result run(std::vector<std::string> words)
        {
            // Only a leading '@' is replaced, so "@q.txt" becomes the path of q.txt in the
            // directory while "-qi" and "7" stay as they are. The vector is taken by value, so the
            // caller's words do not change.
            for (std::string& word : words)
                if (!word.empty() && word[0] == '@')
                    word = _dir.file(word.substr(1));
            run_result result;
            tarn::args args = arg_list(words).make();
            // Settings are loaded outside the try block, so an exception from bad options fails
            // the test directly and does not end up in result.error, which is reserved for the
            // driver.
            result.settings = std::make_unique<tarn::settings>(args);

            std::ostringstream captured;
            // The stream is redirected only once the settings exist, so the captured text holds
            // the driver's output alone. The old buffer has to be put back before captured is
            // destroyed, or std::cout would point at a dead buffer.
            std::streambuf* const old = std::cout.rdbuf(captured.rdbuf());
            const std::ios_base::fmtflags flags = std::cout.flags();
            const std::streamsize precision = std::cout.precision();
            try
            {
                // The matrices are passed out of the settings themselves, and the driver empties
                // them. A test that needs the starting Q or F afterwards has to parse it again
                // from its text.
                tarn::optimizer::execute<test_improver>(*result.settings, result.settings->q, result.settings->f);
            }
            catch (const std::exception& e)
            {
                result.error = e.what();
            }
            // Number formatting belongs to std::cout and not to its buffer, so restoring the
            // buffer alone would let a format set during the run leak into later output.
            std::cout.flags(flags);
            std::cout.precision(precision);
            std::cout.rdbuf(old);
            result.out = captured.str();
            return result;
        }

        /// The seed line, the empty line and the header, then n + 1 table
        /// lines of the right shape; returns the table lines.
        std::vector<std::vector<std::string>> check_table(const std::vector<std::string>& lines, std::size_t n)
        {
            // A duration is matched only by shape because its value differs between runs.
            // Likelihoods and deltas need one digit before the point and sixteen after it, with an
            // optional minus sign.
            static const std::regex duration("[0-9]+\\.[0-9]{6}");
            static const std::regex real("-?[0-9]\\.[0-9]{16}e[-+][0-9]{2,3}");
            std::vector<std::vector<std::string>> table;
            // Three lines precede the table and the table has n + 1 rows, hence n + 4. A fatal
            // assertion cannot be used in a function that returns a value, so the check is
            // followed by an explicit return, and callers assert the size of the table they get.
            EXPECT_GE(lines.size(), n + 4);
            if (lines.size() < n + 4)
                return table;
            EXPECT_EQ("seed: 7", lines[0]);
            EXPECT_EQ("", lines[1]);
            EXPECT_EQ(header, lines[2]);
            for (std::size_t t = 0; t <= n; ++t)
            {
                const std::vector<std::string> fields = tarn::test::split_tabs(lines[3 + t]);
                // Row 0 has no delta and so three fields; later rows have four.
                EXPECT_EQ(t == 0 ? 3u : 4u, fields.size()) << lines[3 + t];
                // A malformed row is left out, which makes the returned table shorter than n + 1
                // and trips the caller's size check before it indexes a missing field.
                if (fields.size() < 3)
                    continue;
                EXPECT_EQ(std::to_string(t), fields[0]);
                EXPECT_TRUE(std::regex_match(fields[1], duration)) << fields[1];
                for (std::size_t c = 2; c < fields.size(); ++c)
                    EXPECT_TRUE(std::regex_match(fields[c], real)) << fields[c];
                table.push_back(fields);
            }
            return table;
        }

    private:
        temp_dir _dir;
    };

    // With a limit of 0 the driver still evaluates and prints the starting point, then writes Q
    // and F unchanged without calling the improver.
    TEST_F(QfOptimizer, NoIterationPrintsTheStartAndTheResults)
    {
        const run_result r = run({"-qi", "@q.txt", "-fi", "@f.txt", "-s", "7", "-mi", "0", "@g.dgm"});
        ASSERT_EQ("", r.error);
        const std::vector<std::string> lines = tarn::test::lines_of(r.out);
        const auto table = check_table(lines, 0);
        ASSERT_EQ(1u, table.size());
        const tarn::matrix q = parse_matrix(q_text);
        const tarn::matrix f = parse_matrix(f_text);
        // The tolerance is relative, since the hand calculation may add its terms in another order
        // and round differently.
        EXPECT_NEAR(hand_lle(q, f), std::stod(table[0][2]), 1e-12 * std::fabs(hand_lle(q, f)));

        // The seed line and the row are copied from the output because the row holds a varying
        // duration; check_table has already verified both. Everything after them is compared
        // exactly.
        const std::string table_text = lines[0] + "\n\n" + header + "\n" + lines[3] + "\n";
        EXPECT_EQ(table_text + "\n[Q Matrix]\n" + scientific(q) + "\n[F Matrix]\n" + scientific(f), r.out);
        EXPECT_TRUE(test_improver::q_calls.empty());
        EXPECT_TRUE(test_improver::f_calls.empty());
        // The driver took the settings' matrices over.
        EXPECT_TRUE(r.settings->q.is_empty());
        EXPECT_TRUE(r.settings->f.is_empty());
    }

    // Without hooks the improver leaves Q and F as they are, so only the iteration limit can end
    // the run. A limit of 3 gives rows 0 to 3 and three calls of each kind.
    TEST_F(QfOptimizer, IterationLimitRunsExactlyThatMany)
    {
        const run_result r = run({"-qi", "@q.txt", "-fi", "@f.txt", "-s", "7", "-mi", "3", "@g.dgm"});
        ASSERT_EQ("", r.error);
        const std::vector<std::string> lines = tarn::test::lines_of(r.out);
        const auto table = check_table(lines, 3);
        ASSERT_EQ(4u, table.size());
        EXPECT_EQ("", lines[7]);
        EXPECT_EQ("[Q Matrix]", lines[8]);
        for (std::size_t t = 1; t <= 3; ++t)
        {
            // Nothing changes, so every delta is exactly zero.
            EXPECT_EQ(table[0][2], table[t][2]);
            EXPECT_EQ("0.0000000000000000e+00", table[t][3]);
        }
        EXPECT_EQ(3u, test_improver::q_calls.size());
        EXPECT_EQ(3u, test_improver::f_calls.size());
    }

    // Q toggles between two rows sets, so the deltas alternate -d, +d, -d, ...
    TEST_F(QfOptimizer, EpsilonStopsOnlyOnASmallNonNegativeDelta)
    {
        // The run starts from the better of two Q, so the first step loses d.
        tarn::matrix start = parse_matrix(q_text);
        // Whichever Q has the higher likelihood becomes the start. Without the swap the first
        // delta could be positive and the sequence of signs below would be reversed.
        tarn::matrix other = parse_matrix("4 2\n0.9 0.1\n0.9 0.1\n0.1 0.9\n0.9 0.1\n");
        const tarn::matrix f = parse_matrix(f_text);
        if (hand_lle(start, f) < hand_lle(other, f))
            start.swap(other);
        dir().write("start.txt", start.str());
        // The hook keeps no counter: it compares the printed form of the Q it receives with the
        // start and returns the other one. It captures both matrices by reference, so it sees them
        // as they are after the swap.
        auto toggle = [&](const improver_call& call) {
            return call.q.str() == start.str() ? other : start;
        };
        const double d = hand_lle(start, f) - hand_lle(other, f);
        // A gap this wide keeps the epsilons 2d and d/2 far from d compared with rounding and with
        // the 1e-9 tolerances below.
        ASSERT_GT(d, 0.1);

        struct epsilon_case
        {
            std::string epsilon;
            std::size_t iterations;
        };
        std::ostringstream big;
        // Seventeen significant digits let a double survive the trip through the command line
        // unchanged.
        big << std::setprecision(17) << 2 * d;
        std::ostringstream small;
        small << std::setprecision(17) << d / 2;
        // The deltas run -d, +d, -d and so on. With epsilon 2d the first delta is below epsilon
        // but negative, so the run goes on, and +d at iteration 2 stops it. With d/2 or 0, +d is
        // too large and -d never counts, so all 6 iterations run.
        const std::vector<epsilon_case> cases = {
            {big.str(), 2},    // the first non-negative delta stops
            {small.str(), 6},  // no delta is small enough: the limit stops
            {"0", 6},
        };
        for (const epsilon_case& c : cases)
        {
            // The reset drops hooks as well as calls, so it has to come before the hook is set.
            test_improver::reset();
            test_improver::on_q = toggle;
            const run_result r =
                run({"-qi", "@start.txt", "-fi", "@f.txt", "-s", "7", "-mi", "6", "-e", c.epsilon, "@g.dgm"});
            ASSERT_EQ("", r.error);
            const auto table = check_table(tarn::test::lines_of(r.out), c.iterations);
            ASSERT_EQ(c.iterations + 1, table.size()) << c.epsilon;
            EXPECT_EQ(c.iterations, test_improver::q_calls.size()) << c.epsilon;
            EXPECT_EQ('-', table[1][3][0]);
            EXPECT_NEAR(-d, std::stod(table[1][3]), 1e-9);
            EXPECT_NEAR(d, std::stod(table[2][3]), 1e-9);
        }

        // A zero delta after a negative one stops with --epsilon 0.
        test_improver::reset();
        int calls = 0;
        // The first call moves to the worse Q and later calls return their input, which gives the
        // deltas -d and then exactly 0. No iteration limit is passed, so it is the epsilon test, 0
        // against 0, that ends the run at iteration 2.
        test_improver::on_q = [&](const improver_call& call) { return ++calls == 1 ? other : call.q; };
        const run_result r = run({"-qi", "@start.txt", "-fi", "@f.txt", "-s", "7", "-e", "0", "@g.dgm"});
        const auto table = check_table(tarn::test::lines_of(r.out), 2);
        ASSERT_EQ(3u, table.size());
        EXPECT_EQ('-', table[1][3][0]);
        EXPECT_EQ("0.0000000000000000e+00", table[2][3]);
        EXPECT_EQ(2u, test_improver::q_calls.size());
    }

    // A time limit of 0 has already expired before the first iteration, so only the starting row
    // appears. In the second run the limit is generous and the iteration limit of 2 decides.
    TEST_F(QfOptimizer, TimeLimitIsCheckedBeforeEachIteration)
    {
        const run_result r = run({"-qi", "@q.txt", "-fi", "@f.txt", "-s", "7", "-mt", "0", "@g.dgm"});
        ASSERT_EQ("", r.error);
        EXPECT_EQ(1u, check_table(tarn::test::lines_of(r.out), 0).size());
        EXPECT_TRUE(test_improver::q_calls.empty());

        const run_result s = run({"-qi", "@q.txt", "-fi", "@f.txt", "-s", "7", "-mt", "1000", "-mi", "2", "@g.dgm"});
        EXPECT_EQ(3u, check_table(tarn::test::lines_of(s.out), 2).size());
    }

    TEST_F(QfOptimizer, ResultsToFilesAndToStandardOutput)
    {
        const tarn::matrix q = parse_matrix(q_text);
        const tarn::matrix f = parse_matrix(f_text);
        const std::string qout = dir().file("q.out");
        const std::string fout = dir().file("f.out");
        const std::string q_block = "[Q Matrix]\n" + scientific(q);
        const std::string f_block = "[F Matrix]\n" + scientific(f);
        const std::string q_line = "Writing Q matrix to " + qout + "\n";
        const std::string f_line = "Writing F matrix to " + fout + "\n";

        // One combination of options with the exact text expected after the table and the files
        // that should exist afterwards.
        struct output_case
        {
            std::vector<std::string> extra;
            std::string tail;  // what follows the table
            bool q_file;
            bool f_file;
        };
        // Without -q a blank line follows the table even when nothing is written. A Q block on
        // standard output is followed by a blank line whenever F is written too, even to a file,
        // but a "Writing" line is not. With -q the table, its blank line and the "Writing" lines
        // all disappear, while matrix blocks without a file are still printed.
        const std::vector<output_case> cases = {
            {{}, "\n" + q_block + "\n" + f_block, false, false},
            {{"-qo", qout, "-fo", fout}, "\n" + q_line + f_line, true, true},
            {{"-qo", qout}, "\n" + q_line + f_block, true, false},
            {{"-fo", fout}, "\n" + q_block + "\n" + f_line, false, true},
            {{"-q", "-qo", qout, "-fo", fout}, "", true, true},
            {{"-q"}, q_block + "\n" + f_block, false, false},
            {{"-q", "-fo", fout}, q_block + "\n", false, true},
            // Only what is optimised is written.
            {{"-fq"}, "\n" + f_block, false, false},
            {{"-ff"}, "\n" + q_block, false, false},
            {{"-ff", "-qo", qout, "-fo", fout}, "\n" + q_line, true, false},
            {{"-fq", "-qo", qout, "-fo", fout}, "\n" + f_line, false, true},
            {{"-fq", "-ff"}, "\n", false, false},
            {{"-fq", "-ff", "-q"}, "", false, false},
        };
        for (const output_case& c : cases)
        {
            // All cases share one directory, so a file left by an earlier case would make the
            // existence checks below pass or fail for the wrong reason.
            std::remove(qout.c_str());
            std::remove(fout.c_str());
            std::vector<std::string> words = {"-qi", "@q.txt", "-fi", "@f.txt", "-s", "7", "-mi", "0", "@g.dgm"};
            words.insert(words.end(), c.extra.begin(), c.extra.end());
            const run_result r = run(words);
            const std::string where = ::testing::PrintToString(c.extra);
            ASSERT_EQ("", r.error) << where;
            const bool quiet = std::find(c.extra.begin(), c.extra.end(), "-q") != c.extra.end();
            std::string table;
            if (!quiet)
            {
                const std::vector<std::string> lines = tarn::test::lines_of(r.out);
                ASSERT_GE(lines.size(), 4u) << where;
                // Only the seed line and the starting row are taken from the output. With -q the
                // expected table stays empty, so any stray table text fails the comparison.
                table = lines[0] + "\n\n" + header + "\n" + lines[3] + "\n";
            }
            EXPECT_EQ(table + c.tail, r.out) << where;
            EXPECT_EQ(c.q_file, dir().exists("q.out")) << where;
            EXPECT_EQ(c.f_file, dir().exists("f.out")) << where;
            if (c.q_file)
            {
                // The file holds the matrix alone, without the "[Q Matrix]" heading used on
                // standard output.
                EXPECT_EQ(scientific(q), dir().read("q.out")) << where;
            }
            if (c.f_file)
            {
                EXPECT_EQ(scientific(f), dir().read("f.out")) << where;
            }
        }
    }

    // With both matrices fixed the likelihood cannot change, so the first delta is 0 and epsilon 0
    // stops the run after one iteration. Fixing one matrix must leave the steps of the other
    // running.
    TEST_F(QfOptimizer, FixedMatricesAreNeverImprovedAndTheDeltaIsZero)
    {
        const run_result r = run({"-qi", "@q.txt", "-fi", "@f.txt", "-s", "7", "-fq", "-ff", "-e", "0", "@g.dgm"});
        ASSERT_EQ("", r.error);
        const auto table = check_table(tarn::test::lines_of(r.out), 1);
        ASSERT_EQ(2u, table.size());
        EXPECT_EQ("0.0000000000000000e+00", table[1][3]);
        EXPECT_TRUE(test_improver::q_calls.empty());
        EXPECT_TRUE(test_improver::f_calls.empty());

        // No reset is needed before this run because the previous one recorded no calls.
        run({"-qi", "@q.txt", "-fi", "@f.txt", "-s", "7", "-fq", "-mi", "2", "@g.dgm"});
        EXPECT_EQ(0u, test_improver::q_calls.size());
        EXPECT_EQ(2u, test_improver::f_calls.size());
        // The run above recorded two F calls, which would otherwise be counted against the
        // expected zero below.
        test_improver::reset();
        run({"-qi", "@q.txt", "-fi", "@f.txt", "-s", "7", "-ff", "-mi", "2", "@g.dgm"});
        EXPECT_EQ(2u, test_improver::q_calls.size());
        EXPECT_EQ(0u, test_improver::f_calls.size());
    }

    TEST_F(QfOptimizer, FrequenciesAreClampedBeforeUseAndAfterEachImprovement)
    {
        // With -fe 0.01 the allowed range is 0.01 to 0.99, so 0.001 becomes 0.01 and 0.995 becomes
        // 0.99, while 0.2 stays untouched.
        dir().write("f_edge.txt", "2 4\n0.001 0.2 0.3 0.995\n0.4 0.5 0.6 0.8\n");
        // The improver pushes cells to 0 and 1; the driver moves them back.
        test_improver::on_f = [](const improver_call& call) {
            tarn::matrix next = call.f;
            next(0, 1) = 0.0;
            next(1, 2) = 1.0;
            return next;
        };
        const run_result r =
            run({"-qi", "@q.txt", "-fi", "@f_edge.txt", "-s", "7", "-fe", "0.01", "-mi", "2", "-q", "@g.dgm"});
        ASSERT_EQ("", r.error);
        ASSERT_EQ(2u, test_improver::q_calls.size());
        // What the first improver saw was already clamped.
        const tarn::matrix& seen = test_improver::q_calls[0].f;
        EXPECT_EQ(0.01, seen(0, 0));
        EXPECT_EQ(0.99, seen(0, 3));
        EXPECT_EQ(0.2, seen(0, 1));
        // And the second iteration saw the improvement clamped.
        const tarn::matrix& later = test_improver::q_calls[1].f;
        // Q is improved before F within an iteration, so the F seen by the second Q call is the
        // result of the first F step after clamping.
        EXPECT_EQ(0.01, later(0, 1));
        EXPECT_EQ(0.99, later(1, 2));
        const std::vector<std::string> lines = tarn::test::lines_of(r.out);
        ASSERT_GE(lines.size(), 10u);
        // The offset 11 is the length of the heading with its newline, so parsing starts at the
        // matrix itself.
        const tarn::matrix written = parse_matrix(r.out.substr(r.out.find("[F Matrix]\n") + 11));
        EXPECT_EQ(later.str(), written.str());
        // Cells (0, 0) and (0, 1) both end at the lower limit, one from the start file and one
        // from the hook, so they print side by side with a tab between them.
        EXPECT_NE(std::string::npos, r.out.find("1.0000000000000000e-02\t1.0000000000000000e-02"));
    }

    // Every improver call sees fb recomputed from the current f, F's step sees Q's result, and the optional inputs pass
    // through.
    TEST_F(QfOptimizer, ImproversSeeConsistentInputs)
    {
        // Individuals alternate between populations 0 and 1. Each bounds vector lists the minima
        // and then the maxima: population 0 is free within 0 to 1, and population 1 needs at most
        // 0.5 of the first component and at least 0.5 of the second. Rows 1 and 3 of q_text meet
        // that.
        dir().write("grouping.txt", "4 2\n0 1 0 1\n4 1 0 0 1 1\n4 1 0 0.5 0.5 1\n");
        const tarn::matrix moved = parse_matrix("4 2\n0.5 0.5\n0.5 0.5\n0.75 0.25\n0.25 0.75\n");
        test_improver::on_q = [&](const improver_call&) { return moved; };
        test_improver::on_f = [](const improver_call& call) {
            tarn::matrix next = call.f;
            next(0, 0) += 0.05;
            return next;
        };
        const run_result r = run({"-qi", "@q.txt", "-fi", "@f.txt", "-fg", "@grouping.txt", "-frb", "-s", "7", "-mi",
                                  "2", "-q", "@g.dgm"});
        ASSERT_EQ("", r.error);
        std::vector<const improver_call*> calls;
        // Collects the calls of both iterations in the order they are made, Q before F.
        for (std::size_t n = 0; n < 2; ++n)
        {
            calls.push_back(&test_improver::q_calls[n]);
            calls.push_back(&test_improver::f_calls[n]);
        }
        for (const improver_call* call : calls)
        {
            EXPECT_EQ(r.settings->g, call->g);
            // Exact equality catches an fb left over from an earlier f. After the first F step
            // f(0, 0) is about 0.15, so fb must be about 0.85 and no longer 0.9.
            for (std::size_t c = 0; c < call->f.get_length(); ++c)
                EXPECT_EQ(1.0 - call->f[c], call->fb[c]);
        }
        EXPECT_EQ(parse_matrix(q_text).str(), test_improver::q_calls[0].q.str());
        EXPECT_EQ(moved.str(), test_improver::f_calls[0].q.str());
        // The sum is spelled out because 0.1 + 0.05 in doubles is not the same value as the
        // literal 0.15.
        EXPECT_EQ(0.1 + 0.05, test_improver::q_calls[1].f(0, 0));
        // Compares addresses, so the improver must receive the settings' own grouping object and
        // not a copy.
        EXPECT_EQ(r.settings->forced_grouping.get(), test_improver::q_calls[0].grouping);
        EXPECT_NE(nullptr, test_improver::q_calls[0].grouping);
        EXPECT_EQ(nullptr, test_improver::f_calls[0].fin_force);
        EXPECT_TRUE(test_improver::f_calls[0].frequency_bounds);

        // The log-likelihood after the last iteration is that of the results.
        test_improver::reset();
        test_improver::on_q = [&](const improver_call&) { return moved; };
        const run_result t = run({"-qi", "@q.txt", "-fi", "@f.txt", "-s", "7", "-mi", "1", "@g.dgm"});
        const auto table = check_table(tarn::test::lines_of(t.out), 1);
        ASSERT_EQ(2u, table.size());
        const double expected = hand_lle(moved, parse_matrix(f_text));
        EXPECT_NEAR(expected, std::stod(table[1][2]), 1e-12 * std::fabs(expected));
    }

    // The file forces one row of frequencies over four markers. The improver must get the
    // settings' own matrix, and without -frb and -fg it must see no frequency bounds and a null
    // grouping.
    TEST_F(QfOptimizer, FinForceMatrixPassesThrough)
    {
        dir().write("ff.txt", "1 4\n0.125 0.25 0.5 0.75\n");
        const run_result r = run({"-k", "3", "-fif", "@ff.txt", "-s", "7", "-mi", "1", "-q", "@g.dgm"});
        ASSERT_EQ("", r.error);
        ASSERT_EQ(1u, test_improver::f_calls.size());
        EXPECT_EQ(r.settings->fin_force_matrix.get(), test_improver::f_calls[0].fin_force);
        EXPECT_FALSE(test_improver::f_calls[0].frequency_bounds);
        EXPECT_EQ(nullptr, test_improver::q_calls[0].grouping);
    }

    TEST_F(QfOptimizer, OutputFileThatCannotBeCreatedFailsBeforeTheFit)
    {
        // Either path failing stops the run before the table and before
        // anything is written, whichever of the two it is.
        const std::string qout = dir().file("q.out");
        // The first command has a good Q path and a bad F path, the second the reverse with -q. A
        // good path must not leave a file behind when the other one fails.
        const std::string fout = dir().file("f.out");
        const std::string bad = dir().file("no/such/dir/f.out");
        const std::vector<std::vector<std::string>> lines = {
            {"-qi", "@q.txt", "-fi", "@f.txt", "-s", "7", "-mi", "1", "-qo", qout, "-fo", bad, "@g.dgm"},
            {"-qi", "@q.txt", "-fi", "@f.txt", "-s", "7", "-mi", "0", "-q", "-qo", bad, "-fo", fout, "@g.dgm"},
        };
        for (const auto& line : lines)
        {
            const run_result r = run(line);
            EXPECT_EQ("failed to create matrix '" + bad + "'", r.error);
            // Not even the seed line or the table header may appear, so the paths have to be
            // checked before the first output.
            EXPECT_EQ("", r.out);
            EXPECT_FALSE(dir().exists("q.out"));
            EXPECT_FALSE(dir().exists("f.out"));
        }
        // A path that is only written when its matrix is (Q of a --fixed-q
        // run is not) is not checked.
        const run_result fixed = run({"-qi", "@q.txt", "-fi", "@f.txt", "-s", "7", "-mi", "0", "-q", "-fq", "-qo",
                                      bad, "-fo", fout, "@g.dgm"});
        EXPECT_EQ("", fixed.error);
        EXPECT_TRUE(dir().exists("f.out"));
    }

    // On Linux /dev/full opens normally but every write to it fails for lack of space. The error
    // therefore arises while writing, after the creation check has passed, and carries a different
    // message.
    TEST_F(QfOptimizer, OutputFileThatCannotBeWrittenIsAnError)
    {
        std::ifstream probe("/dev/full");
        if (!probe.is_open())
            GTEST_SKIP() << "no /dev/full on this system";
        const run_result r =
            run({"-qi", "@q.txt", "-fi", "@f.txt", "-s", "7", "-mi", "0", "-q", "-qo", "/dev/full", "@g.dgm"});
        EXPECT_EQ("failed to write matrix '/dev/full'", r.error);
    }
}
