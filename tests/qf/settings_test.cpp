/*
 * Builds tarn::settings from command-line words and small input files on disk, then checks either
 * the loaded parts or the exact error text. A test first writes the inputs it needs beyond the
 * fixture's four, then calls load, which turns '@name' words into paths and constructs the
 * settings, or failure, which takes the same route but hands back the message. The tests of random
 * starts replay the expected draws on a randomizer of their own with the same seed, so their calls
 * have to follow the loader's order exactly.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/run_program.hpp"
#include "qf/randomizer.hpp"
#include "qf/settings.hpp"
#include "qf_test_util.hpp"

namespace
{
    using tarn::test::arg_list;
    using tarn::test::message_of;
    using tarn::test::temp_dir;

    // 4 individuals, 4 markers.
    const std::string g_text = "4 4\n0 1 2 1\n1 2 0 1\n2 0 1 1\n0 0 2 1\n";
    // Each row sums to 1, as the Q check demands. The rows also lie inside the ranges of
    // grouping_text, so the two can be loaded together: the last individual's first component may
    // run from 0 to 0.5 and is 0.1 here.
    const std::string q_text = "4 2\n0.5 0.5\n0.25 0.75\n1 0\n0.1 0.9\n";
    // One row per component and one column per marker. The cells stay strictly between 0 and 1,
    // since a cell of 0 is refused on loading.
    const std::string f_text = "2 4\n0.1 0.2 0.3 0.7\n0.4 0.5 0.6 0.8\n";
    const std::string grouping_text = "4 2\n0 1 0 1\n4 1 0.5 0 1 0.5\n4 1 0 0.5 0.5 1\n";

    /// A directory of small input files; names in arguments that start with
    /// '@' stand for files in it.
    class QfSettings : public ::testing::Test
    {
    protected:
        // gtest builds a new fixture object for each test, so these four files are written before
        // every test body and a test may add or replace files without preparing the others.
        QfSettings()
        {
            _dir.write("g.dgm", g_text);
            _dir.write("q.txt", q_text);
            _dir.write("f.txt", f_text);
            _dir.write("grouping.txt", grouping_text);
        }

        std::string write(const std::string& name, const std::string& content)
        {
            return _dir.write(name, content);
        }

        std::string file(const std::string& name) const
        {
            return _dir.file(name);
        }

        // The words are taken by value, so the caller's list keeps its '@' names and can still be
        // printed or expanded again. Words without a leading '@', such as options and numbers,
        // pass through unchanged.
        std::vector<std::string> expand(std::vector<std::string> words) const
        {
            for (std::string& word : words)
                if (!word.empty() && word[0] == '@')
                    word = _dir.file(word.substr(1));
            return words;
        }

        // Does for an expected message what expand does for arguments, except that '@' may stand
        // anywhere in the text. A name runs up to the next quote or space, so in "'@g.txt'." only
        // @g.txt is replaced and the closing quote and full stop stay.
        std::string expand_text(std::string text) const
        {
            for (std::string::size_type at = text.find('@'); at != std::string::npos; at = text.find('@'))
            {
                std::string::size_type end = at + 1;
                while (end < text.size() && text[end] != '\'' && text[end] != ' ')
                    ++end;
                text.replace(at, end - at, _dir.file(text.substr(at + 1, end - at - 1)));
            }
            return text;
        }

        // The args object is local and gone when this returns, so tests that read the result also
        // show that the settings do not depend on it. Errors thrown while loading pass through to
        // the caller.
        std::unique_ptr<tarn::settings> load(const std::vector<std::string>& words)
        {
            tarn::args args = arg_list(expand(words)).make();
            return std::make_unique<tarn::settings>(args);
        }

        // Loads only for the error: the settings object is dropped inside the lambda, and the text
        // from message_of is what the tables compare.
        std::string failure(const std::vector<std::string>& words)
        {
            return message_of([&] { load(words); });
        }

    private:
        temp_dir _dir;
    };

    // Most rows carry more than one mistake, and the message shows which check comes first. Moving
    // a check in the loader therefore changes the expected text of a row even when every check
    // still works.
    TEST_F(QfSettings, LoadingMessagesInLoadingOrder)
    {
        // Each file below is faulty in one chosen way. The first row of bad_q.txt sums to 1.1,
        // bad_f.txt has a 0 cell and bad_grouping.txt has a single individual, while q3.txt and
        // f2.txt hold valid values in the wrong size, so that only the size checks can refuse
        // them.
        write("empty.dgm", "0 0\n");
        write("bad_q.txt", "4 2\n0.5 0.6\n0.25 0.75\n1 0\n0.1 0.9\n");
        write("bad_f.txt", "2 4\n0 0.2 0.3 0.7\n0.4 0.5 0.6 0.8\n");
        write("bad_grouping.txt", "1 2\n0\n4 1 0 0 1 1\n");
        write("q3.txt", "3 2\n0.5 0.5\n0.25 0.75\n1 0\n");
        write("q_k3.txt", "4 3\n0.5 0.5 0\n0.25 0.75 0\n1 0 0\n0.1 0.8 0.1\n");
        write("f2.txt", "2 2\n0.1 0.2\n0.4 0.5\n");
        write("f_k3.txt", "3 4\n0.1 0.2 0.3 0.7\n0.4 0.5 0.6 0.8\n0.5 0.5 0.5 0.5\n");
        write("ff_wide.txt", "1 2\n0.1 0.2\n");
        // Two valid rows, as many as there are components when K is 2. That is refused, so a
        // --fin-force matrix needs fewer rows than K.
        write("ff_tall.txt", "2 4\n0.1 0.2 0.3 0.7\n0.4 0.5 0.6 0.8\n");
        write("grouping5.txt", "5 2\n0 1 0 1 1\n4 1 0.5 0 1 0.5\n4 1 0 0.5 0.5 1\n");
        write("grouping_k3.txt", "4 3\n0 1 2 0\n6 1 0 0 0 1 1 1\n6 1 0 0 0 1 1 1\n6 1 0 0 0 1 1 1\n");
        // Rows sum to 1, but 0.6 in the last one exceeds the 0.5 that grouping.txt allows there,
        // so this file passes all but the range check.
        write("q_outside.txt", "4 2\n0.5 0.5\n0.25 0.75\n1 0\n0.6 0.4\n");

        struct error_case
        {
            std::vector<std::string> words;
            std::string message;  // '@name' stands for the file's path
        };
        // The order the rows pin down: the value of -k is checked before G is opened, the
        // extension before the file is looked for, and the size of G before leftover words.
        // Leftover words are refused before Q is read, as bad_q.txt with 'x' shows, and the first
        // one is named. Then the contents of Q, of F or the --fin-force matrix, and of the
        // grouping are checked in that order. Sizes are compared afterwards, with G against Q
        // ahead of G against F.
        const std::vector<error_case> cases = {
            {{"-k", "2"}, "not enough arguments"},
            {{"-k", "1", "@missing.dgm"}, "invalid value for --ksize option: 1"},
            {{"-k", "2", "@missing.dgm", "--bogus"}, "failed to open matrix '@missing.dgm'"},
            {{"-k", "2", "@g.txt"}, "unsupported file extension for G matrix '@g.txt'."},
            {{"-k", "2", "@empty.dgm"}, "invalid G matrix size [0x0] does not contain any individuals"},
            {{"-k", "2", "@empty.dgm", "more"}, "invalid G matrix size [0x0] does not contain any individuals"},
            {{"-k", "2", "@g.dgm", "@g.dgm"}, "unexpected argument '@g.dgm'"},
            {{"-k", "2", "@g.dgm", "--bogus", "x"}, "unexpected option --bogus"},
            {{"-k", "2", "@g.dgm", "x", "--bogus"}, "unexpected argument 'x'"},
            {{"-qi", "@bad_q.txt", "-fi", "@bad_f.txt", "@g.dgm", "x"}, "unexpected argument 'x'"},
            {{"-qi", "@none.txt", "@g.dgm"}, "failed to open matrix '@none.txt'"},
            {{"-qi", "@bad_q.txt", "-fi", "@bad_f.txt", "@g.dgm"}, "invalid Q matrix row 1 does not sum to 1 (1.1)"},
            {{"-fi", "@bad_f.txt", "-fg", "@bad_grouping.txt", "@g.dgm"},
             "invalid F matrix cell [1,1] (0) is not between 0 and 1"},
            {{"-k", "3", "-fif", "@bad_f.txt", "-fg", "@bad_grouping.txt", "@g.dgm"},
             "invalid F matrix cell [1,1] (0) is not between 0 and 1"},
            {{"-fg", "@bad_grouping.txt", "@g.dgm"},
             "failed to read forced-grouping file '@bad_grouping.txt': invalid number of individuals: 1; expected "
             "at least 2"},
            {{"-k", "3", "-fif", "@ff_wide.txt", "@g.dgm"},
             "inconsistent marker count (4) and width of matrix specified for --fin-force option (2)"},
            {{"-k", "2", "-fif", "@ff_tall.txt", "@g.dgm"},
             "inconsistent component count (2) and height of matrix specified for --fin-force option (2)"},
            {{"-qi", "@q.txt", "-fif", "@ff_tall.txt", "@g.dgm"},
             "inconsistent component count (2) and height of matrix specified for --fin-force option (2)"},
            {{"-qi", "@q3.txt", "@g.dgm"}, "inconsistent G matrix size [4x4] and Q matrix size [3x2]"},
            {{"-qi", "@q3.txt", "-fi", "@f2.txt", "@g.dgm"}, "inconsistent G matrix size [4x4] and Q matrix size [3x2]"},
            {{"-fi", "@f2.txt", "@g.dgm"}, "inconsistent G matrix size [4x4] and F matrix size [2x2]"},
            {{"-qi", "@q.txt", "-fi", "@f_k3.txt", "@g.dgm"},
             "inconsistent Q matrix size [4x2] and F matrix size [3x4]"},
            // The grouping's individual count is caught by the size check first.
            {{"-fg", "@grouping5.txt", "@g.dgm"}, "inconsistent G matrix size [4x4] and Q matrix size [5x2]"},
            {{"-qi", "@q_k3.txt", "-fg", "@grouping.txt", "@g.dgm"},
             "inconsistent number of components specified in forced-grouping file (2) and [4x3] Q matrix"},
            {{"-qi", "@q.txt", "-fg", "@grouping_k3.txt", "@g.dgm"},
             "inconsistent number of components specified in forced-grouping file (3) and [4x2] Q matrix"},
            {{"-qi", "@q_outside.txt", "-fg", "@grouping.txt", "@g.dgm"},
             "inconsistent Q matrix cell [4,1] (0.6) is outside the range specified in the forced-grouping file 0 "
             "to 0.5"},
        };
        // The words are printed with a mismatch because the message alone does not tell which row
        // failed.
        for (const error_case& c : cases)
            EXPECT_EQ(expand_text(c.message), failure(c.words)) << ::testing::PrintToString(c.words);
    }

    // A loaded file outranks -k, which counts only when no file fixes K: with -k 3, a Q file of
    // two columns gives K = 2 and an F file of four rows gives K = 4. Q and the grouping both come
    // ahead of F, so an F that disagrees is reported as the inconsistent one.
    TEST_F(QfSettings, DecidesK)
    {
        write("f4.txt", "4 4\n0.1 0.2 0.3 0.7\n0.4 0.5 0.6 0.8\n0.1 0.2 0.3 0.7\n0.4 0.5 0.6 0.8\n");
        write("grouping3.txt", "4 3\n0 1 2 0\n6 1 0 0 0 1 1 1\n6 1 0 0 0 1 1 1\n6 1 0 0 0 1 1 1\n");
        // Either the sizes of the loaded Q and F, or the message that shows
        // which source fixed K when two disagree.
        struct k_case
        {
            std::vector<std::string> words;
            std::string q_size;
            std::string f_size;
            std::string message;
        };
        // In the last row no Q file is given, yet the message speaks of a [4x3] Q: it was sized
        // from the grouping's three components before F with its four rows was compared.
        const std::vector<k_case> cases = {
            {{"-k", "3", "@g.dgm"}, "[4x3]", "[3x4]", ""},
            {{"-k", "3", "-qi", "@q.txt", "@g.dgm"}, "[4x2]", "[2x4]", ""},
            {{"-k", "3", "-fi", "@f4.txt", "@g.dgm"}, "[4x4]", "[4x4]", ""},
            {{"-k", "5", "-fg", "@grouping3.txt", "@g.dgm"}, "[4x3]", "[3x4]", ""},
            {{"-k", "5", "-qi", "@q.txt", "-fi", "@f4.txt", "@g.dgm"}, "", "",
             "inconsistent Q matrix size [4x2] and F matrix size [4x4]"},
            {{"-fi", "@f4.txt", "-fg", "@grouping3.txt", "@g.dgm"}, "", "",
             "inconsistent Q matrix size [4x3] and F matrix size [4x4]"},
        };
        for (const k_case& c : cases)
        {
            const std::string where = ::testing::PrintToString(c.words);
            // A row with a message must fail to load, so there are no matrices whose sizes could
            // be compared and the loop moves on.
            if (!c.message.empty())
            {
                EXPECT_EQ(c.message, failure(c.words)) << where;
                continue;
            }
            const auto s = load(c.words);
            EXPECT_EQ(c.q_size, s->q.get_size_str()) << where;
            EXPECT_EQ(c.f_size, s->f.get_size_str()) << where;
        }
    }

    // Values read from files must come back unchanged, with neither a draw nor a rescaling applied
    // to them. The parts that were not asked for must stay unset.
    TEST_F(QfSettings, KeepsWhatWasReadAndOwnsItsParts)
    {
        write("ff.txt", "1 4\n0.125 0.25 0.5 0.75\n");
        const auto s = load({"-qi", "@q.txt", "-fi", "@f.txt", "-fg", "@grouping.txt", "@g.dgm"});
        // str() writes the size line first and then tab-separated cells, so the text differs from
        // the input file only in its separators.
        EXPECT_EQ("4 2\n0.5\t0.5\n0.25\t0.75\n1\t0\n0.1\t0.9\n", s->q.str());
        EXPECT_EQ("2 4\n0.1\t0.2\t0.3\t0.7\n0.4\t0.5\t0.6\t0.8\n", s->f.str());
        EXPECT_EQ("[4x4]", s->g->get_size_str());
        // A fatal assertion, because the next check dereferences the pointer.
        ASSERT_TRUE(s->forced_grouping);
        EXPECT_EQ(4u, s->forced_grouping->get_n());
        EXPECT_FALSE(s->fin_force_matrix);

        const auto t = load({"-k", "3", "-fif", "@ff.txt", "@g.dgm"});
        ASSERT_TRUE(t->fin_force_matrix);
        EXPECT_EQ("1 4\n0.125\t0.25\t0.5\t0.75\n", t->fin_force_matrix->str());
        EXPECT_FALSE(t->forced_grouping);
        // The one row of ff.txt becomes the first row of F, while the other two rows are drawn and
        // not checked here. The four values are exact in binary, so comparing with == is sound.
        EXPECT_EQ(0.125, t->f(0, 0));
        EXPECT_EQ(0.25, t->f(0, 1));
        EXPECT_EQ(0.5, t->f(0, 2));
        EXPECT_EQ(0.75, t->f(0, 3));
    }

    // The engine is seeded after every file was read; Q is drawn first, then
    // F, each exactly as the randomizer draws it on its own.
    TEST_F(QfSettings, DrawsTheStartFromTheSeedInOrder)
    {
        // Despite its name, g holds the result of create_mu, which randomize_f takes as input, and
        // not the G matrix. The Q file plays no part in it. The loads below pass no -fe, and their
        // draws are compared with ones made from this 1.0e-6.
        const auto g = load({"-k", "2", "-qi", "@q.txt", "@g.dgm"})->g->create_mu(1.0e-6);
        {
            const auto s = load({"-k", "2", "-s", "17", "@g.dgm"});
            tarn::randomizer r;
            r.seed(17);
            // Both calls advance the same engine, so they stand in separate statements in the
            // loader's order. Swapping them would change both matrices.
            const tarn::matrix q = r.randomize_q(4, 2);
            const tarn::matrix f = r.randomize_f(2, g);
            EXPECT_EQ(q.str(), s->q.str());
            EXPECT_EQ(f.str(), s->f.str());
            EXPECT_EQ(17u, s->options.seed);
        }
        {
            // A Q read from a file draws nothing, so F comes first from the engine.
            const auto s = load({"-qi", "@q.txt", "-s", "17", "@g.dgm"});
            tarn::randomizer r;
            r.seed(17);
            EXPECT_EQ(r.randomize_f(2, g).str(), s->f.str());
        }
        {
            const auto s = load({"-fi", "@f.txt", "-s", "17", "@g.dgm"});
            tarn::randomizer r;
            r.seed(17);
            EXPECT_EQ(r.randomize_q(4, 2).str(), s->q.str());
        }
        {
            // The expected Q is drawn with the grouping that the settings loaded, and F follows
            // from the same engine, as in the ungrouped case.
            const auto s = load({"-fg", "@grouping.txt", "-s", "17", "@g.dgm"});
            tarn::randomizer r;
            r.seed(17);
            const tarn::matrix q = r.randomize_grouped_q(*s->forced_grouping);
            EXPECT_EQ(q.str(), s->q.str());
            EXPECT_EQ(r.randomize_f(2, g).str(), s->f.str());
        }
        {
            write("ff.txt", "1 4\n0.125 0.25 0.5 0.75\n");
            const auto s = load({"-k", "3", "-fif", "@ff.txt", "-s", "17", "@g.dgm"});
            tarn::randomizer r;
            r.seed(17);
            // The result is dropped on purpose: the call moves the engine past the numbers that Q
            // uses up, and without it F would start from the wrong place.
            r.randomize_q(4, 3);
            EXPECT_EQ(r.randomize_f(3, g, *s->fin_force_matrix).str(), s->f.str());
        }
    }

    // Checks that -s and --seed mean the same, and that the value of -fe reaches the draw of F
    // through create_mu.
    TEST_F(QfSettings, SameSeedSameStartAndFEpsilonCentresTheDraw)
    {
        const auto a = load({"-k", "2", "-s", "123", "@g.dgm"});
        const auto b = load({"-k", "2", "--seed", "123", "@g.dgm"});
        EXPECT_EQ(a->q.str(), b->q.str());
        EXPECT_EQ(a->f.str(), b->f.str());

        // A marker where every individual carries code 2 has mu = f_epsilon.
        write("twos.dgm", "2 2\n2 1\n2 1\n");
        const auto c = load({"-k", "2", "-s", "5", "-fe", "0.05", "@twos.dgm"});
        const tarn::matrix mu = c->g->create_mu(0.05);
        EXPECT_EQ(0.05, mu[0]);
        tarn::randomizer r;
        r.seed(5);
        // Uses up the Q draw for two individuals and K = 2, so that the F draw below starts where
        // the loader's did.
        r.randomize_q(2, 2);
        EXPECT_EQ(r.randomize_f(2, mu).str(), c->f.str());
    }
}
