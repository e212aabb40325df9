// tarn-simulate --tree from the outside, and tarn tree on what it writes:
// the simulating topology comes back, and -m 1 finds a simulated pulse's
// source, target and weight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "cli/run_program.hpp"

namespace
{
    using tarn::test::run_result;
    using tarn::test::temp_dir;

    run_result run_simulate(const std::vector<std::string>& args)
    {
        return tarn::test::run_program(TARN_SIMULATE_PATH, args);
    }

    run_result run_tarn(const std::vector<std::string>& args) { return tarn::test::run_program(TARN_TARN_PATH, args); }

    bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    /// A Newick text without its lengths: tarn tree writes the children of
    /// a node in a fixed order (the outgroup first, then by first
    /// population), so equal topologies read the same.
    std::string topology(const std::string& newick)
    {
        return std::regex_replace(newick, std::regex(":[-0-9.e+]+|\\s"), "");
    }

    // Seven populations with inner edges of 0.03 to 0.07, a little longer
    // than the noise of 20 individuals and 20000 markers needs.
    const char* const seven = "((((A:0.05,B:0.04)AB:0.06,C:0.08):0.05,(D:0.06,(E:0.05,F:0.04):0.07):0.04):0.05,G:0.1);";
    const char* const seven_from_g = "(G,(((A,B),C),(D,(E,F))));";

    /// Simulates tree_text (and pulses) into dir as sim.bed and sim.pops,
    /// 20 individuals per population and 20000 markers unless extra says.
    void simulate(const temp_dir& dir, const std::string& tree_text, const std::vector<std::string>& extra)
    {
        std::vector<std::string> args{"--tree", dir.write("sim.nwk", tree_text), "--bed", dir.file("sim.bed"),
                                      "--labels", dir.file("sim.pops")};
        args.insert(args.end(), extra.begin(), extra.end());
        if (std::find(extra.begin(), extra.end(), "-j") == extra.end())
            args.insert(args.end(), {"-j", "20000"});
        if (std::find(extra.begin(), extra.end(), "--sizes") == extra.end())
            args.insert(args.end(), {"--per-population", "20"});
        const run_result run = run_simulate(args);
        ASSERT_EQ(run.status, 0) << run.err;
    }

    TEST(SimulateTree, WritesAFilesetAndLabels)
    {
        temp_dir dir;
        simulate(dir, "((A:0.1,B:0.1):0.1,C:0.2);", {"--sizes", "2,0,3", "-j", "7", "--cout", dir.file("c.txt")});
        EXPECT_EQ(dir.read("sim.pops"), "A\nA\nC\nC\nC\n");
        const std::string fam = dir.read("sim.fam");
        EXPECT_EQ(std::count(fam.begin(), fam.end(), '\n'), 5);
        const std::string bim = dir.read("sim.bim");
        EXPECT_EQ(std::count(bim.begin(), bim.end(), '\n'), 7);
        EXPECT_TRUE(contains(bim, "1\tsnp2\t0\t20000\tA\tG\n")) << bim;
        // Magic, mode, then 7 markers of 2 bytes (5 individuals).
        EXPECT_EQ(dir.read("sim.bed").size(), 3u + 7u * 2u);
        // C rooted at A: B 0.2, C 0.4, shared 0.1 + 0.0 (A's side).
        EXPECT_EQ(dir.read("c.txt").substr(0, 4), "2 2\n");

        // The same seed gives the same bytes, another seed others.
        const std::string bed = dir.read("sim.bed");
        temp_dir again;
        simulate(again, "((A:0.1,B:0.1):0.1,C:0.2);", {"--sizes", "2,0,3", "-j", "7"});
        EXPECT_EQ(again.read("sim.bed"), bed);
        simulate(again, "((A:0.1,B:0.1):0.1,C:0.2);", {"--sizes", "2,0,3", "-j", "7", "-s", "2"});
        EXPECT_NE(again.read("sim.bed"), bed);
    }

    TEST(SimulateTree, Refusals)
    {
        temp_dir dir;
        const std::string tree = dir.write("t.nwk", "((A:0.1,B:0.1):0.1,C:0.2);");
        struct refusal
        {
            std::vector<std::string> args;
            std::string message;
        };
        const std::vector<refusal> cases{
            {{"--tree", dir.file("missing.nwk")}, "failed to open tree"},
            {{"--tree", tree, "--cin", tree}, "unexpected option --cin"},
            {{"--tree", tree, "-k", "3"}, "unexpected option -k"},
            {{"--tree", tree, "--sizes", "1,2"}, "expected 3 counts"},
            {{"--tree", tree, "--sizes", "1,-2,3"}, "expected counts apart by commas"},
            {{"--tree", tree, "--sizes", "1,2,3,"}, "expected 3 counts"},
            {{"--tree", tree, "--per-population", "0", "--labels", dir.file("x.pops")}, "no individuals to write"},
            {{"--tree", tree, "--pulse", "A,Z,0.1"}, "the pulse's target 'Z' names no edge"},
            {{"--tree", tree, "--p-min", "0"}, "--p-min and --p-max must satisfy"},
            {{"--tree", tree, "-j", "0"}, "--markers must be at least 1"},
            {{"--tree", tree, "--bed", dir.file("x.txt")}, "does not end in .bed"},
        };
        for (const refusal& c : cases)
        {
            const run_result run = run_simulate(c.args);
            EXPECT_EQ(run.status, 1) << c.message;
            EXPECT_TRUE(contains(run.err, c.message)) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
        EXPECT_FALSE(dir.exists("x.pops"));
    }

    TEST(SimulateTree, TreeSearchRecoversTheTopology)
    {
        temp_dir dir;
        simulate(dir, seven, {"-s", "11"});
        const run_result run = run_tarn({"tree", dir.file("sim.bed"), "--pops", dir.file("sim.pops"), "-o",
                                         dir.file("fit"), "--root", "G"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string fitted = dir.read("fit.tree");
        EXPECT_EQ(topology(fitted), seven_from_g) << fitted;
    }

    // The pulse from C's edge into E's with weight 0.3 is the first event,
    // its weight within 3 reported standard errors of 0.3, and the tree
    // beneath it is still the simulating one.
    TEST(SimulateTree, OneEventFindsThePulse)
    {
        for (const char* seed : {"3", "4"})
        {
            temp_dir dir;
            simulate(dir, seven, {"-s", seed, "--pulse", "C,E,0.3"});
            const run_result run = run_tarn({"tree", dir.file("sim.bed"), "--pops", dir.file("sim.pops"), "-o",
                                             dir.file("fit"), "--root", "G", "-m", "1"});
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(contains(run.out, "event 1: from the edge above {C} into the edge above {E},")) << run.out;
            std::smatch m;
            ASSERT_TRUE(std::regex_search(run.out, m,
                                          std::regex("event 1 weight ([0-9.e+-]+) \\(block-jackknife standard "
                                                     "error ([0-9.e+-]+)\\)")))
                << run.out;
            const double weight = std::stod(m[1]);
            const double error = std::stod(m[2]);
            EXPECT_GT(error, 0.0);
            EXPECT_LT(error, 0.1);
            EXPECT_NEAR(weight, 0.3, 3 * error) << run.out;
            std::smatch tree;
            ASSERT_TRUE(std::regex_search(run.out, tree, std::regex("\ntree: ([^\n]+)\n"))) << run.out;
            EXPECT_EQ(topology(tree[1].str()), seven_from_g) << run.out;
            // The edge list carries the weight as written in the log.
            EXPECT_TRUE(contains(dir.read("fit.edges"), "\t" + m[1].str() + "\tadmixture\tw0\n"))
                << dir.read("fit.edges");
        }
    }
}
