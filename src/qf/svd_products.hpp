#ifndef QF_SVD_PRODUCTS_HPP
#define QF_SVD_PRODUCTS_HPP

#include <cstddef>
#include <type_traits>
#include <utility>

#include "tarn/model_kernels.hpp"

namespace tarn
{
    /// The inner loops of the SVD start's products with the centred calls,
    /// on a tile of them decoded into doubles: x holds markers x rows values,
    /// marker j's at x + j * stride. Every sum runs term after term in one
    /// fixed order (a row's over the tile's markers, a marker's over its
    /// rows), so tiles of any size, taken in order, give the bits of one pass.
    /// With the width l of the other factor a compile-time constant, a row's
    /// or a marker's l sums stay in registers across the tile.
    template <typename T>
    class basic_svd_products
    {
    public:
        /// Widths up to this are compiled each on its own.
        static constexpr std::size_t max_unrolled = 32;

        /// sums[r * l + c] += x(j, r) * a[j * l + c] for each row r < rows,
        /// over j < markers in order.
        static void add_rows(const T* x, std::size_t stride, std::size_t markers, std::size_t rows, const T* a,
                             std::size_t l, T* sums)
        {
            _dispatch(l, [&](auto lc) { _add<decltype(lc)::value>(x, 1, stride, rows, markers, a, l, sums); });
        }

        /// sums[j * l + c] += x(j, r) * a[r * l + c] for each marker j <
        /// markers, over r < rows in order.
        static void add_markers(const T* x, std::size_t stride, std::size_t markers, std::size_t rows, const T* a,
                                std::size_t l, T* sums)
        {
            _dispatch(l, [&](auto lc) { _add<decltype(lc)::value>(x, stride, 1, markers, rows, a, l, sums); });
        }

    private:
        template <typename TBody, std::size_t... TWidths>
        static void _dispatch_in(std::size_t l, TBody& body, std::index_sequence<TWidths...>)
        {
            const bool found = ((l == TWidths + 1 ? (body(std::integral_constant<std::size_t, TWidths + 1>()), true)
                                                  : false) ||
                                ...);
            if (!found)
                body(std::integral_constant<std::size_t, 0>());
        }

        /// Runs body with l as a compile-time constant when it is at most
        /// max_unrolled, otherwise with 0 meaning "use the run-time l".
        template <typename TBody>
        static void _dispatch(std::size_t l, TBody&& body)
        {
            _dispatch_in(l, body, std::make_index_sequence<max_unrolled>());
        }

        /// sums[o * l + c] += x[o * out_step + t * term_step] * a[t * l + c]
        /// for each o < outs, over t < terms in order.
        template <std::size_t LC>
        TARN_WIDE_CLONES static void _add(const T* x, std::size_t out_step, std::size_t term_step, std::size_t outs,
                                          std::size_t terms, const T* a, std::size_t l_runtime, T* sums)
        {
            constexpr std::size_t LM = LC > 0 ? LC : max_unrolled;
            if (LC == 0)
            {
                for (std::size_t o = 0; o < outs; ++o)
                    for (std::size_t t = 0; t < terms; ++t)
                    {
                        const T xv = x[o * out_step + t * term_step];
                        for (std::size_t c = 0; c < l_runtime; ++c)
                            sums[o * l_runtime + c] += xv * a[t * l_runtime + c];
                    }
                return;
            }
            for (std::size_t o = 0; o < outs; ++o)
            {
                T acc[LM];
                for (std::size_t c = 0; c < LM; ++c)
                    acc[c] = sums[o * LM + c];
                const T* xo = x + o * out_step;
                for (std::size_t t = 0; t < terms; ++t)
                {
                    const T xv = xo[t * term_step];
                    const T* at = a + t * LM;
                    for (std::size_t c = 0; c < LM; ++c)
                        acc[c] += xv * at[c];
                }
                for (std::size_t c = 0; c < LM; ++c)
                    sums[o * LM + c] = acc[c];
            }
        }
    };
}

#endif
