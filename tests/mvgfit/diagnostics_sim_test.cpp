// The diagnostics on data simulated with a known answer: jackknife errors
// against the spread of estimates over independent simulations, residuals of
// right and wrong models, and --nonnegative choosing the true topology.
//
// Frequencies come from bench's simulator along a tree or graph; mu is the
// ancestral frequency of each marker, so that the data follow the model the
// fit assumes and any miss is the method's. Drift lengths are kept short: the
// simulator clamps frequencies into (0, 1), and frequent clamping shrinks the
// drift it produces (with lengths twice these, 4% of the estimates missed the
// truth by more than 3 errors).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "bench/simulation.hpp"
#include "bench/text_sink.hpp"
#include "bench/tree_distances.hpp"
#include "cli/run_program.hpp"
#include "mvgfit/agi_controller.hpp"
#include "mvgfit/diagnostics.hpp"
#include "mvgfit/identification.hpp"
#include "mvgfit/tree_controller.hpp"
#include "tarn/matrix.hpp"
#include "tarn/symmetric.hpp"
#include "../tree/tree_test_util.hpp"

namespace
{
    using tarn::matrix;
    using tarn::test::temp_dir;
    typedef tarn::basic_diagnostics<double> diagnostics;

    typedef tarn::bench::basic_simulation<double> simulation;

    /// Frequencies with covariance c, and genotypes of individuals drawn
    /// from them.
    simulation::data simulate(const matrix& c, std::size_t markers, std::uint64_t seed, std::size_t individuals = 1)
    {
        simulation::options opts;
        opts.individuals = individuals;
        opts.markers = markers;
        opts.components = c.get_height() + 1;
        opts.seed = seed;
        opts.p_min = 0.2;
        opts.p_max = 0.8;
        opts.c = c;
        return simulation::create(opts);
    }

    /// Puts simulated frequencies with covariance c into settings.
    void simulate_into(tarn::basic_settings<double>& settings, const matrix& c, std::size_t markers,
                       std::uint64_t seed)
    {
        const auto d = simulate(c, markers, seed);
        settings.f = d.f;
        settings.rf = tarn::basic_settings<double>::create_rf(d.f);
        settings.mu = matrix(markers, 1);
        for (std::size_t j = 0; j < markers; ++j)
            settings.mu[j] = d.f(0, j);
    }

    typedef diagnostics::verdict verdict;

    struct fit
    {
        std::vector<double> values;
        std::vector<double> errors;
        double objective;
        std::vector<double> params;
        std::vector<verdict> verdicts;
        std::vector<verdict> c_verdicts;
    };

    fit fit_and_jackknife(tarn::basic_controller<double>& controller, const tarn::basic_settings<double>& settings,
                          std::size_t blocks, bool with_errors = true)
    {
        const tarn::basic_moments<double> m(settings.rf, settings.mu, blocks);
        tarn::basic_refit<double> refit(controller, m);
        const std::vector<double> start = controller.init_parameters();
        const auto reported = controller.report_parameters(start.size());
        fit out;
        if (with_errors)
        {
            const auto r = diagnostics::jackknife(refit, m, reported, start);
            out.values = r.values;
            out.errors = r.errors;
            out.params = r.centre;
            out.verdicts = r.verdicts;
            out.c_verdicts = r.c_verdicts;
        }
        else
        {
            out.params = refit.fit(blocks, start);
            for (const auto& entry : reported)
                out.values.push_back(entry.value(out.params));
        }
        out.objective = refit.value_at(out.params);
        return out;
    }

    /// Independent simulations per check: few enough for seconds here;
    /// bench/jackknife.sh sets TARN_SIM_RUNS for the long version.
    std::uint64_t simulation_runs()
    {
        const char* runs = std::getenv("TARN_SIM_RUNS");
        return runs != nullptr && std::atoi(runs) >= 10 ? static_cast<std::uint64_t>(std::atoi(runs)) : 40;
    }

    /// Mean jackknife error against the standard deviation of the estimates
    /// over the simulations, and how often the truth lies within 3 errors.
    /// Every parameter and cell of these models is identified and inside its
    /// bounds, so every error stands.
    void expect_errors_match_spread(const std::vector<fit>& fits, const std::vector<double>& truth,
                                    const std::vector<std::string>& names)
    {
        const std::size_t runs = fits.size();
        for (const fit& f : fits)
        {
            for (std::size_t p = 0; p < f.verdicts.size(); ++p)
                EXPECT_EQ(f.verdicts[p], verdict::estimated) << names[p];
            for (std::size_t n = 0; n < f.c_verdicts.size(); ++n)
                EXPECT_EQ(f.c_verdicts[n], verdict::estimated) << "cell " << n;
        }
        std::size_t outside = 0;
        for (std::size_t p = 0; p < truth.size(); ++p)
        {
            double mean = 0.0;
            double error = 0.0;
            for (const fit& f : fits)
            {
                mean += f.values[p] / static_cast<double>(runs);
                error += f.errors[p] / static_cast<double>(runs);
                if (std::fabs(f.values[p] - truth[p]) > 3.0 * f.errors[p])
                    ++outside;
            }
            double ss = 0.0;
            for (const fit& f : fits)
                ss += (f.values[p] - mean) * (f.values[p] - mean);
            const double spread = std::sqrt(ss / static_cast<double>(runs - 1));
            EXPECT_NEAR(error / spread, 1.0, 0.3) << names[p] << ": jackknife " << error << ", spread " << spread;
            std::printf("%s: mean jackknife error %.4g, spread over %zu simulations %.4g, ratio %.3f\n",
                        names[p].c_str(), error, runs, spread, error / spread);
        }
        // 3 errors hold 99.7% of a normal estimate; an error estimated from
        // 30 blocks is itself uncertain (the tails of a t with 29 degrees of
        // freedom hold 0.5%), so up to 2% are let through.
        EXPECT_LE(outside, fits.size() * truth.size() / 50) << outside << " estimates miss by 3 errors";
        std::printf("%zu of %zu estimates further than 3 errors from the truth\n", outside, runs * truth.size());
    }

    /// A four-leaf tree whose root lies between two edges, and the command
    /// line that fits it.
    const std::string split_tree = "((0:0.015,1:0.025):0.01,(2:0.03,3:0.02):0.01);";

    std::vector<std::string> split_tree_args(const temp_dir& dir)
    {
        std::vector<std::string> args = {"-ti", dir.write("t.nwk", split_tree)};
        for (const std::string& path : tarn::test::write_small_inputs(dir, 4))
            args.push_back(path);
        return args;
    }

    TEST(jackknife_sim, tree_errors_match_the_spread_over_simulations)
    {
        const temp_dir dir;
        const std::string& tree = split_tree;
        const std::vector<std::string> args = split_tree_args(dir);
        const matrix c = tarn::bench::basic_tree_distances::create_c(tree, 4);

        std::vector<fit> fits;
        for (std::uint64_t seed = 1; seed <= simulation_runs(); ++seed)
        {
            const auto settings = tarn::test::make_settings(args);
            simulate_into(*settings, c, 3000, seed);
            tarn::basic_tree_controller<double> controller(*settings);
            fits.push_back(fit_and_jackknife(controller, *settings, 30));
        }
        // The root's two edges lie in series once rooted at 0: one entry.
        const auto settings = tarn::test::make_settings(args);
        tarn::basic_tree_controller<double> controller(*settings);
        const auto reported = controller.report_parameters(controller.init_parameters().size());
        std::vector<std::string> names;
        for (const auto& entry : reported)
            names.push_back(entry.name);
        ASSERT_EQ(names, (std::vector<std::string>{"edge 0", "edge 1", "edge 2,3", "edge 2", "edge 3"}));
        EXPECT_EQ(reported[2].members, "above 0,1 + above 2,3");
        EXPECT_EQ(reported[0].members, "");
        expect_errors_match_spread(fits, {0.015, 0.025, 0.02, 0.03, 0.02}, names);
    }

    const char* const graph_agi = "a b c d\n"
                                  "p\n"
                                  "4\n"
                                  "a + b\n"
                                  "a\n"
                                  "a + c\n"
                                  "a + p * b\n"
                                  "a + (1 - p) * c\n"
                                  "a + p * p * b + (1 - p) * (1 - p) * c + d\n";

    /// A star of 0, 1 and 2 (edges a, b, c) and component 3 mixed from 1
    /// (share p) and 2, then drifted by d.
    matrix graph_c(tarn::basic_agi_controller<double>& controller)
    {
        matrix c(3, 3);
        // Proportions first, then branch lengths, in file order.
        controller._decode_lower(c, {0.3, 0.01, 0.025, 0.03, 0.015});
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t k = 0; k < i; ++k)
                c(k, i) = c(i, k);
        return c;
    }

    TEST(jackknife_sim, admixture_proportion_error_matches_the_spread_over_simulations)
    {
        const temp_dir dir;
        std::vector<std::string> args = {"-ai", dir.write("g.agi", graph_agi)};
        for (const std::string& path : tarn::test::write_small_inputs(dir, 4))
            args.push_back(path);

        std::vector<fit> fits;
        for (std::uint64_t seed = 1; seed <= simulation_runs(); ++seed)
        {
            const auto settings = tarn::test::make_settings(args);
            tarn::basic_agi_controller<double> truth(*settings);
            simulate_into(*settings, graph_c(truth), 3000, seed);
            tarn::basic_agi_controller<double> controller(*settings);
            fits.push_back(fit_and_jackknife(controller, *settings, 30));
        }
        expect_errors_match_spread(fits, {0.01, 0.025, 0.03, 0.015, 0.3}, {"a", "b", "c", "d", "p"});
    }

    /// basic_identification at the refit of all markers, as the jackknife
    /// builds it.
    tarn::basic_identification<double> identify(tarn::basic_controller<double>& controller,
                                                const tarn::basic_settings<double>& settings,
                                                const std::vector<double>& centre)
    {
        const tarn::basic_moments<double> m(settings.rf, settings.mu, 30);
        tarn::basic_refit<double> refit(controller, m);
        refit.select(30);
        return tarn::basic_identification<double>(
            [&refit](const std::vector<double>& p) { return refit.value_at(p); },
            [&refit](const std::vector<double>& p) { return refit.c_of(p); }, centre,
            tarn::basic_controller<double>::refused, m.get_markers());
    }

    /// The root's two edges lie on the same paths: either alone is not
    /// identified, and the one entry the table gives them, their sum, is
    /// (the spread test above checks its error).
    TEST(identification_sim, a_root_edge_split_is_identified_only_by_its_sum)
    {
        const temp_dir dir;
        const auto settings = tarn::test::make_settings(split_tree_args(dir));
        simulate_into(*settings, tarn::bench::basic_tree_distances::create_c(split_tree, 4), 3000, 1);
        tarn::basic_tree_controller<double> controller(*settings);
        const fit f = fit_and_jackknife(controller, *settings, 30);
        const auto reported = controller.report_parameters(f.params.size());
        const auto id = identify(controller, *settings, f.params);

        const std::vector<std::size_t>& members = reported[2].indices;
        ASSERT_EQ(members.size(), 2u);
        std::vector<double> sum(f.params.size(), 0.0);
        for (const std::size_t i : members)
        {
            std::vector<double> alone(f.params.size(), 0.0);
            alone[i] = 1.0;
            sum[i] = 1.0;
            EXPECT_EQ(id.judge(alone, f.errors[2], 30), verdict::not_identified) << i;
        }
        EXPECT_EQ(id.judge(sum, f.errors[2], 30), verdict::estimated);
        EXPECT_EQ(f.verdicts[2], verdict::estimated);
        // One direction of the scaled information is flat, the rest are not.
        const std::vector<double>& eigenvalues = id.get_eigenvalues();
        EXPECT_LT(std::fabs(eigenvalues[0]), 1e-9);
        EXPECT_GT(eigenvalues[1], 0.1);
    }

    /// p and b enter C only as p * b: the refits agree on whatever split
    /// they start from, and their spread is no error of either. C itself,
    /// and a and c, are identified.
    TEST(identification_sim, parameters_seen_only_as_a_product_are_not_identified)
    {
        const temp_dir dir;
        std::vector<std::string> args = {"-ai", dir.write("g.agi", "a b c\np\n3\na + c\np * b\np * b + a\n")};
        for (const std::string& path : tarn::test::write_small_inputs(dir, 3))
            args.push_back(path);
        for (std::uint64_t seed = 1; seed <= 3; ++seed)
        {
            const auto settings = tarn::test::make_settings(args);
            tarn::basic_agi_controller<double> truth(*settings);
            matrix c(2, 2);
            truth._decode_lower(c, {0.3, 0.01, 0.025, 0.03});
            tarn::basic_symmetric<double>::mirror_lower(c);
            simulate_into(*settings, c, 3000, seed);
            tarn::basic_agi_controller<double> controller(*settings);
            const fit f = fit_and_jackknife(controller, *settings, 30);
            // Reported as a, b, c, p.
            const std::vector<verdict> expected = {verdict::estimated, verdict::not_identified, verdict::estimated,
                                                   verdict::not_identified};
            EXPECT_EQ(f.verdicts, expected) << "seed " << seed;
            EXPECT_EQ(f.c_verdicts, std::vector<verdict>(3, verdict::estimated)) << "seed " << seed;
        }
    }

    /// The same graph through the program, on genotypes drawn from the
    /// simulated frequencies: the table says which parameters have no error,
    /// and C's cells all keep theirs.
    TEST(identification_sim, the_program_reports_parameters_seen_only_as_a_product_as_not_identified)
    {
        const temp_dir dir;
        const std::string agi = dir.write("g.agi", "a b c\np\n3\na + c\np * b\np * b + a\n");
        const std::vector<std::string> small = tarn::test::write_small_inputs(dir, 3);
        const auto settings = tarn::test::make_settings({"-ai", agi, small[0], small[1]});
        tarn::basic_agi_controller<double> truth(*settings);
        matrix c(2, 2);
        truth._decode_lower(c, {0.3, 0.01, 0.025, 0.03});
        tarn::basic_symmetric<double>::mirror_lower(c);

        const auto d = simulate(c, 3000, 7, 40);
        {
            tarn::bench::basic_text_sink g(dir.file("sim.dgm"));
            d.write_dgm(g);
            g.close();
            tarn::bench::basic_text_sink f(dir.file("sim_f.txt"));
            simulation::data::write_matrix(f, d.f);
            f.close();
        }
        const tarn::test::run_result r = tarn::test::run_mvgfit(
            {"-ai", agi, "-e", "1e-10", "-mi", "20000", "-co", "c.txt", "-jk", "30", "sim.dgm", "sim_f.txt"},
            dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string table = r.out.substr(r.out.find("[Jackknife Standard Errors]\n"));
        for (const char* name : {"b", "p"})
            EXPECT_TRUE(std::regex_search(table, std::regex(std::string("\n") + name + "\t[-0-9.e+]+\tnan\tnot identified\n")))
                << name << "\n" << table;
        for (const char* name : {"a", "c"})
            EXPECT_TRUE(std::regex_search(table, std::regex(std::string("\n") + name + "\t[-0-9.e+]+\t[0-9.e+-]+\n")))
                << name << "\n" << table;
        EXPECT_EQ(dir.read("c.txt.se").find("nan"), std::string::npos) << dir.read("c.txt.se");
    }

    /// A wrong topology fitted with --nonnegative: the edges that the true
    /// tree does not have end at zero, and are reported at their bound; the
    /// others keep their errors.
    TEST(identification_sim, nonnegative_edges_stuck_at_zero_are_at_their_bound)
    {
        const temp_dir dir;
        const std::vector<std::string> small = tarn::test::write_small_inputs(dir, 5);
        const std::string truth = "(((0:0.02,1:0.04):0.03,2:0.05):0.015,(3:0.03,4:0.06):0.015);";
        const std::string wrong = "(((0:0.02,3:0.04):0.03,2:0.05):0.015,(1:0.03,4:0.06):0.015);";
        for (std::uint64_t seed = 1; seed <= 3; ++seed)
        {
            const auto settings =
                tarn::test::make_settings({"-ti", dir.write("w.nwk", wrong), "-nn", small[0], small[1]});
            simulate_into(*settings, tarn::bench::basic_tree_distances::create_c(truth, 5), 3000, seed);
            tarn::basic_tree_controller<double> controller(*settings);
            const fit f = fit_and_jackknife(controller, *settings, 30);
            const auto reported = controller.report_parameters(f.params.size());
            std::size_t held = 0;
            for (std::size_t p = 0; p < reported.size(); ++p)
            {
                const bool at_zero = f.values[p] < 1e-8;
                held += at_zero ? 1 : 0;
                EXPECT_EQ(f.verdicts[p], at_zero ? verdict::at_bound : verdict::estimated)
                    << reported[p].name << " = " << f.values[p] << ", seed " << seed;
                if (!at_zero)
                {
                    EXPECT_GT(f.errors[p], 1e-4) << reported[p].name;
                }
            }
            EXPECT_EQ(held, 2u) << "seed " << seed;
        }
    }

    std::vector<double> standardized(const tarn::basic_settings<double>& settings, tarn::basic_controller<double>& controller,
                                     const std::vector<double>& params, std::size_t blocks)
    {
        const tarn::basic_moments<double> m(settings.rf, settings.mu, blocks);
        tarn::basic_refit<double> refit(controller, m);
        matrix s;
        m.leave_out(blocks, s);
        const tarn::basic_residuals<double> r(s, refit.c_of(params), diagnostics::s_errors(m));
        std::vector<double> z;
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t k = 0; k <= i; ++k)
                z.push_back(r.standardized(i, k));
        return z;
    }

    TEST(residuals_sim, small_for_the_true_tree_and_largest_where_the_missing_edge_goes)
    {
        const temp_dir dir;
        const std::vector<std::string> small = tarn::test::write_small_inputs(dir, 4);

        const std::string tree = "((0:0.03,1:0.05):0.02,(2:0.06,3:0.04):0.02);";
        auto settings = tarn::test::make_settings({"-ti", dir.write("t.nwk", tree), small[0], small[1]});
        simulate_into(*settings, tarn::bench::basic_tree_distances::create_c(tree, 4), 20000, 5);
        {
            tarn::basic_tree_controller<double> controller(*settings);
            const fit f = fit_and_jackknife(controller, *settings, 50, false);
            for (const double z : standardized(*settings, controller, f.params, 50))
                EXPECT_LE(std::fabs(z), 3.0);
        }

        // Data from the graph (3 takes 0.3 of its ancestry from 1), fitted
        // with 3 beside 2 only: the largest positive residual is that of 3
        // with 1, cell (2, 0).
        auto graph = tarn::test::make_settings({"-ai", dir.write("g.agi", graph_agi), small[0], small[1]});
        tarn::basic_agi_controller<double> truth(*graph);
        const matrix c = graph_c(truth);
        settings = tarn::test::make_settings({"-ti", dir.write("w.nwk", "(0:0.1,1:0.1,(2:0.1,3:0.1):0.1);"),
                                              small[0], small[1]});
        simulate_into(*settings, c, 20000, 6);
        tarn::basic_tree_controller<double> controller(*settings);
        const fit f = fit_and_jackknife(controller, *settings, 50, false);
        const std::vector<double> z = standardized(*settings, controller, f.params, 50);
        // Cells row by row: (0,0), (1,0), (1,1), (2,0), (2,1), (2,2).
        const std::size_t largest = static_cast<std::size_t>(std::max_element(z.begin(), z.end()) - z.begin());
        EXPECT_EQ(largest, 3u) << z[0] << ' ' << z[1] << ' ' << z[2] << ' ' << z[3] << ' ' << z[4] << ' ' << z[5];
        EXPECT_GT(z[3], 3.0);
    }

    TEST(nonnegative_sim, the_true_topology_outfits_a_wrong_one_with_no_negative_length)
    {
        const temp_dir dir;
        const std::vector<std::string> small = tarn::test::write_small_inputs(dir, 5);
        const std::string truth = "(((0:0.02,1:0.04):0.03,2:0.05):0.015,(3:0.03,4:0.06):0.015);";
        const std::string wrong = "(((0:0.02,3:0.04):0.03,2:0.05):0.015,(1:0.03,4:0.06):0.015);";
        const matrix c = tarn::bench::basic_tree_distances::create_c(truth, 5);

        for (std::uint64_t seed = 1; seed <= 5; ++seed)
        {
            double objective[2];
            for (int t = 0; t < 2; ++t)
            {
                const std::string path = dir.write("t" + std::to_string(t) + ".nwk", t == 0 ? truth : wrong);
                const auto settings = tarn::test::make_settings({"-ti", path, "-nn", small[0], small[1]});
                simulate_into(*settings, c, 2000, seed);
                tarn::basic_tree_controller<double> controller(*settings);
                const fit f = fit_and_jackknife(controller, *settings, 10, false);
                for (const double length : f.params)
                    EXPECT_GE(length, 0.0);
                objective[t] = f.objective;
            }
            // The objective is the negative log-likelihood.
            EXPECT_LT(objective[0], objective[1]) << "seed " << seed;
        }
    }
}
