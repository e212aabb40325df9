/*
 * Sets up a tree controller for eight leaves, then checks with an allocation counter that repeated
 * decoding and evaluation use no new heap memory.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "mvgfit/tree_controller.hpp"
#include "support/allocation_counter.hpp"
#include "tree_test_util.hpp"

namespace
{
    TEST(tree_controller_allocation, decoding_and_evaluating_allocate_nothing)
    {
        tarn::test::temp_dir dir;
        std::vector<std::string> command{
            "--tin", dir.write("tree.nwk", "(((0:1.5,3:0.25)a:2,(4:3,(1:0.5,6:1)b:0.75)c:1)d:0.5,(2:4,5:2.5)e:1.25,7:0.125)r:9;")};
        for (const std::string& path : tarn::test::write_small_inputs(dir, 8))
            command.push_back(path);
        const auto settings = tarn::test::make_settings(command);
        tarn::basic_tree_controller<double> controller(*settings);
        std::vector<double> params = controller.init_parameters();
        tarn::matrix c(7, 7);

        // Taken after the controller, parameters and matrix exist, so their allocations do not
        // count.
        const std::size_t before = tarn::test::allocation_count();
        for (int round = 0; round < 10; ++round)
        {
            // Each round changes another parameter, so no round repeats the previous input; at
            // least ten parameters are needed.
            params[static_cast<std::size_t>(round)] += 0.5;
            controller._decode_lower(c, params);
            controller.compute_objfunc(params);
        }
        EXPECT_EQ(before, tarn::test::allocation_count());
        // The counter does see allocations.
        std::vector<double> probe(3);
        // Without a use of the buffer the compiler may drop its allocation.
        tarn::test::escape(probe.data());
        EXPECT_LT(before, tarn::test::allocation_count());
    }
}
