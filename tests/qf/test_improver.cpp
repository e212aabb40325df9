/*
 * Both methods follow one path: pack the arguments into a record, append it to a static list, then
 * ask the static hook. That state outlives a test, so it needs a reset between tests, and the
 * recorded pointers hold only while the driver's objects live.
 */
#include "test_improver.hpp"

namespace tarn::test
{
    std::function<matrix(const improver_call&)> test_improver::on_q;
    std::function<matrix(const improver_call&)> test_improver::on_f;
    std::vector<improver_call> test_improver::q_calls;
    std::vector<improver_call> test_improver::f_calls;

    matrix test_improver::improve_q(const genotype_matrix& g, const matrix& q, const matrix& f, const matrix& fb,
                                    const forced_grouping* grouping, workspace*)
    {
        improver_call call;
        call.g = &g;
        call.q = q;
        call.f = f;
        call.fb = fb;
        call.grouping = grouping;
        // Recorded before the hook runs, so a hook that reads the list's size counts its own call.
        q_calls.push_back(call);
        return on_q ? on_q(call) : q;
    }

    matrix test_improver::improve_f(const genotype_matrix& g, const matrix& q, const matrix& f, const matrix& fb,
                                    const matrix* fin_force, bool frequency_bounds, workspace*)
    {
        improver_call call;
        call.g = &g;
        call.q = q;
        call.f = f;
        call.fb = fb;
        call.fin_force = fin_force;
        call.frequency_bounds = frequency_bounds;
        f_calls.push_back(call);
        return on_f ? on_f(call) : f;
    }
}

