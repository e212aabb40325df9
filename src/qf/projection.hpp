#ifndef QF_PROJECTION_HPP
#define QF_PROJECTION_HPP

#include <cstddef>

namespace tarn
{
    /// Nearest points (in the Euclidean sense) of the sets that Q rows and F
    /// cells must stay in. An extrapolated Q/F point can land anywhere; these
    /// bring it back without the bias of a clamp followed by a
    /// renormalisation, which can leave a row outside its population's range.
    template <typename T>
    class basic_projection
    {
    public:
        /// Whether a row with these per-component limits can sum to 1 at all.
        static bool is_feasible(const T* lo, const T* hi, std::size_t k_size)
        {
            T lo_sum = T();
            T hi_sum = T();
            for (std::size_t k = 0; k < k_size; ++k)
            {
                if (!(lo[k] <= hi[k]))
                    return false;
                lo_sum += lo[k];
                hi_sum += hi[k];
            }
            return lo_sum <= T(1) && hi_sum >= T(1);
        }

        /// Replaces row (k_size values) with its nearest point of
        /// { x : lo <= x <= hi, sum x = 1 }, which must not be empty
        /// (is_feasible). That point is clamp(row - tau, lo, hi) for the one
        /// tau whose clamped sum is 1; the sum falls piecewise linearly in tau
        /// with kinks at row - hi and row - lo, so tau is found exactly among
        /// those 2 k_size kinks. scratch holds 2 k_size values. A NaN value is
        /// taken as its lower limit.
        static void onto_bounded_simplex(T* row, const T* lo, const T* hi, std::size_t k_size, T* scratch)
        {
            for (std::size_t k = 0; k < k_size; ++k)
                if (!(row[k] == row[k]))
                    row[k] = lo[k];
            std::size_t kinks = 0;
            for (std::size_t k = 0; k < k_size; ++k)
            {
                scratch[kinks++] = row[k] - hi[k];
                scratch[kinks++] = row[k] - lo[k];
            }
            _sort(scratch, kinks);

            // The clamped sum is at least 1 at the first kink and at most 1 at
            // the last; find neighbouring kinks a < b that bracket 1.
            std::size_t a = 0;
            std::size_t b = kinks - 1;
            while (b - a > 1)
            {
                const std::size_t middle = a + (b - a) / 2;
                if (_clamped_sum(row, lo, hi, k_size, scratch[middle]) >= T(1))
                    a = middle;
                else
                    b = middle;
            }
            // Between the two kinks each component is either free (row - tau)
            // or held at one of its limits; the free ones absorb the rest.
            const T probe = scratch[a] + (scratch[b] - scratch[a]) / T(2);
            T held = T();
            T free_sum = T();
            std::size_t free_count = 0;
            for (std::size_t k = 0; k < k_size; ++k)
            {
                const T x = row[k] - probe;
                if (x <= lo[k])
                    held += lo[k];
                else if (x >= hi[k])
                    held += hi[k];
                else
                {
                    free_sum += row[k];
                    ++free_count;
                }
            }
            T tau = scratch[a];
            if (free_count > 0)
                tau = (free_sum - (T(1) - held)) / static_cast<T>(free_count);
            for (std::size_t k = 0; k < k_size; ++k)
            {
                const T x = row[k] - tau;
                row[k] = x < lo[k] ? lo[k] : (x > hi[k] ? hi[k] : x);
            }
        }

        /// Clamps every value into [lo, hi] (NaN to lo).
        static void onto_interval(T* values, std::size_t count, T lo, T hi)
        {
            for (std::size_t c = 0; c < count; ++c)
            {
                const T x = values[c] > lo ? values[c] : lo;
                values[c] = x < hi ? x : hi;
            }
        }

    private:
        static T _clamped_sum(const T* row, const T* lo, const T* hi, std::size_t k_size, T tau)
        {
            T sum = T();
            for (std::size_t k = 0; k < k_size; ++k)
            {
                const T x = row[k] - tau;
                sum += x < lo[k] ? lo[k] : (x > hi[k] ? hi[k] : x);
            }
            return sum;
        }

        // Insertion sort: 2 K values, K small, and no allocation.
        static void _sort(T* values, std::size_t count)
        {
            for (std::size_t i = 1; i < count; ++i)
            {
                const T x = values[i];
                std::size_t j = i;
                for (; j > 0 && values[j - 1] > x; --j)
                    values[j] = values[j - 1];
                values[j] = x;
            }
        }
    };

    using projection = basic_projection<double>;
}

#endif
