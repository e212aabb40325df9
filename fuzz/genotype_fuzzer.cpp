// Genotype files through the factory, for the extension named by
// TARN_FUZZ_EXTENSION (".dgm" or ".lgm"). The bytes are written to a scratch
// file of that name. A successful read must have a consistent shape, and on
// small inputs the model's log-likelihood, Q derivatives and mean
// frequencies must agree with a direct evaluation of the model's formulas.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "tarn/genotype_matrix_factory.hpp"

namespace
{
    // Feeds the fuzz bytes to the genotype matrix factory and holds the result against a second,
    // plainly written computation. The entry point writes the bytes to a file and builds the
    // matrix; on failure it tests the wording of the error, on success it tests the kind and calls
    // check_dgm or check_lgm. Both stop early above 4096 cells and otherwise take fixed Q and F
    // values from make_inputs, so the outcome depends on the fuzz bytes alone. Both finish with
    // check_f_range, which compares the library's two routes to the F derivatives; the discrete
    // check also works out Q and F derivatives from their formulas.
    typedef tarn::basic_matrix<double> matrix;
    // Changing this number is not enough to test another K: cell_a and cell_b write out exactly
    // two terms, and make_inputs fills columns 0 and 1 of Q by hand.
    const std::size_t k_size = 2;

    /// Same classification (NaN, infinite of one sign, finite) and, when
    /// finite, equal within a tolerance scaled by the magnitude of the terms.
    bool agree(double actual, double expected, double scale)
    {
        // The NaN test comes first because a NaN compares unequal to itself and would fail both
        // tests below even when both sides are NaN.
        if (std::isnan(expected) || std::isnan(actual))
            return std::isnan(expected) && std::isnan(actual);
        // Equality accepts two infinities of the same sign and rejects opposite signs or an
        // infinity against a finite number. It also returns before an infinite scale could reach
        // the tolerance.
        if (std::isinf(expected) || std::isinf(actual))
            return actual == expected;
        // The added 1.0 leaves an absolute tolerance of 1e-9 when scale is zero, as it is when
        // every call in a sum is missing.
        return std::fabs(actual - expected) <= 1e-9 * (scale + 1.0);
    }

    struct model_inputs
    {
        // With K = 2, q is height x K and fa and fb are K x width. Rows of q sum to one and fb is
        // 1 - fa cell by cell, which the F derivative formulas in check_dgm rely on.
        matrix q, fa, fb;
    };

    /// One cell of q f, summed the plain way.
    double product(const matrix& q, const matrix& f, std::size_t i, std::size_t j)
    {
        double sum = 0;
        for (std::size_t k = 0; k < q.get_width(); ++k)
            sum += q(i, k) * f(k, j);
        return sum;
    }

    model_inputs make_inputs(std::size_t height, std::size_t width)
    {
        model_inputs in;
        in.q = matrix(height, k_size);
        for (std::size_t i = 0; i < height; ++i)
        {
            // Shares run from 0.1 to 0.9 and repeat every seven rows: i = 0 gives 0.1, i = 3 gives
            // 0.5 and i = 6 gives 0.9. No share is zero, so both components count in each row.
            const double share = 0.1 + 0.8 * double(i % 7) / 6.0;
            in.q(i, 0) = share;
            in.q(i, 1) = 1.0 - share;
        }
        in.fa = matrix(k_size, width);
        in.fb = matrix(k_size, width);
        for (std::size_t k = 0; k < k_size; ++k)
            for (std::size_t j = 0; j < width; ++j)
            {
                // Values lie between 0.05 and 0.95: k = 0, j = 0 gives 0.05 and k = 1, j = 0 gives
                // 0.5. Since the rows of Q are weights summing to one, the cells of Q Fa and Q Fb
                // stay in that range too, up to rounding, and no logarithm or division below meets
                // a zero.
                in.fa(k, j) = 0.05 + 0.9 * double((j * 3 + k * 5) % 11) / 10.0;
                in.fb(k, j) = 1.0 - in.fa(k, j);
            }
        return in;
    }

    // Same value as product(q, fa, i, j), with the two terms written out. The discrete
    // log-likelihood uses this form, the derivative checks use product.
    double cell_a(const model_inputs& in, std::size_t i, std::size_t j)
    {
        return in.q(i, 0) * in.fa(0, j) + in.q(i, 1) * in.fa(1, j);
    }

    double cell_b(const model_inputs& in, std::size_t i, std::size_t j)
    {
        return in.q(i, 0) * in.fb(0, j) + in.q(i, 1) * in.fb(1, j);
    }

    /// The derivatives with respect to each column of F, one column at a
    /// time and for all columns in one pass: the two must agree bit for bit.
    void check_f_range(const tarn::basic_genotype_matrix<double>& g, const model_inputs& in)
    {
        using tarn::fuzz::check;
        const std::size_t width = g.get_width();
        matrix gradients, hessians;
        // The output matrices go in empty, so the call itself has to give them their shape, one
        // column for each column of F.
        g.compute_derivatives_f_range(in.q, in.fa, in.fb, 0, width, gradients, hessians);
        check(gradients.get_height() == k_size && gradients.get_width() == width, "range gradients have the wrong shape");
        check(hessians.get_height() == k_size * k_size && hessians.get_width() == width,
              "range Hessians have the wrong shape");
        // The same two matrices serve each column in turn, so values left over from the previous
        // column would show up as a difference.
        matrix gradient(k_size, 1), hessian(k_size, k_size);
        for (std::size_t j = 0; j < width; ++j)
        {
            g.compute_derivatives_f(in.q, in.fa, in.fb, j, gradient, hessian);
            for (std::size_t k = 0; k < k_size; ++k)
                check(tarn::fuzz::same_value(gradients(k, j), gradient[k]), "range F gradient differs from one column's");
            // Column j of hessians holds a whole K x K Hessian laid flat, so its row kl must
            // follow the same cell order as hessian[kl].
            for (std::size_t kl = 0; kl < k_size * k_size; ++kl)
                check(tarn::fuzz::same_value(hessians(kl, j), hessian[kl]), "range F Hessian differs from one column's");
        }
    }

    void check_dgm(const tarn::basic_discrete_genotype_matrix<double>& g, const std::string& text)
    {
        using tarn::fuzz::check;
        const std::size_t height = g.get_height();
        const std::size_t width = g.get_width();

        // The codes as the matrix reader sees them, read again independently.
        tarn::basic_matrix<char> codes;
        std::istringstream raw(text);
        // This read is not wrapped in attempt: the factory has already accepted the same bytes, so
        // an exception here leaves the target and counts as a crash.
        codes.read(raw);
        check(codes.get_height() == height && codes.get_width() == width, "G shape differs from its text");
        // Held at two bits a call: a missing call of any character reads back as '3'.
        tarn::basic_matrix<char> held = codes;
        // Only the copy is rewritten. The character '9', for example, becomes '3' in held but
        // stays '9' in codes, where the sums below treat anything but '0', '1' and '2' as missing.
        for (std::size_t n = 0; n < held.get_length(); ++n)
            if (held[n] < '0' || held[n] > '2')
                held[n] = '3';
        check(g.str() == held.str(), "str() differs from the text of the codes");

        const double epsilon = 1e-6;
        const matrix mu = g.create_mu(epsilon);
        check(mu.get_height() == width && mu.get_width() == 1, "mu has the wrong shape");
        for (std::size_t j = 0; j < width; ++j)
        {
            double copies = 0;
            // Code '0' counts two copies, '1' one, and '2' or a missing call none. Missing calls
            // still count in the height divided by below: a column 0, 1, 2, 3 gives 3 / 8 = 0.375.
            for (std::size_t i = 0; i < height; ++i)
                copies += codes(i, j) == '0' ? 2 : codes(i, j) == '1' ? 1 : 0;
            double expected = copies / (2.0 * double(height));
            // Clamped to [epsilon, 1 - epsilon]: a column of only '2' gives 0.000001 and one of
            // only '0' gives 0.999999.
            expected = expected > epsilon ? expected : epsilon;
            expected = expected > 1 - epsilon ? 1 - epsilon : expected;
            check(std::fabs(mu[j] - expected) <= 1e-12, "mu differs from the count of codes");
        }

        // Bounds the cost of the direct sums. The text and mu checks above have run for any size
        // by now.
        if (height * width > 4096)
            return;
        const model_inputs in = make_inputs(height, width);
        double lle = 0, scale = 0;
        for (std::size_t i = 0; i < height; ++i)
            for (std::size_t j = 0; j < width; ++j)
            {
                const double a = cell_a(in, i, j), b = cell_b(in, i, j);
                const char c = codes(i, j);
                // A '1' uses log(a * b) without the factor 2 of a heterozygote's probability,
                // unlike the likelihood formula in check_lgm; a missing call adds nothing. For
                // cell (0, 0), a = 0.1 * 0.05 + 0.9 * 0.5 = 0.455 and b = 0.545, so a '0' adds 2
                // log 0.545, about -1.214.
                const double term = c == '0' ? 2 * std::log(b) : c == '1' ? std::log(a * b) : c == '2' ? 2 * std::log(a) : 0;
                lle += term;
                scale += std::fabs(term);
            }
        const double actual = g.compute_lle(in.q, in.fa, in.fb);
        check(agree(actual, lle, scale), "discrete log-likelihood differs from the direct sum");

        matrix gradient(k_size, 1), hessian(k_size, k_size);
        // A value no earlier step produced: if the call added to its outputs, or left a cell
        // unset, the 99 would show in the comparison.
        gradient.fill(99);
        hessian.fill(99);
        // The step keeps this to four rows at most: height 10 gives step 3 and rows 0, 3, 6 and 9.
        for (std::size_t i = 0; i < height; i += 1 + height / 4)
        {
            g.compute_derivatives_q(in.q, in.fa, in.fb, i, gradient, hessian);
            double eg[k_size] = {0, 0}, eh[k_size][k_size] = {{0, 0}, {0, 0}};
            for (std::size_t j = 0; j < width; ++j)
            {
                const char c = codes(i, j);
                if (c != '0' && c != '1' && c != '2')
                    continue;
                const double gv = c - '0';
                const double a = product(in.q, in.fa, i, j), b = product(in.q, in.fb, i, j);
                for (std::size_t k = 0; k < k_size; ++k)
                {
                    // Derivative of gv log a + (2 - gv) log b by q(i, k), each entry of Q taken as
                    // free, without the sum-to-one constraint. A '1' at cell (0, 0) adds 0.05 /
                    // 0.455 + 0.95 / 0.545, about 1.853, for k = 0.
                    eg[k] += gv * in.fa(k, j) / a + (2 - gv) * in.fb(k, j) / b;
                    // Subtracted because differentiating 1 / a and 1 / b once more brings a minus
                    // sign.
                    for (std::size_t l = 0; l < k_size; ++l)
                        eh[k][l] -= gv * in.fa(k, j) * in.fa(l, j) / (a * a) +
                                    (2 - gv) * in.fb(k, j) * in.fb(l, j) / (b * b);
                }
            }
            for (std::size_t k = 0; k < k_size; ++k)
            {
                check(agree(gradient[k], eg[k], std::fabs(eg[k]) * 10), "discrete Q gradient differs");
                for (std::size_t l = 0; l < k_size; ++l)
                    check(agree(hessian(k, l), eh[k][l], std::fabs(eh[k][l]) * 10), "discrete Q Hessian differs");
            }
        }

        for (std::size_t j = 0; j < width; j += 1 + width / 4)
        {
            g.compute_derivatives_f(in.q, in.fa, in.fb, j, gradient, hessian);
            double eg[k_size] = {0, 0}, eh[k_size][k_size] = {{0, 0}, {0, 0}};
            for (std::size_t i = 0; i < height; ++i)
            {
                const char c = codes(i, j);
                if (c != '0' && c != '1' && c != '2')
                    continue;
                const double gv = c - '0';
                const double a = product(in.q, in.fa, i, j), b = product(in.q, in.fb, i, j);
                for (std::size_t k = 0; k < k_size; ++k)
                {
                    // The b term is negative because fb is 1 - fa: raising fa(k, j) lowers fb(k,
                    // j) by the same amount. In the second derivative that sign is squared away,
                    // so both terms below have the same sign.
                    eg[k] += in.q(i, k) * (gv / a - (2 - gv) / b);
                    for (std::size_t l = 0; l < k_size; ++l)
                        eh[k][l] -= in.q(i, k) * in.q(i, l) * (gv / (a * a) + (2 - gv) / (b * b));
                }
            }
            for (std::size_t k = 0; k < k_size; ++k)
            {
                check(agree(gradient[k], eg[k], std::fabs(eg[k]) * 10), "discrete F gradient differs");
                for (std::size_t l = 0; l < k_size; ++l)
                    check(agree(hessian(k, l), eh[k][l], std::fabs(eh[k][l]) * 10), "discrete F Hessian differs");
            }
        }
        check_f_range(g, in);
    }

    void check_lgm(const tarn::basic_likelihood_genotype_matrix<double>& g)
    {
        using tarn::fuzz::check;
        const matrix& l0 = g.get_g0();
        const matrix& l1 = g.get_g1();
        const matrix& l2 = g.get_g2();
        const std::size_t height = g.get_height();
        const std::size_t width = g.get_width();
        for (const matrix* block : {&l0, &l1, &l2})
            check(block->get_height() == height && block->get_width() == width, "lgm blocks differ in shape");

        const double epsilon = 1e-6;
        // Above this size a likelihood matrix gets the shape check alone, as mu is tested after
        // the return.
        if (height * width > 4096)
            return;
        const matrix mu = g.create_mu(epsilon);
        check(mu.get_height() == width && mu.get_width() == 1, "mu has the wrong shape");
        for (std::size_t j = 0; j < width; ++j)
            check(mu[j] >= epsilon && mu[j] <= 1 - epsilon, "mu left [epsilon, 1 - epsilon] (or is NaN)");

        // Keep the direct sums away from overflow, where the order of the
        // additions alone would decide between a finite and an infinite sum.
        for (const matrix* block : {&l0, &l1, &l2})
            for (std::size_t n = 0; n < block->get_length(); ++n)
                if (std::fabs((*block)[n]) > 1e100)
                    return;

        const model_inputs in = make_inputs(height, width);
        double lle = 0, scale = 0;
        for (std::size_t i = 0; i < height; ++i)
            for (std::size_t j = 0; j < width; ++j)
            {
                const double a = product(in.q, in.fa, i, j), b = product(in.q, in.fb, i, j);
                // g2 goes with a squared and g0 with b squared, matching codes '2' and '0' of the
                // discrete model. With likelihoods 0.2, 0.5, 0.3 and a = 0.455, b = 0.545, p is
                // about 0.369.
                const double p = l2(i, j) * a * a + l0(i, j) * b * b + 2 * l1(i, j) * a * b;
                const double term = std::log(p);
                lle += term;
                // Terms may have either sign here, since p can exceed one, and may cancel in lle.
                // Summing magnitudes keeps the tolerance in step with the rounding error. A zero
                // or negative p makes lle infinite or NaN, which agree compares by class.
                scale += std::fabs(term);
            }
        const double actual = g.compute_lle(in.q, in.fa, in.fb);
        check(agree(actual, lle, scale), "likelihood log-likelihood differs from the direct sum");
        check_f_range(g, in);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using tarn::fuzz::check;
    using tarn::fuzz::starts_with;
    const std::string extension = TARN_FUZZ_EXTENSION;
    const std::string path = tarn::fuzz::scratch::write("g" + extension, data, size);

    std::unique_ptr<tarn::basic_genotype_matrix<double>> g;
    std::string message;
    // A refusal of malformed bytes is an expected outcome, so it is caught here and then judged by
    // its message alone.
    const bool ok = tarn::fuzz::attempt([&] { g = tarn::basic_genotype_matrix_factory<double>::create(path); },
                                        "genotype_matrix_factory::create", message);
    if (!ok)
    {
        // Every failure names the file it came from.
        if (extension == ".dgm")
            check(starts_with(message, "failed to read matrix '" + path + "': "),
                  "a .dgm failure lacks its path prefix: " + message);
        else
            check(starts_with(message, "error reading likelihood genotype matrix '" + path + "': "),
                  "an .lgm failure lacks its path prefix: " + message);
        return 0;
    }

    check(g != nullptr, "the factory returned nothing");
    std::ostringstream size_text;
    size_text << '[' << g->get_height() << 'x' << g->get_width() << ']';
    check(g->get_size_str() == size_text.str(), "get_size_str disagrees with the dimensions");
    if (extension == ".dgm")
    {
        // Exactly one of the two casts may succeed; the dereference below depends on it.
        check(g->as_dgm() != nullptr && g->as_lgm() == nullptr, "a .dgm file made another kind");
        check_dgm(*g->as_dgm(), std::string(reinterpret_cast<const char*>(data), size));
    }
    else
    {
        check(g->as_lgm() != nullptr && g->as_dgm() == nullptr, "an .lgm file made another kind");
        check_lgm(*g->as_lgm());
    }
    return 0;
}
