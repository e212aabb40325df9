/*
 * Checks the random starting matrices that tarn::randomizer draws, mostly by exact comparison. The
 * helpers rebuild the expected numbers from a bare engine with the same seed, and comparing the
 * next output of both engines afterwards shows that they took equally many steps. Since Q and F
 * draws share one engine and the normal distribution keeps a spare value, the order of calls is
 * part of the expected result. Pinned values, column ranges, population bounds and the choice of
 * distinct seeds are covered as well.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/run_program.hpp"
#include "qf/forced_grouping.hpp"
#include "qf/randomizer.hpp"

// Each randomizer owns its distributions, and its normal one keeps a spare
// value from one draw to the next for as long as the randomizer lives.

namespace
{
    using tarn::test::temp_dir;
    // Taken from the randomizer itself, so the hand-written draws run on the same generator.
    typedef tarn::randomizer::engine_type engine_type;

    /// The canonical value on [0, 1) from two engine steps, written out by
    /// hand: the first step is the low digit in base 2147483646.
    double canonical(engine_type& engine)
    {
        // The number of distinct outputs: the engine yields 1 to 2147483646, and subtracting 1
        // gives a digit from 0 to 2147483645.
        const double r = 2147483646.0;
        // The two steps are separate statements because their order matters: in one expression the
        // compiler could evaluate either call first and swap the digits.
        const double low = static_cast<double>(engine() - 1);
        const double high = static_cast<double>(engine() - 1);
        // From state 1 the outputs are 16807 and 282475249, so low is 16806 and high is 282475248.
        // Dividing by r squared gives about 0.1315, set almost wholly by the second step.
        const double sum = low + high * r;
        const double value = sum / (r * r);
        // The sum can need more than the 53 bits of a double, so a value close to the top may
        // round to 1.0. It is then replaced by the largest double below 1 to keep the range half
        // open.
        return value < 1.0 ? value : std::nextafter(1.0, 0.0);
    }

    /// Two standard normal values by the polar method, in the order the
    /// standard library hands them out: the second is kept as the spare.
    void polar_pair(engine_type& engine, double& first, double& spare)
    {
        double x = 0;
        double y = 0;
        double r2 = 0;
        do
        {
            // Maps [0, 1) to [-1, 1). x must be drawn before y, and each try costs four engine
            // steps, so the steps used by a pair depend on how many tries are rejected.
            x = 2.0 * canonical(engine) - 1.0;
            y = 2.0 * canonical(engine) - 1.0;
            // Points outside the unit circle are drawn again to keep the direction uniform. The
            // origin is refused too, since the logarithm and the division below need r2 above
            // zero.
            r2 = x * x + y * y;
        } while (r2 > 1.0 || r2 == 0.0);
        const double mult = std::sqrt(-2 * std::log(r2) / r2);
        // The value made from y is handed out first and the one from x is kept. Swapping them
        // would exchange neighbouring cells in the expected matrices.
        spare = x * mult;
        first = y * mult;
    }

    // Limits a drawn frequency to [1e-6, 0.999999], so 0.5 + 0.1 * 6 = 1.1 becomes 0.999999.
    double bounded(double x)
    {
        // Written as a negated comparison so that NaN, for which x > 1.0e-6 is false, also ends at
        // the lower limit.
        if (!(x > 1.0e-6))
            return 1.0e-6;
        return x < 0.999999 ? x : 0.999999;
    }

    // Builds a matrix of one column with a row for each value, the shape in which marker means are
    // passed to the randomizer.
    tarn::matrix column(std::vector<double> values)
    {
        tarn::matrix m(values.size(), 1);
        for (std::size_t n = 0; n < values.size(); ++n)
            m[n] = values[n];
        return m;
    }

    TEST(QfRandomizer, EngineIsMinimalStandardSeededTheStandardWay)
    {
        struct seed_case
        {
            // first is 64 bits wide so that the products in the table are formed without overflow
            // before the modulo is taken.
            std::uint32_t seed;
            std::uint64_t first;
        };
        // state = seed mod 2147483647, 1 for 0; the next state is 16807 times it.
        const std::vector<seed_case> cases = {
            {0u, 16807u}, {1u, 16807u}, {5u, 84035u}, {2147483647u, 16807u}, {2147483648u, 16807u},
            {4294967295u, (1ull * 16807u) % 2147483647u}, {100000u, (100000ull * 16807u) % 2147483647u}};
        // For 4294967295 the seed is 2 * 2147483647 + 1, so the state is 1 and the first output is
        // 16807 again. For 100000 the product 1680700000 is already below the modulus.
        for (const seed_case& c : cases)
        {
            tarn::randomizer randomizer;
            randomizer.seed(c.seed);
            EXPECT_EQ(c.first, randomizer.engine()) << c.seed;
        }
        // A randomizer that was not seeded starts from state 1, just as with seed 0 or 1.
        tarn::randomizer fresh;
        EXPECT_EQ(16807u, fresh.engine());
        // The well-known check value of this engine: the 10000th output from state 1.
        engine_type check;
        // Skipping 9999 outputs makes the next call return the 10000th.
        check.discard(9999);
        EXPECT_EQ(1043618065u, check());
    }

    TEST(QfRandomizer, QDrawsCanonicalValuesAndScalesRows)
    {
        tarn::randomizer randomizer;
        randomizer.seed(42);
        const tarn::matrix q = randomizer.randomize_q(3, 4);
        ASSERT_EQ("[3x4]", q.get_size_str());

        // Seeded like the randomizer, this engine replays its draws row by row, and from left to
        // right within a row.
        engine_type engine(42);
        for (std::size_t i = 0; i < 3; ++i)
        {
            double u[4];
            double sum = 0;
            for (std::size_t k = 0; k < 4; ++k)
            {
                u[k] = canonical(engine);
                sum += u[k];
            }
            // The reciprocal is formed once and multiplied in. Dividing each value by sum could
            // differ in the last bit, and the comparison below is exact.
            const double scale = 1.0 / sum;
            double row = 0;
            for (std::size_t k = 0; k < 4; ++k)
            {
                EXPECT_EQ(u[k] * scale, q(i, k)) << i << "," << k;
                EXPECT_GE(q(i, k), 0.0);
                EXPECT_LE(q(i, k), 1.0);
                row += q(i, k);
            }
            // Rounding in the scaled values means that the row need not add up to exactly 1.
            EXPECT_NEAR(1.0, row, 1e-12);
        }
        // Both randomizers used the same number of engine steps.
        EXPECT_EQ(engine(), randomizer.engine());
    }

    TEST(QfRandomizer, GoldenFirstValuesForOneSeed)
    {
        // Pinned so that a change of engine, distribution or drawing order shows.
        tarn::randomizer randomizer;
        randomizer.seed(12345);
        const tarn::matrix q = randomizer.randomize_q(1, 2);
        EXPECT_EQ(0.95875422526773157, q(0, 0));
        EXPECT_EQ(0.041245774732268536, q(0, 1));
        // F continues on the engine that Q has already advanced by four steps, two for each of its
        // two cells. Reordering the calls or changing the size of Q would alter these values.
        const tarn::matrix f = randomizer.randomize_f(2, column({0.5, 0.25}));
        EXPECT_EQ(0.51117635436825648, f(0, 0));
        EXPECT_EQ(0.18743589800359334, f(0, 1));
        EXPECT_EQ(0.44093413749569438, f(1, 0));
        EXPECT_EQ(0.30823707453076815, f(1, 1));
    }

    TEST(QfRandomizer, FDrawsNormalAroundEachMarkerMeanWithTheSpareCarriedOver)
    {
        const tarn::matrix mu = column({0.3, 0.6});
        tarn::randomizer randomizer;
        randomizer.seed(7);
        // K = 3: the spare of the second pair crosses from column 0 to column 1.
        const tarn::matrix f = randomizer.randomize_f(3, mu);
        ASSERT_EQ("[3x2]", f.get_size_str());

        engine_type engine(7);
        double n[6];
        polar_pair(engine, n[0], n[1]);
        polar_pair(engine, n[2], n[3]);
        polar_pair(engine, n[4], n[5]);
        // Normals fill F one column at a time: n[0] to n[2] go to the first marker and n[3] to
        // n[5] to the second. Each is scaled by 0.1 and shifted by the marker's mean before being
        // limited.
        const double expected[3][2] = {{bounded(n[0] * 0.1 + 0.3), bounded(n[3] * 0.1 + 0.6)},
                                       {bounded(n[1] * 0.1 + 0.3), bounded(n[4] * 0.1 + 0.6)},
                                       {bounded(n[2] * 0.1 + 0.3), bounded(n[5] * 0.1 + 0.6)}};
        for (std::size_t k = 0; k < 3; ++k)
            for (std::size_t j = 0; j < 2; ++j)
                EXPECT_EQ(expected[k][j], f(k, j)) << k << "," << j;
        // Six cells use exactly three pairs, so no spare is pending and both engines must stand at
        // the same step.
        EXPECT_EQ(engine(), randomizer.engine());
    }

    TEST(QfRandomizer, FStaysInsideFixedBoundsWhateverTheMean)
    {
        tarn::randomizer randomizer;
        randomizer.seed(99);
        // The means lie on both ends of [0, 1], in the middle and below the lower limit, so the
        // limits have to hold even when the mean itself is outside them.
        const tarn::matrix f = randomizer.randomize_f(50, column({0.0, 1.0, 0.5, 1.0e-7}));
        std::size_t low = 0;
        std::size_t high = 0;
        for (std::size_t k = 0; k < 50; ++k)
        {
            for (std::size_t j = 0; j < 4; ++j)
            {
                EXPECT_GE(f(k, j), 1.0e-6);
                EXPECT_LE(f(k, j), 0.999999);
            }
            // Adds 1 when the comparison is true. Exact equality works because a value outside the
            // range is replaced by the limit itself.
            low += f(k, 0) == 1.0e-6;
            high += f(k, 1) == 0.999999;
        }
        // About half of the draws around 0 and 1 fall outside and are moved.
        EXPECT_GT(low, 10u);
        EXPECT_GT(high, 10u);
    }

    TEST(QfRandomizer, FinForceRowsAreCopiedAndTheRestDrawn)
    {
        // One given component over two markers; it becomes row 0 of the result.
        tarn::matrix given(1, 2);
        given(0, 0) = 0.125;
        given(0, 1) = 0.875;
        const tarn::matrix mu = column({0.4, 0.2});

        tarn::randomizer randomizer;
        randomizer.seed(2024);
        // K counts the given row too, so 3 means one copied row and two drawn ones.
        const tarn::matrix f = randomizer.randomize_f(3, mu, given);
        // The drawn cells are those of a plain draw of K - 1 rows.
        tarn::randomizer plain;
        plain.seed(2024);
        const tarn::matrix drawn = plain.randomize_f(2, mu);
        ASSERT_EQ("[3x2]", f.get_size_str());
        // Given values are copied unchanged: neither noise nor scaling is applied.
        EXPECT_EQ(0.125, f(0, 0));
        EXPECT_EQ(0.875, f(0, 1));
        for (std::size_t j = 0; j < 2; ++j)
            for (std::size_t k = 1; k < 3; ++k)
                EXPECT_EQ(drawn(k - 1, j), f(k, j)) << k << "," << j;
    }

    // Each process of an MPI run draws the start and keeps its columns; they
    // must be those columns of the whole draw, with or without --fin-force
    // rows.
    TEST(QfRandomizer, ARangeOfColumnsIsThoseColumnsOfTheWholeDraw)
    {
        const tarn::matrix mu = column({0.1, 0.5, 0.9, 0.3, 0.7, 0.2});
        tarn::matrix given(1, 6);
        for (std::size_t j = 0; j < 6; ++j)
            given(0, j) = 0.05 * double(j + 1);
        for (const bool forced : {false, true})
        {
            tarn::randomizer whole;
            whole.seed(77);
            // With the given row, three components include two drawn ones; without it, all four
            // are drawn. The whole matrix serves as the reference for the ranges below.
            const tarn::matrix all = forced ? whole.randomize_f(3, mu, given) : whole.randomize_f(4, mu);
            // Ranges are half open: everything, the first two columns, a middle part, the last
            // column and an empty one, as for a process that receives no markers.
            const std::pair<std::size_t, std::size_t> ranges[] = {{0, 6}, {0, 2}, {2, 5}, {5, 6}, {3, 3}};
            for (const auto& range : ranges)
            {
                SCOPED_TRACE(std::to_string(forced) + " " + std::to_string(range.first) + ".." +
                             std::to_string(range.second));
                // The given rows hold just the columns of the range and are indexed from 0, while
                // mu is passed whole and keeps the global index.
                tarn::matrix mine(1, range.second - range.first);
                for (std::size_t j = range.first; j < range.second; ++j)
                    mine(0, j - range.first) = given(0, j);
                tarn::randomizer part;
                // The seed is that of the whole draw, so a range that starts later must still
                // account for the earlier normals. For 2..5 with four drawn rows, eight of them
                // belong to columns 0 and 1.
                part.seed(77);
                const tarn::matrix f = part.randomize_f_columns(forced ? 3 : 4, mu, forced ? &mine : nullptr,
                                                                range.first, range.second);
                // Stops before any cell is read if the width is wrong. For the empty range the
                // width is 0 and the loops below compare nothing.
                ASSERT_EQ(f.get_width(), range.second - range.first);
                for (std::size_t k = 0; k < all.get_height(); ++k)
                    for (std::size_t j = range.first; j < range.second; ++j)
                        EXPECT_EQ(f(k, j - range.first), all(k, j)) << k << "," << j;
            }
        }
    }

    TEST(QfRandomizer, SameSeedSameStart)
    {
        const tarn::matrix mu = column({0.1, 0.5, 0.9});
        // Q is drawn before F from one engine, so the comparison of F also depends on Q having
        // used the same number of steps.
        auto draw = [&](std::uint32_t seed, tarn::matrix& q, tarn::matrix& f) {
            tarn::randomizer randomizer;
            randomizer.seed(seed);
            q = randomizer.randomize_q(5, 3);
            f = randomizer.randomize_f(4, mu);
        };
        tarn::matrix q1, f1, q2, f2, q3, f3;
        draw(31337, q1, f1);
        draw(31337, q2, f2);
        draw(31338, q3, f3);
        EXPECT_EQ(q1.str(), q2.str());
        EXPECT_EQ(f1.str(), f2.str());
        EXPECT_NE(q1.str(), q3.str());
        EXPECT_NE(f1.str(), f3.str());
    }

    // Odd numbers of normal draws leave a spare value behind: it belongs to the
    // randomizer that drew it, carries over within it and is dropped by seed().
    TEST(QfRandomizer, RandomizersSeededAlikeDrawAlikeWhateverTheOthersLeft)
    {
        const tarn::matrix mu = column({0.4, 0.5, 0.6});
        // K for each call, and how many calls both randomizers make in step before their calls are
        // interleaved.
        struct draw_case
        {
            std::size_t components;
            std::size_t first_calls;
        };
        // K x J = 3 or 9 normal draws a call: odd, so a spare is left each time.
        const draw_case cases[] = {{1, 1}, {3, 1}, {1, 2}, {3, 3}};
        for (const draw_case& c : cases)
        {
            tarn::randomizer first;
            tarn::randomizer second;
            first.seed(42);
            second.seed(42);
            for (std::size_t n = 0; n < c.first_calls; ++n)
            {
                const tarn::matrix a = first.randomize_f(c.components, mu);
                const tarn::matrix b = second.randomize_f(c.components, mu);
                EXPECT_EQ(a.str(), b.str()) << c.components << " " << n;
            }
            // Interleaved: one randomizer's spare never reaches the other.
            const tarn::matrix a = first.randomize_f(c.components, mu);
            // Placed between the two F draws on purpose. If the distributions shared a spare, the
            // first randomizer's F call would change what the second one returns, as after one
            // call of three normals, when each holds a spare of its own.
            const tarn::matrix q = first.randomize_q(2, 2);
            const tarn::matrix b = second.randomize_f(c.components, mu);
            EXPECT_EQ(a.str(), b.str()) << c.components;
            EXPECT_EQ(q.str(), second.randomize_q(2, 2).str()) << c.components;

            // A fresh randomizer and a reseeded one with a spare behind it.
            tarn::randomizer fresh;
            fresh.seed(42);
            // In the case {1, 2} three calls have used nine normals by now, so a spare is pending.
            // It must be dropped here, or the next first cell would come from the old sequence
            // instead of from seed 42.
            first.seed(42);
            EXPECT_EQ(fresh.randomize_f(c.components, mu).str(), first.randomize_f(c.components, mu).str())
                << c.components;
        }
    }

    // The carried spare is the standard library's: a second call's first cell
    // is the spare value of the pair the first call drew.
    TEST(QfRandomizer, TheSpareCarriesOverBetweenCallsOfOneRandomizer)
    {
        tarn::randomizer randomizer;
        randomizer.seed(9);
        const tarn::matrix first = randomizer.randomize_f(1, column({0.5}));
        const tarn::matrix second = randomizer.randomize_f(1, column({0.5}));
        engine_type engine(9);
        double n0 = 0;
        double n1 = 0;
        // One pair is enough for both calls, since each call fills a single cell.
        polar_pair(engine, n0, n1);
        EXPECT_EQ(bounded(n0 * 0.1 + 0.5), first[0]);
        EXPECT_EQ(bounded(n1 * 0.1 + 0.5), second[0]);
        // The second call takes the spare without touching the engine, so both engines have
        // advanced by one pair only.
        EXPECT_EQ(engine(), randomizer.engine());
    }

    // Lets a test write a grouping as text and get it back as a tarn::forced_grouping. GoogleTest
    // creates a new fixture object for each test, so _dir is not shared between tests; within one
    // test, make() uses the same file name each time.
    class QfGroupedStart : public ::testing::Test
    {
    protected:
        tarn::forced_grouping make(const std::string& content)
        {
            return tarn::forced_grouping(_dir.write("g.txt", content).c_str());
        }

    private:
        temp_dir _dir;
    };

    TEST_F(QfGroupedStart, RowsSumToOneInsideTheirPopulationsBounds)
    {
        // The text starts with the number of rows and K, then gives the population index of each
        // row. Here the indexes cycle through 0 to 3, so each population gets 15 rows.
        std::string content = "60 3\n";
        for (std::size_t i = 0; i < 60; ++i)
            content += std::to_string(i % 4) + " ";
        // Each population has K minimums followed by K maximums. The last one leaves little room:
        // its minimums add up to 0.6 and its maximums to 1.05, so a row must end close to all its
        // upper limits.
        content += "\n6 1  0.4 0 0    1 1 1\n"
                   "6 1  0 0.4 0    1 1 0.1\n"
                   "6 1  0 0 0.4    1 0.1 1\n"
                   "6 1  0.2 0.3 0.1    0.3 0.6 0.15\n";
        const tarn::forced_grouping grouping = make(content);

        tarn::randomizer randomizer;
        randomizer.seed(5);
        const tarn::matrix q = randomizer.randomize_grouped_q(grouping);
        ASSERT_EQ("[60x3]", q.get_size_str());
        for (std::size_t i = 0; i < 60; ++i)
        {
            double sum = 0;
            for (std::size_t k = 0; k < 3; ++k)
            {
                EXPECT_GE(q(i, k), grouping.get_minimum(i, k)) << i << "," << k;
                EXPECT_LE(q(i, k), grouping.get_maximum(i, k)) << i << "," << k;
                sum += q(i, k);
            }
            // Rows are filled until they are within 1e-6 of 1, so an exact sum cannot be expected.
            EXPECT_LT(std::fabs(1.0 - sum), 1.0e-6) << i;
        }
        EXPECT_NO_THROW(grouping.validate_q(q));

        tarn::randomizer again;
        again.seed(5);
        EXPECT_EQ(q.str(), again.randomize_grouped_q(grouping).str());
    }

    TEST_F(QfGroupedStart, GoldenFirstRowsForOneSeed)
    {
        const tarn::forced_grouping grouping = make("2 2\n0 1\n4 1 0.1 0.2 0.9 0.8\n4 1 0.5 0 1 0.5\n");
        tarn::randomizer randomizer;
        randomizer.seed(12345);
        const tarn::matrix q = randomizer.randomize_grouped_q(grouping);
        // The pinned values of this row add up to about 0.99999996, which is within the 1e-6 at
        // which filling stops. Such a row is not rescaled to exactly 1.
        EXPECT_EQ(0.76766135972237437, q(0, 0));
        EXPECT_EQ(0.23233860207741733, q(0, 1));
        EXPECT_EQ(0.805045237805321, q(1, 0));
        EXPECT_EQ(0.194954404955786, q(1, 1));
        // The next output pins how many steps the two rows took, which the matrix alone would not
        // show.
        EXPECT_EQ(1253505579u, randomizer.engine());
    }

    TEST_F(QfGroupedStart, MinimumsSummingToOneAreKeptWithoutDrawing)
    {
        // Minimums within 1e-6 of 1 already end the row's loop.
        const tarn::forced_grouping grouping =
            make("3 2\n0 1 0\n4 1 0.25 0.75 1 1\n4 1 0.6 0.3999995 0.7 0.5\n");
        tarn::randomizer randomizer;
        randomizer.seed(77);
        const tarn::matrix q = randomizer.randomize_grouped_q(grouping);
        // The first population's minimums add up to exactly 1, so the row is the minimums
        // themselves.
        EXPECT_EQ(0.25, q(0, 0));
        EXPECT_EQ(0.75, q(0, 1));
        // Here the sum is 0.9999995. The gap of 5e-7 is below 1e-6, so it is left open and not
        // spread over the components.
        EXPECT_EQ(0.6, q(1, 0));
        EXPECT_EQ(0.3999995, q(1, 1));
        EXPECT_EQ(0.25, q(2, 0));
        EXPECT_EQ(0.75, q(2, 1));
        // An engine fresh from the same seed gives the same next output only if no step was taken
        // for any of the three rows.
        engine_type untouched(77);
        EXPECT_EQ(untouched(), randomizer.engine());
    }

    TEST_F(QfGroupedStart, OnlyComponentsWithRoomMove)
    {
        // Component 0 is pinned (minimum = maximum); the others share the rest.
        const tarn::forced_grouping grouping = make("4 3\n0 0 1 2\n6 1 0.5 0 0 0.5 1 1\n6 1 0 0 0 1 1 1\n6 1 0 0 0 1 1 1\n");
        tarn::randomizer randomizer;
        randomizer.seed(3);
        const tarn::matrix q = randomizer.randomize_grouped_q(grouping);
        // Only rows 0 and 1 belong to population 0, the one with the pinned component; the other
        // two populations allow the full range.
        for (std::size_t i = 0; i < 2; ++i)
        {
            EXPECT_EQ(0.5, q(i, 0));
            // The free components share what the pinned 0.5 leaves, up to the tolerance at which
            // filling stops.
            EXPECT_NEAR(0.5, q(i, 1) + q(i, 2), 1.0e-6);
        }
    }

    TEST(QfRandomizer, SeedsOfOneStateDrawOneStartAndDistinctSeedsPassThemOver)
    {
        // The engine's seeding takes the seed modulo 2147483647, and 0 as 1.
        const auto start = [](std::uint32_t seed) {
            tarn::randomizer r;
            r.seed(seed);
            return r.randomize_q(3, 4).str();
        };
        // The larger seeds are 2147483647 + 2 and 2147483647 + 5, so they reduce to 2 and 5. The
        // first pair covers 0 being taken as 1.
        const std::uint32_t same[][2] = {{0u, 1u}, {2u, 2147483649u}, {5u, 2147483652u}};
        for (const auto& pair : same)
        {
            EXPECT_EQ(tarn::randomizer::start_state(pair[0]), tarn::randomizer::start_state(pair[1]));
            EXPECT_EQ(start(pair[0]), start(pair[1])) << pair[0] << " " << pair[1];
        }
        EXPECT_NE(start(1), start(2));

        struct seeds_case
        {
            std::uint32_t first;
            std::size_t count;
            std::vector<std::uint32_t> seeds;
        };
        // From 0, seed 1 is passed over because both give state 1. From 2147483646, the next seed
        // reduces to 0 and so to state 1, which makes 2147483648 a repeat. 4294967294 also gives
        // state 1, as does 4294967295, and then the 32-bit range ends: the list may be shorter
        // than the count asked for.
        const std::vector<seeds_case> cases = {
            {1, 3, {1, 2, 3}},
            {0, 3, {0, 2, 3}},
            {2147483646u, 4, {2147483646u, 2147483647u, 2147483649u, 2147483650u}},
            {4294967294u, 3, {4294967294u}},
        };
        for (const seeds_case& c : cases)
        {
            const std::vector<std::uint32_t> seeds = tarn::randomizer::distinct_seeds(c.first, c.count);
            EXPECT_EQ(seeds, c.seeds) << c.first;
            std::vector<std::string> starts;
            for (const std::uint32_t seed : seeds)
                starts.push_back(start(seed));
            // Compares each pair once, so two seeds that lead to the same start are found even
            // when they are not neighbours in the list.
            for (std::size_t a = 0; a < starts.size(); ++a)
                for (std::size_t b = a + 1; b < starts.size(); ++b)
                    EXPECT_NE(starts[a], starts[b]) << seeds[a] << " " << seeds[b];
        }
    }
}
