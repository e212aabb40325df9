// tarn's parts from the inside: K lists, the CPU budget, cross-validation's
// held-out cells and deviance, marker matching and the plain matrix layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "genoconv/call_rules.hpp"
#include "qf/workspace.hpp"
#include "tarn/admix_command.hpp"
#include "tarn/column_collector.hpp"
#include "tarn/fit_settings.hpp"
#include "tarn/memory_budget.hpp"
#include "tarn/sha256.hpp"
#include "tarn/cpu_budget.hpp"
#include "tarn/cross_validation.hpp"
#include "tarn/discrete_genotype_matrix.hpp"
#include "tarn/k_values.hpp"
#include "tarn/marker_matching.hpp"
#include "tarn/plain_matrix.hpp"
#include "tarn/project_command.hpp"

namespace
{
    using tarn::test::temp_dir;

    // The place is fixed at 1:100 for each marker made here, so in the matching test only the IDs
    // and alleles tell markers apart. "counted" becomes the allele whose copies are counted;
    // swapping the last two arguments makes a flipped marker.
    tarn::marker make_marker(const std::string& id, const std::string& counted, const std::string& other)
    {
        tarn::marker m;
        m.id = id;
        m.chromosome = "1";
        m.position = "100";
        m.allele = counted;
        m.other_allele = other;
        return m;
    }
}

TEST(TarnKValues, ValuesListsAndRanges)
{
    struct k_case
    {
        std::string text;
        std::vector<std::size_t> values;
    };
    // Values keep the order they were written in, and a value seen before is dropped rather than
    // repeated: "5,2-5" gives 5 first, then 2, 3 and 4 from the range, whose closing 5 is already
    // there. A range may also hold a single value, as "4-4" does.
    const std::vector<k_case> cases = {
        {"3", {3}}, {"2,4,6", {2, 4, 6}}, {"2-5", {2, 3, 4, 5}}, {"1,3-4,2", {1, 3, 4, 2}},
        {"5,2-5", {5, 2, 3, 4}}, {"1000", {1000}}, {"4-4", {4}},
    };
    for (const k_case& c : cases)
    {
        std::vector<std::size_t> values;
        tarn::k_values::parse(c.text, values);
        EXPECT_EQ(values, c.values) << c.text;
    }
    // Accepted values run from 1 to 1000, so 0 and 1001 sit just outside. The rest are malformed:
    // a falling range, an empty item before or after a comma, a range lacking an end, a sign, or a
    // space between digits.
    for (const char* bad : {"", "0", "1001", "3-2", "x", "2,", ",2", "2--3", "-2", "2-", "+3", "99999", "2 3"})
    {
        std::vector<std::size_t> values;
        EXPECT_THROW(tarn::k_values::parse(bad, values), tarn::error) << bad;
    }
}

TEST(TarnCpuBudget, AffinityCutDownToTheQuota)
{
    // The first argument counts the CPUs the process may run on, the second is the quota in CPUs,
    // where 0 stands for no quota. A fractional quota is rounded up, so 1.5 gives 2 and 0.2 gives
    // 1.
    EXPECT_EQ(tarn::cpu_budget::combine(8, 0), 8u);
    EXPECT_EQ(tarn::cpu_budget::combine(8, 2), 2u);
    EXPECT_EQ(tarn::cpu_budget::combine(8, 1.5), 2u);
    EXPECT_EQ(tarn::cpu_budget::combine(8, 0.2), 1u);
    // A quota can lower the count but not raise it, and with nothing known on either side the
    // result is still one CPU, so a caller can start that many threads.
    EXPECT_EQ(tarn::cpu_budget::combine(2, 16), 2u);
    EXPECT_EQ(tarn::cpu_budget::combine(0, 0), 1u);
    // The text holds a quota and a period, and the result is their ratio: 150000 / 100000 = 1.5.
    // "max", an empty text and an unreadable quota all give 0, which combine takes as no limit.
    EXPECT_DOUBLE_EQ(tarn::cpu_budget::parse_cpu_max("max 100000"), 0);
    EXPECT_DOUBLE_EQ(tarn::cpu_budget::parse_cpu_max("200000 100000"), 2);
    EXPECT_DOUBLE_EQ(tarn::cpu_budget::parse_cpu_max("150000 100000\n"), 1.5);
    EXPECT_DOUBLE_EQ(tarn::cpu_budget::parse_cpu_max(""), 0);
    EXPECT_DOUBLE_EQ(tarn::cpu_budget::parse_cpu_max("x 100000"), 0);
    // The real count depends on the machine the test runs on, so only its lower bound can be
    // checked.
    EXPECT_GE(tarn::cpu_budget::detect(), 1u);
}

TEST(TarnCpuBudget, TheTightestQuotaOnTheWayToTheRoot)
{
    temp_dir dir;
    // The process sits in /a/b, whose own limit is "max", as is the root's. The quota of 3 is set
    // on the parent group a, so reading just the process's own group would miss it.
    std::filesystem::create_directories(dir.file("v2/a/b"));
    dir.write("v2/a/cpu.max", "300000 100000\n");
    dir.write("v2/a/b/cpu.max", "max 100000\n");
    dir.write("v2/cpu.max", "max 100000\n");
    dir.write("v2list", "0::/a/b\n");
    EXPECT_DOUBLE_EQ(tarn::cpu_budget::read_quota(dir.file("v2list"), dir.file("v2")), 3);

    // In the older layout each controller has its own directory, and quota and period are separate
    // files. The group list names the memory controller first, so the line must be picked by
    // finding cpu among the comma-joined names; 50000 / 100000 then gives 0.5.
    std::filesystem::create_directories(dir.file("v1/cpu,cpuacct/job"));
    dir.write("v1/cpu,cpuacct/job/cpu.cfs_quota_us", "50000\n");
    dir.write("v1/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n");
    dir.write("v1list", "4:memory:/job\n3:cpu,cpuacct:/job\n");
    EXPECT_DOUBLE_EQ(tarn::cpu_budget::read_quota(dir.file("v1list"), dir.file("v1")), 0.5);

    // A list with no groups and a list that can't be opened both mean no quota. Neither is an
    // error, since a system without control groups must still run.
    dir.write("nolist", "");
    EXPECT_DOUBLE_EQ(tarn::cpu_budget::read_quota(dir.file("nolist"), dir.file("v1")), 0);
    EXPECT_DOUBLE_EQ(tarn::cpu_budget::read_quota(dir.file("missing"), dir.file("v1")), 0);
}

TEST(TarnColumnCollector, PacksTheColumnsGivenWhateverWidthWasExpected)
{
    // Five individuals (a byte and a spare), columns as a reader streams them.
    const std::vector<std::string> columns = {"01232", "22100", "30201", "11113"};
    tarn::basic_matrix<char> codes(5, columns.size());
    for (std::size_t j = 0; j < columns.size(); ++j)
        for (std::size_t i = 0; i < 5; ++i)
            codes(i, j) = columns[j][i];
    // Packing the full matrix at once gives the bytes that the column-by-column collector has to
    // reproduce.
    const std::string expected = tarn::packed_genotypes::from_codes(codes).str();
    // Unknown, exact, more than given (a marker left out), fewer than given.
    for (const std::size_t expected_width : {0, 4, 6, 2})
    {
        // The expected width is a hint, not a contract: the same four columns are added each time,
        // so 6 must leave no unused columns in the result and 2 must grow without losing the
        // columns already packed.
        tarn::basic_column_collector<double> collector(5, expected_width);
        for (const std::string& column : columns)
            collector.add_calls(std::vector<char>(column.begin(), column.end()));
        const auto g = collector.finish_calls();
        EXPECT_EQ(g->as_dgm()->get_packed().str(), expected) << expected_width;
    }
    // Neither '3' nor '9' counts as a call, so a column of them has none, while a single '0' among
    // missing codes is enough.
    EXPECT_FALSE(tarn::basic_call_rules<double>::has_call({'3', '3', '9'}));
    EXPECT_TRUE(tarn::basic_call_rules<double>::has_call({'3', '0'}));
    // The values are stored genotype by genotype for three individuals, so one individual's three
    // values lie three apart. Individual 0 has 0 at places 0, 3 and 6; mending turns these into 1
    // and counts one individual. The other two keep their values.
    std::vector<double> likelihoods = {0, 1, 0.5, 0, 1, 0.5, 0, 1, 0.5};
    EXPECT_EQ(tarn::basic_call_rules<double>::mend_zero_calls(likelihoods, 3), 1u);
    EXPECT_EQ(likelihoods, (std::vector<double>{1, 1, 0.5, 1, 1, 0.5, 1, 1, 0.5}));
    // After mending, each individual has the same likelihood for all three genotypes (1, 1 and
    // 0.5), which says nothing about which one is true. Lowering the last individual's third value
    // to 0.25 makes its genotypes differ, and that is enough.
    EXPECT_FALSE(tarn::basic_call_rules<double>::has_information(likelihoods, 3));
    likelihoods[8] = 0.25;
    EXPECT_TRUE(tarn::basic_call_rules<double>::has_information(likelihoods, 3));
}

TEST(TarnCrossValidation, HeldOutCellsComeBackAndFoldsCoverEveryCellOnce)
{
    typedef tarn::basic_cross_validation<double> cv;
    // 13 individuals do not fill whole bytes at four codes each, so the packed columns end in a
    // partly used byte. The pattern below repeats after 11 cells and includes '3', so some
    // held-out cells were missing to begin with.
    tarn::basic_matrix<char> codes(13, 37);
    for (std::size_t c = 0; c < codes.get_length(); ++c)
        codes[c] = "01233210122"[c % 11];
    const tarn::packed_genotypes original = tarn::packed_genotypes::from_codes(codes);
    // One working copy goes through all four folds. Each fold therefore starts from what restore
    // left behind, and a cell put back wrongly would also disturb the folds after it.
    tarn::packed_genotypes g = original;
    std::vector<std::size_t> seen(codes.get_length(), 0);
    for (std::size_t fold = 0; fold < 4; ++fold)
    {
        std::vector<std::uint8_t> kept;
        cv::hold_out(g, 9, 4, fold, kept);
        std::size_t held = 0;
        // Membership is worked out again from fold_of with the cell's number j * 13 + i, counted
        // down each column. With the same first number and fold count, it must pick the same cells
        // that hold_out did.
        for (std::size_t j = 0; j < 37; ++j)
            for (std::size_t i = 0; i < 13; ++i)
                if (cv::fold_of(9, j * 13 + i, 4) == fold)
                {
                    // A held-out cell reads as the missing code, so a fit on g can't see its call.
                    // Cells missing from the start are counted in held as well.
                    EXPECT_EQ(g.get(i, j), '3');
                    ++seen[j * 13 + i];
                    ++held;
                }
                else
                    EXPECT_EQ(g.get(i, j), original.get(i, j));
        // An even split of the 481 cells would put about 120 in each fold. The bound asks for more
        // than 60, leaving room for uneven assignment while catching a fold that is nearly empty.
        EXPECT_GT(held, 13u * 37u / 8u);
        // The held-out codes are kept packed four to a byte, with the last byte rounded up: 121
        // cells would take (121 + 3) / 4 = 31 bytes.
        EXPECT_EQ(kept.size(), (held + 3) / 4);
        // restore needs the same numbers as hold_out, because kept holds codes without their
        // places; fold_of has to visit the cells in the same order to put them back.
        cv::restore(g, 9, 4, fold, kept);
        EXPECT_EQ(g.str(), original.str());
    }
    // A count of 0 would mean a cell that is never scored, and a count of 2 one that is scored
    // twice.
    for (const std::size_t count : seen)
        EXPECT_EQ(count, 1u);
}

TEST(TarnCrossValidation, DevianceByHand)
{
    typedef tarn::basic_cross_validation<double> cv;
    // n = 0: 2 log(2 / (2 - mu)); n = 2: 2 log(2 / mu); n = 1: log(1/mu) + log(1/(2-mu)).
    EXPECT_NEAR(cv::deviance(0, 0.5), 2 * std::log(2 / 1.5), 1e-15);
    EXPECT_NEAR(cv::deviance(2, 0.5), 2 * std::log(4.0), 1e-15);
    EXPECT_NEAR(cv::deviance(1, 0.5), std::log(2.0) + std::log(1 / 1.5), 1e-15);
    // A perfect prediction costs nothing. At mu = 2 the term for the other allele has a count of
    // zero and must drop out rather than give a logarithm of zero.
    EXPECT_EQ(cv::deviance(1, 1), 0);
    EXPECT_EQ(cv::deviance(2, 2), 0);

    // One individual, one marker, K = 1: the only held-out call scores
    // against 2 q f.
    tarn::basic_matrix<char> codes(1, 1);
    codes[0] = '2';
    tarn::packed_genotypes g = tarn::packed_genotypes::from_codes(codes);
    std::vector<std::uint8_t> kept;
    // With two folds the single cell may fall in either, so fold_of is asked which one, and the
    // same fold is passed to hold_out and score.
    cv::hold_out(g, 1, 2, cv::fold_of(1, 0, 2), kept);
    tarn::matrix q(1, 1);
    tarn::matrix f(1, 1);
    // The prediction is mu = 2 * 1 * 0.25 = 0.5 against a true call of 2, giving 2 log(2 / 0.5),
    // about 2.77. The true call has to come from kept, since g now shows the cell as missing.
    q[0] = 1;
    f[0] = 0.25;
    double total = 0;
    std::size_t cells = 0;
    cv::score(g, 1, 2, cv::fold_of(1, 0, 2), kept, q, f, total, cells);
    EXPECT_EQ(cells, 1u);
    EXPECT_NEAR(total, 2 * std::log(2 / 0.5), 1e-15);
}

TEST(TarnMarkerMatching, FlipsLeavesOutAndKeepsTheFitsOrder)
{
    // This order is the one the pairs must come out in. The "." marker has no ID and can be found
    // only by its place, and "7" has no named alleles.
    const std::vector<tarn::marker> reference = {
        make_marker("a", "A", "G"), make_marker("b", "C", "T"), make_marker("c", "G", "T"),
        make_marker("d", "A", "C"), make_marker(".", "A", "C"), make_marker("7", ".", "."),
    };
    std::vector<tarn::marker> input = {
        make_marker("d", "A", "C"),   // same
        make_marker("x", "A", "G"),   // not in the fit
        make_marker("b", "T", "C"),   // flipped
        make_marker("c", "G", "A"),   // other alleles
        make_marker("a", "A", "G"),   // same
        make_marker("a", "A", "G"),   // repeated
        make_marker(".", "C", "A"),   // by place 1:100, flipped
        make_marker("7", ".", "."),   // alleles named on neither side
        make_marker("a", ".", "."),   // alleles named on one side only
    };
    const tarn::marker_matching matching(reference, input);
    // Nine input markers end as five pairs, one not in the fit, two with other alleles and one
    // repeated. Adding a case to the input means changing one of these counts.
    ASSERT_EQ(matching.pairs.size(), 5u);
    // Read down the columns: reference 0 ("a") pairs with input 4, reference 1 ("b") with input 2
    // flipped, and reference 3 ("d") with input 0. Reference 2 ("c") is skipped because its input
    // has other alleles.
    const std::size_t inputs[] = {4, 2, 0, 6, 7};
    const std::size_t refs[] = {0, 1, 3, 4, 5};
    const bool flips[] = {false, true, false, true, false};
    for (std::size_t c = 0; c < 5; ++c)
    {
        EXPECT_EQ(matching.pairs[c].input, inputs[c]);
        EXPECT_EQ(matching.pairs[c].reference, refs[c]);
        EXPECT_EQ(matching.pairs[c].flipped, flips[c]);
    }
    EXPECT_EQ(matching.flipped, 2u);
    EXPECT_EQ(matching.not_in_reference, 1u);
    // These are "c", with A in place of T, and the last "a", whose alleles are unnamed while the
    // fit names them. That one is counted here and not as a repeat.
    EXPECT_EQ(matching.allele_mismatch, 2u);
    EXPECT_EQ(matching.repeated, 1u);
    // This is "c": an input marker with its ID exists, but with other alleles, so the fit's marker
    // still counts as absent.
    EXPECT_EQ(matching.reference_missing, 1u);
}

TEST(TarnPlainMatrix, WritesSixDecimalsAndReadsThemBack)
{
    tarn::matrix f(2, 3);
    // The flat index runs along the rows, so the first row is 0.1, 0.25, 1e-6. With true, write
    // puts out one line per column, which is why 0.1 and 0.999999 share the first line.
    const double values[] = {0.1, 0.25, 1e-6, 0.999999, 0.5, 1.0 / 3};
    for (std::size_t c = 0; c < 6; ++c)
        f[c] = values[c];
    std::ostringstream out;
    tarn::plain_matrix::write(f, true, out);
    EXPECT_EQ(out.str(), "0.100000 0.999999\n0.250000 0.500000\n0.000001 0.333333\n");
    temp_dir dir;
    // Reading does not turn the matrix back: two rows by three columns were written as three lines
    // of two, and they come back with height 3 and width 2.
    const tarn::matrix back = tarn::plain_matrix::read(dir.write("p", out.str()), "P");
    ASSERT_EQ(back.get_height(), 3u);
    ASSERT_EQ(back.get_width(), 2u);
    // 1/3 comes back as the six decimals written, exactly equal to the literal, so precision is
    // lost in writing and not in reading.
    EXPECT_EQ(back(2, 1), 0.333333);
    // In order: no rows at all, a word in place of a number, lines of unequal length, a negative
    // value, a value that is not a number, and an exponent without digits.
    for (const char* bad : {"", "0.5 x\n", "0.5 0.5\n0.5\n", "-0.1\n", "nan\n", "0.5e\n"})
        EXPECT_THROW(tarn::plain_matrix::read(dir.write("bad", bad), "P"), tarn::error) << bad;
}

TEST(TarnSha256, KnownDigests)
{
    struct digest_case
    {
        std::string text;
        const char* digest;
    };
    // The third text is 56 bytes long. Padding adds at least nine bytes, one marker and an
    // eight-byte length, which no longer fit in 64, so it needs a second block. The million
    // letters run through many blocks.
    const std::vector<digest_case> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const digest_case& c : cases)
    {
        tarn::sha256 whole;
        whole.update(c.text);
        EXPECT_EQ(whole.finish(), c.digest) << c.text.size();
        // Fed in uneven pieces, across the 64-byte blocks.
        tarn::sha256 pieces;
        // 37 does not divide 64, so pieces end inside blocks and the object has to carry the rest
        // over to the next update. For the empty text the loop never runs, and finish must work
        // without any update.
        for (std::size_t at = 0; at < c.text.size(); at += 37)
            pieces.update(c.text.substr(at, 37));
        EXPECT_EQ(pieces.finish(), c.digest) << c.text.size();
    }
    temp_dir dir;
    EXPECT_EQ(tarn::sha256::of_file(dir.write("abc", "abc")), cases[1].digest);
    // A file that can't be opened is an error, not the digest of an empty text.
    EXPECT_THROW(tarn::sha256::of_file(dir.file("none")), tarn::error);
}

TEST(TarnMemoryBudget, TheTightestOfTheSystemAndEveryGroupAbove)
{
    temp_dir dir;
    // MemAvailable counts, not MemTotal, and a kB is 1024 bytes: 1000 kB gives the 1024000
    // expected below when no group is tighter.
    const std::string meminfo = dir.write("meminfo", "MemTotal: 100 kB\nMemAvailable: 1000 kB\n");
    std::filesystem::create_directories(dir.file("cg/a/b"));
    std::filesystem::create_directories(dir.file("cg/memory/v1"));
    // Group b has no limit of its own. Its parent a allows 600000 and already uses 100000, leaving
    // 500000, which is below the system's 1024000.
    dir.write("cg/a/b/memory.max", "max\n");
    dir.write("cg/a/b/memory.current", "10\n");
    dir.write("cg/a/memory.max", "600000\n");
    dir.write("cg/a/memory.current", "100000\n");
    typedef tarn::memory_budget budget;
    EXPECT_EQ(budget::available(meminfo, dir.write("v2", "0::/a/b\n"), dir.file("cg")), 500000u);
    EXPECT_EQ(budget::available(meminfo, dir.write("none", ""), dir.file("cg")), 1024000u);
    // A huge limit is how the older layout says "none". Taking the 5 bytes used from it leaves far
    // more than the system has, so the system's figure wins.
    dir.write("cg/memory/v1/memory.limit_in_bytes", "9223372036854771712\n");
    dir.write("cg/memory/v1/memory.usage_in_bytes", "5\n");
    EXPECT_EQ(budget::available(meminfo, dir.write("v1", "4:memory:/v1\n"), dir.file("cg")), 1024000u);
    dir.write("cg/memory/v1/memory.limit_in_bytes", "300\n");
    // The group list written as "v1" above is used again with the lower limit: 300 - 5 = 295.
    EXPECT_EQ(budget::available(meminfo, dir.file("v1"), dir.file("cg")), 295u);
    // Sizes are described in decimal units, unlike the kB of meminfo: 1.44e9 bytes are 1.4 GB.
    EXPECT_EQ(budget::describe(1.44e9), "1.4 GB");
    EXPECT_EQ(budget::describe(3.1e8), "310 MB");
}

TEST(TarnAdmixK, RefusedBeforeAnythingIsAllocated)
{
    typedef tarn::basic_admix_command<double> command;
    // Two threads are fixed here because the estimate includes work space for each thread; the
    // machine's own CPU count would change the megabytes in the expected text.
    const char* argv[] = {"tarn", "-t", "2"};
    tarn::gnu_args args(3, argv);
    const tarn::fit_settings settings(args, true);
    // An available of 0 means the memory is unknown and skips that check. An empty refusal means K
    // must be accepted.
    struct k_case
    {
        std::size_t k;
        std::size_t individuals;
        std::size_t markers;
        std::uint64_t available;
        std::string refusal;
    };
    // 956 and 957 stand on either side of the limit: K must be below the number of individuals.
    // That rule applies even when the available memory is unknown.
    const std::vector<k_case> cases = {
        {3, 957, 14079, 0, ""},
        {3, 957, 14079, 1000000000, ""},
        {956, 957, 14079, 0, ""},
        {957, 957, 14079, 0, "K=957 is not below the number of individuals (957)"},
        {400, 324, 700000, 0, "K=400 is not below the number of individuals (324)"},
        // Seven copies of Q (300 x 957), eight of F and F's complement
        // (300 x 14079), the means, and each of two threads' 300 x 301 x 256
        // derivatives: 82.2 million doubles, 658 MB.
        {300, 957, 14079, 100000000,
         "K=300 needs about 658 MB for Q, F and the fit's work space, but 100 MB are available"},
        {300, 957, 14079, 4000000000ull, ""},
    };
    for (const k_case& c : cases)
    {
        SCOPED_TRACE(c.k);
        try
        {
            // Both ways out compare with the same field. If check_k returns where a refusal was
            // expected, the next line fails; if it throws where none was expected, the message
            // fails against the empty text.
            command::check_k(c.k, c.individuals, c.markers, settings, nullptr, c.available);
            EXPECT_EQ(c.refusal, "");
        }
        catch (const tarn::error& e)
        {
            EXPECT_EQ(e.what(), c.refusal);
        }
    }
    // The estimate grows with K, the markers and the threads.
    typedef tarn::basic_workspace<double> work;
    // Each line raises one argument and keeps the others: K from 3 to 4, markers from 14079 to
    // 20000, threads from 1 to 8. Only the direction is checked.
    EXPECT_LT(work::memory_needed(957, 14079, 3, 1, true, 2), work::memory_needed(957, 14079, 4, 1, true, 2));
    EXPECT_LT(work::memory_needed(957, 14079, 3, 1, true, 2), work::memory_needed(957, 20000, 3, 1, true, 2));
    EXPECT_LT(work::memory_needed(957, 14079, 3, 1, true, 2), work::memory_needed(957, 14079, 3, 8, true, 2));
}

TEST(TarnProjectK, RefusedBeforeAnythingIsAllocated)
{
    typedef tarn::basic_project_command<double> command;
    const char* argv[] = {"tarn", "-t", "2"};
    tarn::gnu_args args(3, argv);
    const tarn::fit_settings settings(args, true);
    // As admix's K=300 case with one copy of Q and F fewer (the fit's F is
    // kept, no best fit): six of Q, seven of F, the means and the threads'
    // derivatives, 77.7 million doubles, 622 MB; 640 MB hold it, though
    // not an admix of the same size.
    struct k_case
    {
        std::size_t k;
        std::uint64_t available;
        std::string refusal;
    };
    const std::vector<k_case> cases = {
        {3, 0, ""},
        {3, 100000000, ""},
        {300, 100000000, "K=300 needs about 622 MB for Q, F and the fit's work space, but 100 MB are available"},
        {300, 640000000, ""},
        // Projecting a few individuals onto many components is no fault.
        {2000, 0, ""},
    };
    for (const k_case& c : cases)
    {
        SCOPED_TRACE(c.k);
        try
        {
            // Unlike admix's check_k, this has no bound from the number of individuals, so K =
            // 2000 passes with 957 of them.
            command::check_memory(c.k, 957, 14079, settings, c.available);
            EXPECT_EQ(c.refusal, "");
        }
        catch (const tarn::error& e)
        {
            EXPECT_EQ(e.what(), c.refusal);
        }
    }
    // The same K, sizes and settings with 640 MB pass above but fail here, since admix needs 658
    // MB.
    EXPECT_THROW(tarn::basic_admix_command<double>::check_k(300, 957, 14079, settings, nullptr, 640000000),
                 tarn::error);
}
