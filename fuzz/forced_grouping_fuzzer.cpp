// The forced-grouping file. A grouping that is accepted must be usable as the
// Q/F frame uses it: every individual's population has a checked bound vector,
// and on small groupings the grouped random start ends, inside the bounds,
// and passes the grouping's own check of Q.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "qf/forced_grouping.hpp"
#include "qf/randomizer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using tarn::fuzz::check;
    const std::string path = tarn::fuzz::scratch::write("groups.txt", data, size);

    std::unique_ptr<tarn::basic_forced_grouping<double>> grouping;
    std::string message;
    const bool ok = tarn::fuzz::attempt(
        [&] { grouping = std::make_unique<tarn::basic_forced_grouping<double>>(path.c_str()); },
        "basic_forced_grouping", message);
    if (!ok)
    {
        // Only the prefix with the path is fixed; the reason that follows it may vary.
        check(tarn::fuzz::starts_with(message, "failed to read forced-grouping file '" + path + "': "),
              "a forced-grouping failure lacks its path prefix: " + message);
        return 0;
    }

    const std::size_t n = grouping->get_n();
    const std::size_t k = grouping->get_k();
    check(n >= 2 && k >= 2, "a grouping with fewer than 2 individuals or components was accepted");
    check(grouping->assignments.size() == n, "assignment count differs from N");
    // There may be more vectors than components, so the assignments below are checked against the
    // number of vectors, not against K.
    check(grouping->b_vectors.size() >= k, "fewer B vectors than components");
    for (const std::size_t p : grouping->assignments)
        check(p < grouping->b_vectors.size(), "an individual's population has no B vector");
    for (const auto& b : grouping->b_vectors)
    {
        // The shape is checked first because the loop reads 2K entries: the K minimums, then the K
        // maximums, so b[c] and b[k + c] bound the same component.
        check(b.get_height() == 2 * k && b.get_width() == 1, "a B vector of the wrong shape was accepted");
        double minimums = 0, maximums = 0;
        for (std::size_t c = 0; c < k; ++c)
        {
            check(b[c] >= 0 && b[k + c] <= 1, "a bound outside [0, 1] was accepted");
            check(b[c] <= b[k + c], "a minimum above its maximum was accepted");
            minimums += b[c];
            maximums += b[k + c];
        }
        // A row within the bounds can sum to 1 only if the minimums do not exceed 1 in total and
        // the maximums reach it. Minimums 0.5, 0.4 and 0.3 add up to 1.2 and leave no such row.
        check(minimums <= 1 && maximums >= 1, "bounds that admit no row summing to 1 were accepted");
    }

    // Keeps each run short: 1024 individuals with K = 2 still get a random start, 1025 do not. The
    // checks above have run either way.
    if (n * k > 2048)
        return 0;
    tarn::basic_randomizer<double> randomizer;
    // Seeding from the input's size makes the start repeatable, so a failing input fails again
    // when replayed.
    randomizer.seed(static_cast<std::uint32_t>(size));
    const tarn::basic_matrix<double> q = randomizer.randomize_grouped_q(*grouping);
    check(q.get_height() == n && q.get_width() == k, "the grouped start has the wrong shape");
    for (std::size_t i = 0; i < n; ++i)
    {
        double sum = 0;
        for (std::size_t c = 0; c < k; ++c)
            sum += q(i, c);
        // The tolerance allows for rounding in the sum of K entries.
        check(std::fabs(sum - 1) < 1e-6, "a grouped start row does not sum to 1");
    }
    // validate_q signals a broken bound by throwing, which attempt turns into false.
    const bool valid = tarn::fuzz::attempt([&] { grouping->validate_q(q); }, "validate_q of the grouped start");
    check(valid, "the grouped start breaks its own bounds");
    return 0;
}
