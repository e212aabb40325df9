#ifndef TARN_MODEL_KERNELS_HPP
#define TARN_MODEL_KERNELS_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "tarn/tuning.hpp"

// Loops whose cost is in divisions and wide arithmetic get a second build for
// processors with AVX2, chosen once when the program loads. Vector division,
// multiplication and addition round exactly as their scalar forms (and the
// build never fuses a multiply with an add), so both builds give the same
// bits; the baseline build stays for any other x86-64 processor.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(TARN_NO_CLONES)
#define TARN_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TARN_WIDE_CLONES
#endif

namespace tarn
{
    /// The inner loops the likelihood model shares between its two genotype
    /// kinds. They work on runs of at most tuning::model_block markers whose
    /// per-cell coefficients the caller has computed into stack buffers, so
    /// the divisions vectorise across markers and these loops only multiply
    /// and add. Every sum over markers (or individuals) is still accumulated
    /// one cell after another in the same order and with the same
    /// expressions as a plain per-cell loop, so the results are bitwise those
    /// of one; only independent sums run side by side.
    template <typename T>
    class basic_model_kernels
    {
    public:
        static constexpr std::size_t block = tuning::model_block;

        /// Largest K with a specialised, fully unrolled Q kernel; beyond it a
        /// generic loop runs (K that large is rare and its cost is in the
        /// K^2 Hessian work, not in loop overhead).
        static constexpr std::size_t max_unrolled = 12;

        /// From this K on, the unrolled Q kernels add the Hessian sums two at
        /// a time in one vector (below it the sums fit in registers anyway).
        static constexpr std::size_t min_paired = 4;

        /// Two doubles in one vector register; arithmetic on it is cellwise and
        /// rounds exactly as on each cell alone.
        typedef T pair __attribute__((vector_size(2 * sizeof(T))));

        /// x where mask is all ones, +0 where it is zero: a select written with
        /// integer operations so that loops using it still vectorise, and
        /// exact whatever x holds (a skipped cell's NaN or infinity included).
        static T keep_if(T x, std::uint64_t mask)
        {
            static_assert(sizeof(T) == sizeof(std::uint64_t), "a 64-bit floating-point type");
            std::uint64_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            bits &= mask;
            std::memcpy(&x, &bits, sizeof x);
            return x;
        }

        /// One individual's contribution to a run of n F columns, with the
        /// sums laid out column-wise: grad[k * stride + c] += q_k first_c and,
        /// for l <= k, hess[(k K + l) * stride + c] += (q_k second_c) q_l.
        TARN_WIDE_CLONES
        static void accumulate_f_columns(const T* q, std::size_t k_size, const T* first, const T* second,
                                         std::size_t n, T* grad, T* hess, std::size_t stride)
        {
            T w[block];
            for (std::size_t k = 0; k < k_size; ++k)
            {
                const T qk = q[k];
                T* __restrict g = grad + k * stride;
                for (std::size_t c = 0; c < n; ++c)
                    g[c] += qk * first[c];
                for (std::size_t c = 0; c < n; ++c)
                    w[c] = qk * second[c];
                for (std::size_t l = 0; l <= k; ++l)
                {
                    const T ql = q[l];
                    T* __restrict h = hess + (k * k_size + l) * stride;
                    for (std::size_t c = 0; c < n; ++c)
                        h[c] += w[c] * ql;
                }
            }
        }

        /// Copies the column-wise sums of run column c into a K x 1 gradient
        /// and a full K x K Hessian (the upper triangle mirrored from the lower).
        static void extract_column(const T* grad, const T* hess, std::size_t k_size, std::size_t stride,
                                   std::size_t c, T* gradient, T* hessian)
        {
            for (std::size_t k = 0; k < k_size; ++k)
            {
                gradient[k] = grad[k * stride + c];
                for (std::size_t l = 0; l <= k; ++l)
                {
                    const T value = hess[(k * k_size + l) * stride + c];
                    hessian[k * k_size + l] = value;
                    hessian[l * k_size + k] = value;
                }
            }
        }

        /// Runs body with the number of components as a compile-time constant
        /// when it is small (so that the per-marker sums stay in registers),
        /// otherwise with 0 meaning "use the run-time count".
        template <typename Body>
        static void dispatch_k(std::size_t k_size, Body&& body)
        {
            switch (k_size)
            {
            case 1: body(std::integral_constant<std::size_t, 1>()); break;
            case 2: body(std::integral_constant<std::size_t, 2>()); break;
            case 3: body(std::integral_constant<std::size_t, 3>()); break;
            case 4: body(std::integral_constant<std::size_t, 4>()); break;
            case 5: body(std::integral_constant<std::size_t, 5>()); break;
            case 6: body(std::integral_constant<std::size_t, 6>()); break;
            case 7: body(std::integral_constant<std::size_t, 7>()); break;
            case 8: body(std::integral_constant<std::size_t, 8>()); break;
            case 9: body(std::integral_constant<std::size_t, 9>()); break;
            case 10: body(std::integral_constant<std::size_t, 10>()); break;
            case 11: body(std::integral_constant<std::size_t, 11>()); break;
            case 12: body(std::integral_constant<std::size_t, 12>()); break;
            default: body(std::integral_constant<std::size_t, 0>()); break;
            }
        }
    };
}

#endif
