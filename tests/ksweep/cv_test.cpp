// scripts/ksweep.py on data simulated with three components and clear
// structure: cross-validation over K = 2 to 5 must choose K = 3, and the
// sweep must name it. The runs are capped short, so the choice has to be
// told to count runs that did not converge.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/run_program.hpp"

TEST(ksweep_cv, picks_the_simulated_k)
{
#ifndef TARN_SIMULATE_PATH
    GTEST_SKIP() << "needs bench/'s simulator (configure with TARN_BENCH=ON)";
#else
    tarn::test::temp_dir dir;
    const tarn::test::run_result sim = tarn::test::run_program(
        TARN_SIMULATE_PATH, {"-i", "150", "-j", "400", "-k", "3", "-s", "11", "--alpha", "0.3", "--fst", "0.2",
                             "--dgm", "sim.dgm"},
        dir.path());
    ASSERT_EQ(sim.status, 0) << sim.err;
    const tarn::test::run_result r = tarn::test::run_program(TARN_KSWEEP_PATH, {"--program", TARN_ACTFIT_PATH, "-P", "2", "--kmin", "2", "--kmax", "5", "-r", "1", "-v", "4", "-e", "1e-2", "-mi", "30", "--include-unconverged",
                                 "-o", "out", "sim.dgm"},
                                dir.path(), 300);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream table(dir.read("out/summary.tsv"));
    std::string line;
    std::getline(table, line);
    int best_k = 0;
    int chosen_k = 0;
    double best_error = 1e300;
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::vector<std::string> cells;
        for (std::string cell; std::getline(fields, cell, '\t');)
            cells.push_back(cell);
        ASSERT_EQ(cells.size(), 12u) << line;
        if (cells[11] == "yes")
            chosen_k = std::stoi(cells[0]);
        const double error = std::stod(cells[7]);
        if (error < best_error)
            best_error = error, best_k = std::stoi(cells[0]);
    }
    EXPECT_EQ(best_k, 3) << dir.read("out/summary.tsv");
    EXPECT_EQ(chosen_k, 3) << dir.read("out/summary.tsv");
    EXPECT_NE(r.out.find("chosen K = 3: the lowest cross-validation error"), std::string::npos) << r.out;
#endif
}
