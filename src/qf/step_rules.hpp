#ifndef QF_STEP_RULES_HPP
#define QF_STEP_RULES_HPP

#include <cstddef>

#include "tarn/cell_bounds.hpp"
#include "tarn/matrix.hpp"

namespace tarn
{
    /// What a Newton step of Q or F must respect whichever solver took it;
    /// both programs' steps call these, so that their results differ only by
    /// what the solvers themselves return.
    template <typename T>
    class basic_step_rules
    {
    public:
        /// Smallest and largest value a Q cell keeps after a step, so that no
        /// component dies out for good and Q F stays positive.
        static constexpr T q_min = basic_cell_bounds<T>::lower;
        static constexpr T q_max = basic_cell_bounds<T>::upper;

        /// Clamps every value of a Q row to [q_min, q_max] (NaN to q_min) and
        /// scales the row to a sum of 1 (one reciprocal of the left-to-right
        /// sum, then products), which also absorbs a step whose sum is off.
        static void normalise_q(basic_matrix<T>& row)
        {
            row.clamp(q_min, q_max);
            const std::size_t k = row.get_length();
            T sum = T(0);
            for (std::size_t c = 0; c < k; ++c)
                sum += row[c];
            const T scale = T(1) / sum;
            for (std::size_t c = 0; c < k; ++c)
                row[c] *= scale;
        }

        /// How far --frequency-bounds keeps every frequency from 0 and 1 with
        /// I individuals: 1 / (2I + 1), the frequency of one allele copy more
        /// than the sample holds.
        static T frequency_margin(std::size_t individuals)
        {
            return T(1) / (T(2) * static_cast<T>(individuals) + T(1));
        }

        /// The margin an F step keeps from 0 and 1: frequency_margin with
        /// --frequency-bounds, except where --fin-force holds leading rows
        /// (fixed_rows > 0), whose given values may lie nearer; 0 otherwise.
        static T f_step_margin(bool frequency_bounds, std::size_t fixed_rows, std::size_t individuals)
        {
            return frequency_bounds && fixed_rows == 0 ? frequency_margin(individuals) : T(0);
        }
    };
}

#endif
