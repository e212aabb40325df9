#ifndef TARN_TESTS_QF_TEST_IMPROVER_HPP
#define TARN_TESTS_QF_TEST_IMPROVER_HPP

#include <functional>
#include <vector>

#include "qf/forced_grouping.hpp"
#include "qf/workspace.hpp"
#include "tarn/genotype_matrix.hpp"
#include "tarn/matrix.hpp"

namespace tarn::test
{
    /// What the driver handed to one improver call.
    struct improver_call
    {
        const genotype_matrix* g = nullptr;
        matrix q;
        matrix f;
        matrix fb;
        const forced_grouping* grouping = nullptr;
        const matrix* fin_force = nullptr;
        bool frequency_bounds = false;
    };

    /// The improver the frame is run with here in place of a program's: it
    /// records every call and returns what the test's hook says, or its input
    /// unchanged when no hook is set.
    struct test_improver
    {
        static matrix improve_q(const genotype_matrix& g, const matrix& q, const matrix& f, const matrix& fb,
                                const forced_grouping* grouping, workspace* work);

        static matrix improve_f(const genotype_matrix& g, const matrix& q, const matrix& f, const matrix& fb,
                                const matrix* fin_force, bool frequency_bounds, workspace* work);

        static std::function<matrix(const improver_call&)> on_q;
        static std::function<matrix(const improver_call&)> on_f;
        static std::vector<improver_call> q_calls;
        static std::vector<improver_call> f_calls;

        static void reset()
        {
            on_q = nullptr;
            on_f = nullptr;
            q_calls.clear();
            f_calls.clear();
        }
    };
}

#endif
