// The hot path of a fit allocates nothing: an objective evaluation (valid or
// refused) and a simplex iteration work in space sized once. This binary
// counts what the global allocation functions hand out.

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "support/allocation_counter.hpp"
#include "mvgfit/simplex.hpp"
#include "mvgfit/treeless_controller.hpp"
#include "mvgfit_test_util.hpp"

using tarn::test::allocation_scope;

// A count of zero in the next test means something just because this test first shows the counter
// reaching a known number.
TEST(mvgfit_allocation, the_counter_sees_allocations)
{
    std::vector<int>* v = nullptr;
    std::size_t allocations = 0;
    {
        allocation_scope scope(allocations);
        // Two allocations are expected: the vector object itself and its buffer for ten ints.
        v = new std::vector<int>(10);
        // The language lets a compiler drop a new expression whose result is not needed, so both
        // pointers are handed out before the scope closes.
        tarn::test::escape(v);
        tarn::test::escape(v->data());
    }
    delete v;
    EXPECT_EQ(allocations, 2u);
}

TEST(mvgfit_allocation, objective_and_iterations_allocate_nothing)
{
    using namespace tarn::test::mvgfit;
    tarn::test::temp_dir dir;
    const std::string g = dir.write("g.dgm", dgm_text({"0121", "1120", "2211", "0013"}));
    const std::string f = dir.write("f.matrix", matrix_text({{0.50, 0.40, 0.30, 0.60},
                                                             {0.62, 0.35, 0.21, 0.71},
                                                             {0.45, 0.52, 0.26, 0.49},
                                                             {0.58, 0.31, 0.40, 0.66}}));
    const auto settings = make_settings({g, f});
    tarn::basic_treeless_controller<double> controller(*settings);
    auto objfunc = [&controller](const std::vector<double>& p) { return controller.compute_objfunc(p); };
    // Controller and simplex are built before a scope opens, so the space they take once is not
    // counted. The objective refers to the controller, which must therefore outlive it.
    tarn::basic_simplex<double> simplex(objfunc, tarn::basic_simplex<double>::options(controller.init_parameters()));

    const std::vector<double> valid = {1.0, 0.3, 0.2, 1.5, 0.4, 2.0};
    const std::vector<double> negative = {1.0, -0.3, 0.2, 1.5, 0.4, 2.0};
    // Each value here is positive, so the sign alone gives no ground for refusal. Filled into a 3
    // x 3 matrix by column, the determinant is 1 + 0.162 - 0.81 - 0.81 - 0.01 = -0.468; filled by
    // row it is -0.64.
    const std::vector<double> indefinite = {1.0, 0.9, 0.9, 1.0, 0.1, 1.0};
    double values[3];
    std::size_t allocations = 0;
    {
        allocation_scope scope(allocations);
        // Results go into a plain array and are compared after the scope has closed, so that
        // nothing the test framework allocates is counted.
        values[0] = controller.compute_objfunc(valid);
        values[1] = controller.compute_objfunc(negative);
        values[2] = controller.compute_objfunc(indefinite);
    }
    EXPECT_EQ(allocations, 0u) << "objective";
    EXPECT_LT(values[0], std::numeric_limits<double>::max());
    // The largest double is the refusal value: a minimiser ranks such a point behind any finite
    // result below it.
    EXPECT_EQ(values[1], std::numeric_limits<double>::max());
    EXPECT_EQ(values[2], std::numeric_limits<double>::max());

    {
        allocation_scope scope(allocations);
        for (int i = 0; i < 200; ++i)
            simplex.iterate(objfunc);
    }
    EXPECT_EQ(allocations, 0u) << "simplex iterations";
}
