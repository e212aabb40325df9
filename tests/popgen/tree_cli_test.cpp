// tarn tree from the outside: HapMap3's 11 populations, where the field's
// tree tools agree on the answer; the written graph refitted by mvgfit
// --ain; threads; and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "mvgfit/newick_node.hpp"
#include "drift_simulation.hpp"

namespace
{
    using tarn::test::fixture;
    using tarn::test::run_result;
    using tarn::test::temp_dir;

    // The optional cwd matters to the Refusals test, which starts the program inside its own
    // temporary directory so that a stray output file would show up there.
    run_result run_tarn(const std::vector<std::string>& args, const std::string& cwd = std::string())
    {
        return tarn::test::run_program(TARN_TARN_PATH, args, cwd);
    }

    bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    /// The splits of a Newick tree, each as a sorted list of names (the
    /// side without the first name in sorted order).
    std::set<std::set<std::string>> splits_of(const std::string& newick)
    {
        // Each node stands for the edge above it, which parts the leaves below that node from the
        // others. Taking one fixed side of each edge makes the result independent of where the
        // tree is rooted and of the order of children.
        typedef tarn::basic_newick_node<double> node_type;
        std::istringstream in(newick);
        const auto root = node_type::read(in);
        std::set<std::string> all;
        for (const node_type* leaf : root->find_leafs())
            all.insert(leaf->get_name());
        std::set<std::set<std::string>> out;
        root->for_each([&](const node_type& node) {
            std::set<std::string> side;
            for (const node_type* leaf : node.find_leafs())
                side.insert(leaf->get_name());
            // An edge can be named by either of its sides, so the side holding the first sorted
            // name is swapped for its complement. In ((A,B),(C,D)) the node over A and B gives
            // {C,D}, the same set as its sibling, and the two root edges count as one split.
            if (side.count(*all.begin()) != 0)
            {
                std::set<std::string> other;
                for (const std::string& name : all)
                    if (side.count(name) == 0)
                        other.insert(name);
                side = other;
            }
            // Both sides need at least two names. A single leaf's edge is in every tree and says
            // nothing about shape, and the root, whose complement is empty, drops out here too.
            if (side.size() >= 2 && side.size() + 2 <= all.size())
                out.insert(side);
        });
        return out;
    }

    /// The value after "log likelihood = " on the last line that has it.
    double log_likelihood_of(const std::string& out)
    {
        // The key starts with a newline so that it matches at the start of a line only, and a
        // newline is put before the text so that its first line can match as well.
        const std::string key = "\nlog likelihood = ";
        const std::size_t at = ("\n" + out).rfind(key);
        EXPECT_NE(at, std::string::npos) << out;
        // The position found counts the added newline, hence the minus 1. With the key on the
        // first line, at is 0 and the number starts at index 17 of out, just after the 17 visible
        // characters of the key. stod stops at the end of the number, so the text after it does no
        // harm.
        return std::stod(out.substr(at + key.size() - 1));
    }

    // Results go to the directory under the prefix hm3, which is why the tests read hm3.tree,
    // hm3.edges and so on. Options in extra are appended after the fixed ones.
    run_result run_hm3(const temp_dir& dir, const std::vector<std::string>& extra)
    {
        std::vector<std::string> args{"tree", fixture("data/hm3/hm3.bed"), "--pops", fixture("data/hm3/hm3.pops"),
                                      "-o", dir.file("hm3")};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_tarn(args);
    }

    TEST(TreeCommand, HapMap3TreeAndTwoEvents)
    {
        temp_dir dir;
        const run_result run = run_hm3(dir, {"-m", "2", "-t", "2"});
        // The output files are read only after this check, so a failed run is reported with its
        // own error text.
        ASSERT_EQ(run.status, 0) << run.err;
        const std::set<std::set<std::string>> splits = splits_of(dir.read("hm3.tree"));
        EXPECT_EQ(splits.count({"CEU", "TSI"}), 1u) << dir.read("hm3.tree");
        EXPECT_EQ(splits.count({"CHB", "CHD", "JPT"}), 1u) << dir.read("hm3.tree");
        const std::set<std::string> outside_africa{"CEU", "TSI", "MEX", "GIH", "CHB", "CHD", "JPT"};
        const std::set<std::string> africa{"YRI", "LWK", "MKK", "ASW"};
        // The two sets are complements among the 11 populations, so they name the same edge. The
        // sum is 1 whichever side splits_of keeps; here that is the side without ASW, the first
        // name in sorted order.
        EXPECT_TRUE(splits.count(outside_africa) + splits.count(africa) == 1u) << dir.read("hm3.tree");
        // One event into MEX, one into ASW.
        EXPECT_TRUE(contains(run.out, "into the edge above {ASW}")) << run.out;
        EXPECT_TRUE(contains(run.out, "into the edge above {MEX}")) << run.out;
        EXPECT_TRUE(contains(run.out, "starts reached the best tree")) << run.out;
        // Every pair once in the residuals, after the header.
        const std::string residuals = dir.read("hm3.residuals");
        // With 11 populations there are 11 x 10 / 2 = 55 pairs, so no population is paired with
        // itself. Newlines are counted, so the last line must end in one too.
        EXPECT_EQ(std::count(residuals.begin(), residuals.end(), '\n'), 3 + 1 + 55);
        EXPECT_TRUE(contains(residuals, "population_a\tpopulation_b\tobserved\tfitted\tresidual\tstandard_error\tz\n"));
        // The tree file has no negative length.
        EXPECT_FALSE(contains(dir.read("hm3.tree"), ":-"));
        // Two pulses in the edge list, each with its weight.
        const std::string edges = dir.read("hm3.edges");
        std::size_t weights = 0;
        // Each search resumes one character past the previous hit, so every occurrence is counted
        // once and the loop ends when none is left.
        for (std::size_t at = edges.find("\tadmixture\tw"); at != std::string::npos;
             at = edges.find("\tadmixture\tw", at + 1))
            ++weights;
        EXPECT_EQ(weights, 2u) << edges;
    }

    // The number of threads changes no byte of the results.
    TEST(TreeCommand, ThreadsChangeNothing)
    {
        temp_dir one;
        temp_dir three;
        ASSERT_EQ(run_hm3(one, {"-m", "1", "-t", "1"}).status, 0);
        ASSERT_EQ(run_hm3(three, {"-m", "1", "-t", "3"}).status, 0);
        // The two runs write to different directories, so an output path or a thread count written
        // into one of these files would also make the comparison fail.
        for (const char* name : {"hm3.tree", "hm3.edges", "hm3.agi", "hm3.residuals"})
            EXPECT_EQ(one.read(name), three.read(name)) << name;
    }

    /// Genotypes of individuals drawn from populations simulated along a
    /// graph: every population's frequency kept within [0.05, 0.95] and no
    /// population fixed at a marker, so that mvgfit takes its F.
    void write_simulated(const temp_dir& dir, std::size_t per_population, std::size_t markers)
    {
        // The position of a name in this list is its population index p below: it picks the row of
        // the frequencies, the block of individuals and the label.
        const std::vector<std::string> names{"A", "B", "C", "D", "E"};
        auto graph = tarn_test::make_drift_graph("(((A:0.05,B:0.08):0.04,C:0.1):0.06,(D:0.12,E:0.07):0.05);", names,
                                                 {tarn_test::drift_pulse{"D", "B", 0.25, 0.01}});
        const auto sample = tarn_test::simulate_drift(graph, markers, 17);
        // The seed is fixed, but the standard leaves the algorithm of binomial_distribution to the
        // library, so the genotypes may differ between platforms. The test compares two programs
        // on the same files and needs no particular draw.
        std::mt19937_64 random(23);
        const std::size_t k = names.size();
        // Individuals are stored population by population: individual i of population p is row p *
        // per_population + i. With 25 per population, population 2 starts at row 50.
        std::vector<std::string> rows(k * per_population, std::string(markers, '0'));
        for (std::size_t j = 0; j < markers; ++j)
            for (std::size_t p = 0; p < k; ++p)
            {
                const double f = std::min(0.95, std::max(0.05, sample.frequencies(p, j)));
                std::binomial_distribution<int> draw(2, f);
                // Counts the copies in one population at one marker, from 0 to 2 * per_population.
                // At 25 individuals, 0 or 50 means fixed; setting the first individual to '1' then
                // leaves 1 or 49 copies.
                int copies = 0;
                for (std::size_t i = 0; i < per_population; ++i)
                {
                    const int g = draw(random);
                    copies += g;
                    rows[p * per_population + i][j] = static_cast<char>('0' + g);
                }
                // Unfix a fixed population by one heterozygote.
                if (copies == 0 || copies == static_cast<int>(2 * per_population))
                    rows[p * per_population][j] = '1';
            }
        // The file starts with the number of individuals and of markers, then has one line per
        // individual with its calls separated by spaces.
        std::ostringstream dgm;
        dgm << rows.size() << ' ' << markers << '\n';
        for (const std::string& row : rows)
        {
            for (std::size_t j = 0; j < markers; ++j)
                dgm << (j ? " " : "") << row[j];
            dgm << '\n';
        }
        dir.write("sim.dgm", dgm.str());
        std::string labels;
        // The labels have to follow the same order as the rows, population first and then
        // individual, because they are matched to individuals by line.
        for (std::size_t p = 0; p < k; ++p)
            for (std::size_t i = 0; i < per_population; ++i)
                labels += names[p] + "\n";
        dir.write("sim.pops", labels);
    }

    // The admixture graph input written for the fitted graph, refitted by
    // mvgfit --ain on the same genotypes and frequencies, reaches the same
    // log-likelihood: the generated expressions are the fit's covariance,
    // sampling noise included.
    TEST(TreeCommand, MvgfitRefitsTheWrittenGraph)
    {
        temp_dir dir;
        write_simulated(dir, 25, 3000);
        // One event is asked for, as the simulation has one pulse. --write-f is needed because the
        // refit below reads the frequencies from sim.F.
        const run_result tree = run_tarn({"tree", dir.file("sim.dgm"), "--pops", dir.file("sim.pops"), "-m", "1",
                                          "--write-f", "-o", dir.file("sim")});
        ASSERT_EQ(tree.status, 0) << tree.err;
        EXPECT_TRUE(contains(tree.out, "3000 markers used")) << tree.out;
        EXPECT_TRUE(contains(tree.out, "event 1: from the edge above")) << tree.out;
        const double ours = log_likelihood_of(tree.out);

        const run_result refit = tarn::test::run_mvgfit(
            {"--ain", dir.file("sim.agi"), "-e", "0", "-mi", "100000", "-mt", "100", dir.file("sim.dgm"),
             dir.file("sim.F")});
        ASSERT_EQ(refit.status, 0) << refit.err << refit.out;
        // The last table line carries the best log-likelihood to 16 digits.
        std::string table = refit.out.substr(0, refit.out.find("\nlog likelihood"));
        // Trailing newlines must go first, or the search for the last newline would give an empty
        // last line.
        while (!table.empty() && table.back() == '\n')
            table.pop_back();
        const std::string last = table.substr(table.rfind('\n') + 1);
        // Without a tab, rfind gives npos, and npos + 1 wraps to 0, so the first column would be
        // parsed as the likelihood.
        ASSERT_NE(last.rfind('\t'), std::string::npos) << refit.out;
        const double theirs = std::stod(last.substr(last.rfind('\t') + 1));
        // The tolerance is relative: for a log-likelihood of -50000 the two programs may differ by
        // 0.05.
        EXPECT_NEAR(theirs, ours, 1e-6 * std::fabs(ours)) << last;
    }

    // --from: the components of a fit (.P, .Q, .markers) are the leaves,
    // named K1 .. KK, with no sampling noise; the tree they were drawn
    // along comes back.
    TEST(TreeCommand, ComponentsOfAFit)
    {
        temp_dir dir;
        const std::vector<std::string> names{"K1", "K2", "K3", "K4", "K5", "K6"};
        const std::string newick = "(((K1:0.05,K2:0.08):0.06,K3:0.1):0.06,((K4:0.12,K5:0.07):0.05,K6:0.09):0.05);";
        auto graph = tarn_test::make_drift_graph(newick, names);
        const std::size_t markers = 4000;
        const auto sample = tarn_test::simulate_drift(graph, markers, 29);
        std::ostringstream p;
        std::ostringstream table;
        // Fixed notation with six decimals keeps small frequencies out of exponent form; the lower
        // bound is written as 0.001000.
        p.setf(std::ios::fixed);
        p.precision(6);
        for (std::size_t j = 0; j < markers; ++j)
        {
            for (std::size_t c = 0; c < names.size(); ++c)
                p << (c ? " " : "") << std::min(0.999, std::max(0.001, sample.frequencies(c, j)));
            p << '\n';
            // Markers 0 to 1999 are on chromosome 1 and 2000 to 3999 on chromosome 2, with
            // positions starting again at 1000. Blocks of 200 markers then fill each chromosome
            // exactly, 10 apiece, which gives the 20 jackknife blocks expected below.
            table << "rs" << j << "\t" << (1 + j / 2000) << "\t" << (1000 + 1000 * (j % 2000)) << "\tA\tG\n";
        }
        std::string q;
        // Each of the 12 rows holds one proportion per component, and the six add up to 1.
        for (std::size_t i = 0; i < 12; ++i)
            q += "0.100000 0.200000 0.100000 0.300000 0.200000 0.100000\n";
        dir.write("fit.6.P", p.str());
        dir.write("fit.6.Q", q);
        dir.write("fit.6.markers", table.str());
        // No -o is given, so the results take the prefix of the fit, and the tree is read back as
        // fit.6.tree.
        const run_result run = run_tarn({"tree", "--from", dir.file("fit.6"), "--block-size", "200"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(contains(run.out, "no sampling noise")) << run.out;
        EXPECT_TRUE(contains(run.out, "20 jackknife blocks")) << run.out;
        const auto splits = splits_of(dir.read("fit.6.tree"));
        // Each split as the side without K1.
        const std::set<std::set<std::string>> expected{{"K3", "K4", "K5", "K6"}, {"K4", "K5"}, {"K4", "K5", "K6"}};
        // Equality leaves no room for a wrong split: a binary tree of 6 leaves has 6 - 3 = 3 inner
        // edges, and all three are listed.
        EXPECT_EQ(splits, expected) << dir.read("fit.6.tree");
    }

    TEST(TreeCommand, Refusals)
    {
        temp_dir dir;
        struct refusal
        {
            std::vector<std::string> args;
            std::string message;
        };
        const std::string bed = fixture("data/hm3/hm3.bed");
        const std::string pops = fixture("data/hm3/hm3.pops");
        const std::vector<refusal> cases{
            {{"tree", bed}, "tarn tree: missing --pops LABELS: one population label per individual of INPUT\n"},
            {{"tree"}, "tarn tree: missing INPUT: tarn tree [options] INPUT --pops LABELS, or tarn tree --from "
                       "PREFIX.K (see tarn tree --help)\n"},
            {{"tree", bed, "--pops", pops, "--root", "XYZ", "-o", dir.file("x")},
             "tarn tree: --root names no population: 'XYZ'\n"},
            {{"tree", bed, "--pops", pops, "-m", "-1"}, "tarn tree: invalid value for --events option: -1 (0 to 20)\n"},
            {{"tree", bed, "--pops", pops, "--starts", "0"},
             "tarn tree: invalid value for --starts option: 0 (1 to 10000)\n"},
            {{"tree", "--from", "x.3", "--pops", pops},
             "tarn tree: --pops and --from cannot be given together: --from fits the components of an earlier "
             "fit\n"},
            {{"tree", bed, "--pops", pops, "--min-gain", "-2"},
             "tarn tree: invalid value for --min-gain option: -2 (a log-likelihood gain, at least 0)\n"},
        };
        // Two populations make no tree: every other individual unlabelled.
        std::string two;
        {
            // Every input line gives one output line, since the labels must still match the
            // individuals one to one. Individuals outside CEU and YRI get '-' instead of being
            // dropped.
            std::istringstream labels(tarn::test::read_file(pops));
            std::string line;
            while (std::getline(labels, line))
                two += (line == "CEU" || line == "YRI" ? line : std::string("-")) + "\n";
        }
        const std::string two_path = dir.write("two.pops", two);
        // These cases are kept apart from the first list because one of them needs the path of the
        // file just written.
        const std::vector<refusal> more{
            {{"tree", bed, "--pops", two_path, "-o", dir.file("x")},
             "tarn tree: a tree needs at least 3 populations, not 2\n"},
            {{"tree", bed, "--pops", pops, "--search", "all"},
             "tarn tree: invalid value for --search option: 'all' (auto, exhaustive or climb)\n"},
            {{"tree", bed, "--pops", pops, "--search", "exhaustive", "-o", dir.file("x")},
             "tarn tree: --search exhaustive fits every tree of at most 9 populations, not 11 (there are "
             "2,027,025 trees of 10)\n"},
        };
        std::vector<refusal> all = cases;
        all.insert(all.end(), more.begin(), more.end());
        for (const refusal& c : all)
        {
            // Some cases pass no -o, so the run starts in the temporary directory, where the check
            // after the loop would see a file written under a relative default name.
            const run_result run = run_tarn(c.args, dir.path());
            EXPECT_EQ(run.status, 1) << c.message;
            // The whole error output is compared, final newline included, so an extra warning or a
            // second message fails the case.
            EXPECT_EQ(run.err, c.message);
        }
        // Nothing written by a refused run.
        EXPECT_EQ(tarn::test::names_in(dir.path()), std::set<std::string>{"two.pops"});
    }
}
