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
            _dispatch(l, [&](auto lc) { _add_rows<decltype(lc)::value>(x, stride, markers, rows, a, l, sums); });
        }

        /// sums[j * l + c] += x(j, r) * a[r * l + c] for each marker j <
        /// markers, over r < rows in order.
        static void add_markers(const T* x, std::size_t stride, std::size_t markers, std::size_t rows, const T* a,
                                std::size_t l, T* sums)
        {
            _dispatch(l, [&](auto lc) { _add_markers<decltype(lc)::value>(x, stride, markers, rows, a, l, sums); });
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

        template <std::size_t LC>
        TARN_WIDE_CLONES static void _add_rows(const T* x, std::size_t stride, std::size_t markers,
                                               std::size_t rows, const T* a, std::size_t l_runtime, T* sums)
        {
            constexpr std::size_t LM = LC > 0 ? LC : max_unrolled;
            const std::size_t l = LC > 0 ? LC : l_runtime;
            if (LC == 0)
            {
                for (std::size_t r = 0; r < rows; ++r)
                    for (std::size_t j = 0; j < markers; ++j)
                    {
                        const T xv = x[j * stride + r];
                        for (std::size_t c = 0; c < l; ++c)
                            sums[r * l + c] += xv * a[j * l + c];
                    }
                return;
            }
            for (std::size_t r = 0; r < rows; ++r)
            {
                T acc[LM];
                for (std::size_t c = 0; c < LM; ++c)
                    acc[c] = sums[r * LM + c];
                for (std::size_t j = 0; j < markers; ++j)
                {
                    const T xv = x[j * stride + r];
                    const T* aj = a + j * LM;
                    for (std::size_t c = 0; c < LM; ++c)
                        acc[c] += xv * aj[c];
                }
                for (std::size_t c = 0; c < LM; ++c)
                    sums[r * LM + c] = acc[c];
            }
        }

        template <std::size_t LC>
        TARN_WIDE_CLONES static void _add_markers(const T* x, std::size_t stride, std::size_t markers,
                                                  std::size_t rows, const T* a, std::size_t l_runtime, T* sums)
        {
            constexpr std::size_t LM = LC > 0 ? LC : max_unrolled;
            const std::size_t l = LC > 0 ? LC : l_runtime;
            if (LC == 0)
            {
                for (std::size_t j = 0; j < markers; ++j)
                    for (std::size_t r = 0; r < rows; ++r)
                    {
                        const T xv = x[j * stride + r];
                        for (std::size_t c = 0; c < l; ++c)
                            sums[j * l + c] += xv * a[r * l + c];
                    }
                return;
            }
            for (std::size_t j = 0; j < markers; ++j)
            {
                T acc[LM];
                for (std::size_t c = 0; c < LM; ++c)
                    acc[c] = sums[j * LM + c];
                const T* xj = x + j * stride;
                for (std::size_t r = 0; r < rows; ++r)
                {
                    const T xv = xj[r];
                    const T* ar = a + r * LM;
                    for (std::size_t c = 0; c < LM; ++c)
                        acc[c] += xv * ar[c];
                }
                for (std::size_t c = 0; c < LM; ++c)
                    sums[j * LM + c] = acc[c];
            }
        }
    };
}

#endif
