#ifndef TARN_DISCRETE_ROW_GROUP_HPP
#define TARN_DISCRETE_ROW_GROUP_HPP

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tarn/model_kernels.hpp"

namespace tarn
{
    /// The per-row passes of hard calls (a Q row's derivatives, a row's
    /// log-likelihood) for the four individuals whose calls share a byte, one
    /// individual per lane of a vector. Each lane adds its own row's terms
    /// marker after marker with the expressions of the one-row kernels, so a
    /// lane's sums are bitwise those of its row taken alone; what the group
    /// shares is the work around the sums: one byte load decodes four calls,
    /// F's values are loaded once for four rows, and the divisions and the
    /// sums run four rows wide.
    ///
    /// A group starts at a row that is a multiple of four and has at most
    /// four rows; the lanes of rows past the group's end repeat its first
    /// row's Q and count as missing, so they add nothing and divide by
    /// nothing unusual.
    template <typename T>
    class basic_discrete_row_group
    {
    public:
        static constexpr std::size_t lanes = 4;

        /// Q's derivatives for rows i0 .. i0 + n - 1 over every marker, each
        /// continuing the sums it is given: row i0 + r's gradient in column r
        /// of gradients [K x lanes] and its row-major Hessian in column r of
        /// hessians [K*K x lanes], of which the lower triangle is read and
        /// the whole is written, mirrored. From zeros, bitwise what
        /// basic_model_kernels::q_row gives the row; continued, bitwise one
        /// pass over both runs of markers. data holds the calls as
        /// basic_packed_genotypes lays them out.
        static void q_derivatives(const std::uint8_t* data, std::size_t stride, const T* q, std::size_t k_size,
                                  std::size_t i0, std::size_t n, const T* fa, const T* fb, std::size_t width,
                                  T* gradients, T* hessians)
        {
            basic_model_kernels<T>::dispatch_k(k_size, [&](auto kc) {
                _q_derivatives<decltype(kc)::value>(data, stride, q, k_size, i0, n, fa, fb, width, gradients,
                                                    hessians);
            });
            for (std::size_t r = 0; r < lanes; ++r)
                for (std::size_t k = 0; k < k_size; ++k)
                    for (std::size_t l = 0; l < k; ++l)
                        hessians[(l * k_size + k) * lanes + r] = hessians[(k * k_size + l) * lanes + r];
        }

        /// The log-likelihood of rows i0 .. i0 + n - 1, each a running sum
        /// over its markers in order continued from sums[0 .. n - 1], which
        /// receive the results; from zeros, bitwise
        /// basic_discrete_genotype_matrix::row_lle of each row.
        static void lle(const std::uint8_t* data, std::size_t stride, const T* q, std::size_t k_size,
                        std::size_t i0, std::size_t n, const T* fa, const T* fb, std::size_t width, T* sums)
        {
            basic_model_kernels<T>::dispatch_k(k_size, [&](auto kc) {
                _lle<decltype(kc)::value>(data, stride, q, k_size, i0, n, fa, fb, width, sums);
            });
        }

    private:
        typedef T _vec __attribute__((vector_size(lanes * sizeof(T))));
        typedef std::uint64_t _bits __attribute__((vector_size(lanes * sizeof(std::uint64_t))));

        /// Per value of a byte of calls, each lane's count of copies (0 for a
        /// missing call) and whether it was called (all ones) or not.
        struct _byte_codes
        {
            T count[256][lanes];
            std::uint64_t called[256][lanes];
            std::uint64_t heterozygous[256][lanes];
            std::uint64_t homozygous_counted[256][lanes];
            std::uint64_t homozygous_other[256][lanes];
        };

        static constexpr _byte_codes _make_codes()
        {
            _byte_codes t{};
            for (unsigned byte = 0; byte < 256; ++byte)
                for (unsigned r = 0; r < lanes; ++r)
                {
                    // The two-bit values of basic_packed_genotypes: 00 two
                    // copies, 01 missing, 10 one copy, 11 none.
                    const unsigned bits = (byte >> (2 * r)) & 3u;
                    const std::uint64_t all = ~std::uint64_t(0);
                    t.count[byte][r] = bits == 0 ? T(2) : bits == 2 ? T(1) : T(0);
                    t.called[byte][r] = bits == 1 ? 0 : all;
                    t.heterozygous[byte][r] = bits == 2 ? all : 0;
                    t.homozygous_counted[byte][r] = bits == 0 ? all : 0;
                    t.homozygous_other[byte][r] = bits == 3 ? all : 0;
                }
            return t;
        }

        static constexpr _byte_codes _codes = _make_codes();

        /// The lanes' Q rows, component by component; lanes past n repeat the
        /// first row.
        static void _load_q(const T* q, std::size_t k_size, std::size_t i0, std::size_t n, _vec* qv)
        {
            for (std::size_t k = 0; k < k_size; ++k)
                for (std::size_t r = 0; r < lanes; ++r)
                    qv[k][r] = q[(i0 + (r < n ? r : 0)) * k_size + k];
        }

        // Vectors travel by reference only: by value their passing would
        // differ between the processor builds.
        static void _live(std::size_t n, _bits& live)
        {
            for (std::size_t r = 0; r < lanes; ++r)
                live[r] = r < n ? ~std::uint64_t(0) : 0;
        }

        /// x where mask is all ones, +0 elsewhere (as basic_model_kernels::keep_if).
        static void _keep(_vec& x, const _bits& mask)
        {
            x = reinterpret_cast<_vec>(reinterpret_cast<_bits>(x) & mask);
        }

        template <typename V, typename E>
        static void _load(const E* values, V& v)
        {
            std::memcpy(&v, values, sizeof v);
        }

        template <std::size_t KC>
        TARN_WIDE_CLONES
        static void _q_derivatives(const std::uint8_t* data, std::size_t stride, const T* q, std::size_t k_runtime,
                                   std::size_t i0, std::size_t n, const T* fa, const T* fb, std::size_t width,
                                   T* gradients, T* hessians)
        {
            constexpr std::size_t KM = KC > 0 ? KC : basic_model_kernels<T>::max_unrolled;
            const std::size_t k_size = KC > 0 ? KC : k_runtime;
            if (KC == 0 && k_size > KM)
            {
                _q_derivatives_wide(data, stride, q, k_size, i0, n, fa, fb, width, gradients, hessians);
                return;
            }
            _vec qv[KM];
            _load_q(q, k_size, i0, n, qv);
            _bits live;
            _live(n, live);
            _vec g[KM];
            _vec h[KM * KM];
            for (std::size_t k = 0; k < k_size; ++k)
            {
                _load(gradients + k * lanes, g[k]);
                for (std::size_t l = 0; l <= k; ++l)
                    _load(hessians + (k * k_size + l) * lanes, h[k * KM + l]);
            }
            const std::uint8_t* p = data + i0 / 4;
            for (std::size_t j = 0; j < width; ++j, p += stride)
            {
                const unsigned byte = *p;
                _vec count;
                _bits called;
                _load(_codes.count[byte], count);
                _load(_codes.called[byte], called);
                called &= live;
                _vec a = {};
                _vec b = {};
                for (std::size_t k = 0; k < k_size; ++k)
                {
                    a += qv[k] * fa[k * width + j];
                    b += qv[k] * fb[k * width + j];
                }
                const _vec other = T(2) - count;
                _vec ca = count / a;
                _vec cb = other / b;
                _vec ha = count / (a * a);
                _vec hb = other / (b * b);
                _keep(ca, called);
                _keep(cb, called);
                _keep(ha, called);
                _keep(hb, called);
                for (std::size_t k = 0; k < k_size; ++k)
                {
                    const T fak = fa[k * width + j];
                    const T fbk = fb[k * width + j];
                    g[k] += ca * fak + cb * fbk;
                    const _vec xa = ha * fak;
                    const _vec xb = hb * fbk;
                    for (std::size_t l = 0; l <= k; ++l)
                        h[k * KM + l] = h[k * KM + l] - (xa * fa[l * width + j] + xb * fb[l * width + j]);
                }
            }
            for (std::size_t k = 0; k < k_size; ++k)
            {
                std::memcpy(gradients + k * lanes, &g[k], sizeof(_vec));
                for (std::size_t l = 0; l <= k; ++l)
                    std::memcpy(hessians + (k * k_size + l) * lanes, &h[k * KM + l], sizeof(_vec));
            }
        }

        /// K beyond the unrolled ones: the rows one at a time, through the
        /// same expressions with the sums kept in the outputs.
        static void _q_derivatives_wide(const std::uint8_t* data, std::size_t stride, const T* q, std::size_t k_size,
                                        std::size_t i0, std::size_t n, const T* fa, const T* fb, std::size_t width,
                                        T* gradients, T* hessians)
        {
            for (std::size_t r = 0; r < n; ++r)
            {
                const T* qi = q + (i0 + r) * k_size;
                const unsigned shift = 2 * unsigned((i0 + r) % 4);
                const std::uint8_t* p = data + (i0 + r) / 4;
                for (std::size_t j = 0; j < width; ++j, p += stride)
                {
                    const unsigned byte = *p;
                    const unsigned lane = shift / 2;
                    if (_codes.called[byte][lane] == 0)
                        continue;
                    const T count = _codes.count[byte][lane];
                    const T a = basic_model_kernels<T>::product(qi, k_size, fa, width, j);
                    const T b = basic_model_kernels<T>::product(qi, k_size, fb, width, j);
                    const T ca = count / a;
                    const T cb = (2 - count) / b;
                    const T ha = count / (a * a);
                    const T hb = (2 - count) / (b * b);
                    for (std::size_t k = 0; k < k_size; ++k)
                    {
                        const T fak = fa[k * width + j];
                        const T fbk = fb[k * width + j];
                        T& gk = gradients[k * lanes + r];
                        gk += ca * fak + cb * fbk;
                        const T xa = ha * fak;
                        const T xb = hb * fbk;
                        for (std::size_t l = 0; l <= k; ++l)
                        {
                            T& hkl = hessians[(k * k_size + l) * lanes + r];
                            hkl = hkl - (xa * fa[l * width + j] + xb * fb[l * width + j]);
                        }
                    }
                }
            }
        }

        template <std::size_t KC>
        TARN_WIDE_CLONES
        static void _lle(const std::uint8_t* data, std::size_t stride, const T* q, std::size_t k_runtime,
                         std::size_t i0, std::size_t n, const T* fa, const T* fb, std::size_t width, T* sums)
        {
            constexpr std::size_t KM = KC > 0 ? KC : basic_model_kernels<T>::max_unrolled;
            const std::size_t k_size = KC > 0 ? KC : k_runtime;
            if (KC == 0 && k_size > KM)
            {
                _lle_wide(data, stride, q, k_size, i0, n, fa, fb, width, sums);
                return;
            }
            _vec qv[KM];
            _load_q(q, k_size, i0, n, qv);
            _bits live;
            _live(n, live);
            // The arguments and weights of a run of markers first, then their
            // logarithms: a call clobbers every vector register, so none are
            // live across the calls.
            constexpr std::size_t run = basic_model_kernels<T>::block;
            T xs[run * lanes];
            T ws[run * lanes];
            T sum[lanes] = {};
            for (std::size_t r = 0; r < n; ++r)
                sum[r] = sums[r];
            const std::uint8_t* p = data + i0 / 4;
            const _vec one = {T(1), T(1), T(1), T(1)};
            const _vec two = {T(2), T(2), T(2), T(2)};
            for (std::size_t j0 = 0; j0 < width; j0 += run)
            {
                const std::size_t m = width - j0 < run ? width - j0 : run;
                for (std::size_t c = 0; c < m; ++c, p += stride)
                {
                    const std::size_t j = j0 + c;
                    const unsigned byte = *p;
                    _bits is1, is2, is0;
                    _load(_codes.heterozygous[byte], is1);
                    _load(_codes.homozygous_counted[byte], is2);
                    _load(_codes.homozygous_other[byte], is0);
                    const _bits skipped = ~(is0 | is1 | is2) | ~live;
                    _vec a = {};
                    _vec b = {};
                    for (std::size_t k = 0; k < k_size; ++k)
                    {
                        a += qv[k] * fa[k * width + j];
                        b += qv[k] * fb[k * width + j];
                    }
                    // The masked sums of row_lle's arguments and weights.
                    _vec xb = b;
                    _vec xab = a * b;
                    _vec xa = a;
                    _vec xone = one;
                    _keep(xb, is0 & live);
                    _keep(xab, is1 & live);
                    _keep(xa, is2 & live);
                    _keep(xone, skipped);
                    const _vec x = xb + xab + xa + xone;
                    _vec w1 = one;
                    _vec w2 = two;
                    _keep(w1, is1);
                    _keep(w2, ~is1);
                    const _vec w = w1 + w2;
                    std::memcpy(xs + c * lanes, &x, sizeof x);
                    std::memcpy(ws + c * lanes, &w, sizeof w);
                }
                for (std::size_t c = 0; c < m; ++c)
                    for (std::size_t r = 0; r < n; ++r)
                        sum[r] += ws[c * lanes + r] * std::log(xs[c * lanes + r]);
            }
            for (std::size_t r = 0; r < n; ++r)
                sums[r] = sum[r];
        }

        static void _lle_wide(const std::uint8_t* data, std::size_t stride, const T* q, std::size_t k_size,
                              std::size_t i0, std::size_t n, const T* fa, const T* fb, std::size_t width, T* sums)
        {
            for (std::size_t r = 0; r < n; ++r)
            {
                const T* qi = q + (i0 + r) * k_size;
                const unsigned lane = unsigned((i0 + r) % 4);
                const std::uint8_t* p = data + (i0 + r) / 4;
                T sum = sums[r];
                for (std::size_t j = 0; j < width; ++j, p += stride)
                {
                    const unsigned byte = *p;
                    const T a = basic_model_kernels<T>::product(qi, k_size, fa, width, j);
                    const T b = basic_model_kernels<T>::product(qi, k_size, fb, width, j);
                    T x = T(1);
                    T w = T(2);
                    if (_codes.heterozygous[byte][lane] != 0)
                    {
                        x = a * b;
                        w = T(1);
                    }
                    else if (_codes.homozygous_counted[byte][lane] != 0)
                        x = a;
                    else if (_codes.homozygous_other[byte][lane] != 0)
                        x = b;
                    sum += w * std::log(x);
                }
                sums[r] = sum;
            }
        }
    };
}

#endif
