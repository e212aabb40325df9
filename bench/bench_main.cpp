// Micro-benchmarks of the hot paths: reading genotype files, the likelihood
// model's passes, one Newton subproblem of each program and mvgfit's
// objective. Kernel figures are given per genotype cell (ns_per_cell) so that
// sizes compare; readers in bytes per second.
//
//   tarn-bench --benchmark_filter=derivatives
//
// Data is simulated in memory (bench/simulation.hpp); files for the readers
// and mvgfit's settings go to a temporary directory removed at exit.

#include <benchmark/benchmark.h>

#include <cblas.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "actfit/active_set_step.hpp"
#include "bench/simulation.hpp"
#include "lemfit/lemke_step.hpp"
#include "mvgfit/settings.hpp"
#include "mvgfit/treeless_controller.hpp"
#include "tarn/args.hpp"
#include "tarn/discrete_genotype_matrix.hpp"
#include "tarn/genotype_matrix_factory.hpp"
#include "tarn/likelihood_genotype_matrix.hpp"
#include "tarn/matrix.hpp"
#include "tarn/model_kernels.hpp"
#include "tarn/tuning.hpp"

namespace
{
    using tarn::basic_matrix;
    using matrix = basic_matrix<double>;
    using simulation = tarn::bench::basic_simulation<double>;

    /// A temporary directory for the files some benchmarks need.
    class scratch_dir
    {
    public:
        // The directory is made on the first call and the same path is returned afterwards, so a
        // run whose filter needs no file creates none. The object is a function-local static, so
        // its destructor removes the directory at normal program exit.
        static const std::string& path()
        {
            static scratch_dir dir;
            return dir._path;
        }

    private:
        scratch_dir()
        {
            // mkdtemp overwrites the six X characters in place, so this has to be a writable array
            // and not a pointer to a literal.
            char pattern[] = "/tmp/tarn-bench-XXXXXX";
            if (mkdtemp(pattern) == nullptr)
                std::abort();
            _path = pattern;
        }

        ~scratch_dir()
        {
            // The path is the fixed pattern with mkdtemp's characters filled in, so it holds no
            // quote that could end the quoting early. A failed removal is only reported, since a
            // destructor at exit has no caller to tell.
            const std::string command = "rm -rf '" + _path + "'";
            if (std::system(command.c_str()) != 0)
                std::fprintf(stderr, "could not remove %s\n", _path.c_str());
        }

        std::string _path;
    };

    // Writes text under the scratch directory and returns the full path. The stream is closed as
    // the function returns, before the caller can use the path, so a reader opened on it finds the
    // text flushed. A name used twice overwrites the earlier file.
    std::string write_file(const std::string& name, const std::string& text)
    {
        const std::string path = scratch_dir::path() + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out << text;
        return path;
    }

    // Forms the .lgm text as three blocks, for genotype codes 0, 1 and 2, each with its own line
    // of height and width. A call of '1' gives 0.01, 0.98 and 0.01 in the three blocks; a '3'
    // matches no code and gives 0.01 in all of them.
    std::string lgm_text(const basic_matrix<char>& g, int digits)
    {
        std::ostringstream out;
        out.precision(digits);
        for (int code = 0; code < 3; ++code)
        {
            // The block before already ended its last row with a newline, so this one leaves a
            // blank line between blocks.
            if (code > 0)
                out << '\n';
            out << g.get_height() << ' ' << g.get_width() << '\n';
            for (std::size_t i = 0; i < g.get_height(); ++i)
            {
                for (std::size_t j = 0; j < g.get_width(); ++j)
                {
                    const double value = (g(i, j) - '0' == code) ? 0.98 : 0.01;
                    out << (j == 0 ? "" : "\t") << value;
                }
                out << '\n';
            }
        }
        return out.str();
    }

    /// G of both kinds and a consistent model state away from the truth (so
    /// that the Newton steps have work to do), cached per size.
    struct model_state
    {
        // Exactly one of dgm and lgm is set, by the likelihoods argument of get_state; genotypes()
        // picks the one that is there.
        std::unique_ptr<tarn::basic_genotype_matrix<double>> dgm;
        std::unique_ptr<tarn::basic_genotype_matrix<double>> lgm;
        // q is individuals x K, f and fb are K x markers, and fb holds 1 - f. Whoever changes f
        // must form fb again, because the passes take both.
        matrix q, f, fb;
        std::size_t cells = 0;
    };

    // Simulates on the first request for a size and serves repeats from the cache, which matters
    // because the library calls a benchmark function several times while it settles the iteration
    // count. The reference returned holds only until a call with another key, which clears the
    // cache; a caller that needs data for longer must copy it, as get_subproblem does.
    const model_state& get_state(std::size_t individuals, std::size_t markers, std::size_t k, bool likelihoods)
    {
        static std::map<std::tuple<std::size_t, std::size_t, std::size_t, bool>, std::unique_ptr<model_state>> cache;
        // For an unknown key, operator[] inserts a null pointer, which is how a miss shows.
        auto& slot = cache[std::make_tuple(individuals, markers, k, likelihoods)];
        if (slot)
            return *slot;
        // One state at a time keeps the memory of a full run modest.
        cache.clear();
        // The clear above destroyed the entry that slot refers to, so the key is looked up again
        // and slot must not be used from here on.
        auto& fresh = cache[std::make_tuple(individuals, markers, k, likelihoods)];
        fresh = std::make_unique<model_state>();
        model_state& s = *fresh;

        simulation::options opts;
        opts.individuals = individuals;
        opts.markers = markers;
        opts.components = k;
        opts.missing = 0.01;
        simulation::data d = simulation::create(opts);
        if (likelihoods)
        {
            matrix blocks[3];
            for (int code = 0; code < 3; ++code)
            {
                blocks[code] = matrix(individuals, markers);
                // A missing call gets 1.0 for all three genotypes: equal likelihoods favour none
                // of them. A known '2' becomes 0.01, 0.01, 0.98.
                for (std::size_t c = 0; c < d.g.get_length(); ++c)
                    blocks[code][c] = (d.g[c] == '3') ? 1.0 : (d.g[c] - '0' == code ? 0.98 : 0.01);
            }
            s.lgm = std::make_unique<tarn::basic_likelihood_genotype_matrix<double>>(
                std::move(blocks[0]), std::move(blocks[1]), std::move(blocks[2]));
        }
        else
        {
            // This empties d.g into the matrix object, so only d.q and d.f may be read below.
            s.dgm = std::make_unique<tarn::basic_discrete_genotype_matrix<double>>(std::move(d.g));
        }

        // Halfway between the truth and uniform rows / 0.5 frequencies.
        s.q = d.q;
        // The mix keeps each row's sum at 1, since K shares of 0.5 / K add up to the half taken
        // away. With K = 5, an entry of 0.9 becomes 0.55 and an entry of 0 becomes 0.1, so no
        // component starts on its zero bound.
        for (std::size_t c = 0; c < s.q.get_length(); ++c)
            s.q[c] = 0.5 * s.q[c] + 0.5 / double(k);
        s.f = d.f;
        // Frequencies in [0, 1] land in [0.25, 0.75]: 0.1 becomes 0.3, and its fb entry below
        // becomes 0.7.
        for (std::size_t c = 0; c < s.f.get_length(); ++c)
            s.f[c] = 0.5 * s.f[c] + 0.25;
        // Formed from the mixed f and not from d.f; taken earlier, it would no longer be 1 - f.
        s.fb = matrix(k, markers);
        for (std::size_t c = 0; c < s.f.get_length(); ++c)
            s.fb[c] = 1.0 - s.f[c];
        s.cells = individuals * markers;
        return s;
    }

    const tarn::basic_genotype_matrix<double>& genotypes(const model_state& s)
    {
        return s.dgm ? *s.dgm : *s.lgm;
    }

    void set_per_cell(benchmark::State& state, std::size_t cells)
    {
        // The library multiplies the value by the iterations, divides by the time and then inverts
        // the rate. For 10^7 cells the value is 0.01; a pass of 20 ms gives 0.01 / 0.02 = 0.5,
        // inverted 2 ns per cell.
        state.counters["ns_per_cell"] = benchmark::Counter(
            double(cells) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }

    // Model passes: I = 1000, J = 10000 unless the arguments say otherwise.
    constexpr std::size_t kernel_individuals = 1000;
    // The two sizes make 10^7 cells a pass. The benchmarks' own argument sets K only.
    constexpr std::size_t kernel_markers = 10000;

    // Like the other passes, it fetches the state before the timed loop, so simulating the data is
    // not measured. DoNotOptimize keeps the compiler from dropping a result nobody reads.
    void bm_lle(benchmark::State& state, bool likelihoods)
    {
        const model_state& s = get_state(kernel_individuals, kernel_markers, std::size_t(state.range(0)), likelihoods);
        const auto& g = genotypes(s);
        for (auto _ : state)
            benchmark::DoNotOptimize(g.compute_lle(s.q, s.f, s.fb));
        set_per_cell(state, s.cells);
    }

    void bm_derivatives_q(benchmark::State& state, bool likelihoods)
    {
        const std::size_t k = std::size_t(state.range(0));
        const model_state& s = get_state(kernel_individuals, kernel_markers, k, likelihoods);
        const auto& g = genotypes(s);
        matrix gradient(k, 1), hessian(k, k);
        for (auto _ : state)
        {
            for (std::size_t i = 0; i < s.q.get_height(); ++i)
            {
                g.compute_derivatives_q(s.q, s.f, s.fb, i, gradient, hessian);
                benchmark::DoNotOptimize(hessian.get_data());
            }
        }
        set_per_cell(state, s.cells);
    }

    /// The same sums four rows at a time, as the improvers take them for
    /// hard calls.
    void bm_derivatives_q_rows(benchmark::State& state)
    {
        const std::size_t k = std::size_t(state.range(0));
        const model_state& s = get_state(kernel_individuals, kernel_markers, k, false);
        // as_dgm gives the discrete type, which has row_group and the grouped call. The state is
        // requested with likelihoods false, so s.dgm is set.
        const auto& g = *s.dgm->as_dgm();
        matrix gradients, hessians;
        for (auto _ : state)
        {
            for (std::size_t i0 = 0; i0 < s.q.get_height(); i0 += g.row_group)
            {
                // The last group is cut to the rows that remain: a group of 16 would split 1000
                // rows into 62 full groups and one of 8.
                const std::size_t n = std::min(g.row_group, s.q.get_height() - i0);
                g.compute_derivatives_q_rows(s.q, s.f, s.fb, i0, n, gradients, hessians);
                benchmark::DoNotOptimize(hessians.get_data());
            }
        }
        set_per_cell(state, s.cells);
    }

    void bm_derivatives_f(benchmark::State& state, bool likelihoods)
    {
        const std::size_t k = std::size_t(state.range(0));
        const model_state& s = get_state(kernel_individuals, kernel_markers, k, likelihoods);
        const auto& g = genotypes(s);
        matrix gradient(k, 1), hessian(k, k);
        for (auto _ : state)
        {
            for (std::size_t j = 0; j < s.f.get_width(); ++j)
            {
                g.compute_derivatives_f(s.q, s.f, s.fb, j, gradient, hessian);
                benchmark::DoNotOptimize(hessian.get_data());
            }
        }
        set_per_cell(state, s.cells);
    }

    /// The same sums through runs of columns, as the improvers take them,
    /// including copying each column's gradient and Hessian out.
    void bm_derivatives_f_range(benchmark::State& state, bool likelihoods)
    {
        const std::size_t k = std::size_t(state.range(0));
        const model_state& s = get_state(kernel_individuals, kernel_markers, k, likelihoods);
        const auto& g = genotypes(s);
        const std::size_t block = tarn::tuning::model_block;
        matrix gradients, hessians;
        matrix gradient(k, 1), hessian(k, k);
        for (auto _ : state)
        {
            for (std::size_t j0 = 0; j0 < s.f.get_width(); j0 += block)
            {
                // The last run ends at the matrix's width when the width is no multiple of block.
                const std::size_t j1 = std::min(j0 + block, s.f.get_width());
                g.compute_derivatives_f_range(s.q, s.f, s.fb, j0, j1, gradients, hessians);
                for (std::size_t c = 0; c < j1 - j0; ++c)
                {
                    // Here c counts from the start of the run, not of the matrix, and the width
                    // passed is that of this run, j1 - j0. Passing block instead would misplace
                    // the entries of a shorter last run.
                    tarn::basic_model_kernels<double>::extract_column(gradients.get_data(), hessians.get_data(), k,
                                                                      j1 - j0, c, gradient.get_data(),
                                                                      hessian.get_data());
                    benchmark::DoNotOptimize(hessian.get_data());
                }
            }
        }
        set_per_cell(state, s.cells);
    }

    /// The products Q F and Q (1 - F) over the whole matrix, a run at a
    /// time as the passes form them: their share of each pass's cost.
    void bm_products(benchmark::State& state)
    {
        typedef tarn::basic_model_kernels<double> kernels;
        const std::size_t k = std::size_t(state.range(0));
        const model_state& s = get_state(kernel_individuals, kernel_markers, k, false);
        const std::size_t width = s.f.get_width();
        // The buffers hold one run, so the m passed below must not exceed kernels::block.
        double a[kernels::block];
        double b[kernels::block];
        for (auto _ : state)
        {
            for (std::size_t i = 0; i < s.q.get_height(); ++i)
                for (std::size_t j0 = 0; j0 < width; j0 += kernels::block)
                {
                    const std::size_t m = width - j0 < kernels::block ? width - j0 : kernels::block;
                    // Q is stored by rows, so row i starts at i * k. In F and 1 - F the run starts
                    // at column j0 of the first row, and the stride width leads to the same column
                    // for the next component.
                    kernels::products(s.q.get_data() + i * k, k, s.f.get_data() + j0, s.fb.get_data() + j0, width, m, a,
                                      b);
                    benchmark::DoNotOptimize(a);
                    benchmark::DoNotOptimize(b);
                }
        }
        set_per_cell(state, s.cells);
    }

    // The captured bool selects the genotype kind and the word before it becomes part of the
    // benchmark's name, as in bm_lle/dgm/3, which is what a filter matches. Each Arg is a K, read
    // through state.range(0).
    BENCHMARK_CAPTURE(bm_lle, dgm, false)->Arg(3)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);
    BENCHMARK_CAPTURE(bm_derivatives_q, dgm, false)->Arg(3)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);
    BENCHMARK(bm_derivatives_q_rows)->Arg(3)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);
    BENCHMARK_CAPTURE(bm_derivatives_f, dgm, false)->Arg(3)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);
    BENCHMARK_CAPTURE(bm_derivatives_f_range, dgm, false)->Arg(3)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);
    BENCHMARK(bm_products)->Arg(3)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);
    BENCHMARK_CAPTURE(bm_lle, lgm, true)->Arg(3)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);
    BENCHMARK_CAPTURE(bm_derivatives_q, lgm, true)->Arg(3)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);
    BENCHMARK_CAPTURE(bm_derivatives_f, lgm, true)->Arg(3)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);
    BENCHMARK_CAPTURE(bm_derivatives_f_range, lgm, true)->Arg(3)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);

    // Readers: a 1000 x 10000 .dgm (20 MB) and a 200 x 10000 .lgm.
    void bm_read(benchmark::State& state, bool likelihoods)
    {
        // One path for each format, kept for the whole process: an empty string means the file is
        // yet to be written, so repeated calls by the library reuse it.
        static std::string paths[2];
        std::string& path = paths[likelihoods ? 1 : 0];
        if (path.empty())
        {
            simulation::options opts;
            // Each genotype takes three numbers in an .lgm, so 200 rows of 10000 markers already
            // mean 6 million numbers to parse.
            opts.individuals = likelihoods ? 200 : 1000;
            opts.markers = 10000;
            const simulation::data d = simulation::create(opts);
            path = likelihoods ? write_file("read.lgm", lgm_text(d.g, 6)) : write_file("read.dgm", d.g.str());
        }
        // Opening at the end makes tellg return the file's size.
        std::ifstream probe(path, std::ios::binary | std::ios::ate);
        const auto bytes = static_cast<std::int64_t>(probe.tellg());
        for (auto _ : state)
        {
            // g goes out of scope inside the loop, so releasing the matrix is timed along with
            // reading it.
            auto g = tarn::basic_genotype_matrix_factory<double>::create(path);
            benchmark::DoNotOptimize(g.get());
        }
        state.SetBytesProcessed(state.iterations() * bytes);
    }

    BENCHMARK_CAPTURE(bm_read, dgm, false)->Unit(benchmark::kMillisecond);
    BENCHMARK_CAPTURE(bm_read, lgm, true)->Unit(benchmark::kMillisecond);

    /// The derivatives of one realistic subproblem: row 0 of Q, or column 0 of F.
    struct subproblem
    {
        matrix v, gradient, hessian;
    };

    // Copies everything out of the cached state, so the result stays valid when a later get_state
    // call replaces that state. The current point is stored as a K x 1 column in both cases,
    // whether it comes from a row of Q or a column of F.
    subproblem get_subproblem(std::size_t k, bool q_row)
    {
        const model_state& s = get_state(200, 2000, k, false);
        subproblem p;
        p.gradient = matrix(k, 1);
        p.hessian = matrix(k, k);
        p.v = matrix(k, 1);
        if (q_row)
        {
            for (std::size_t c = 0; c < k; ++c)
                p.v[c] = s.q(0, c);
            s.dgm->compute_derivatives_q(s.q, s.f, s.fb, 0, p.gradient, p.hessian);
        }
        else
        {
            for (std::size_t c = 0; c < k; ++c)
                p.v[c] = s.f(c, 0);
            s.dgm->compute_derivatives_f(s.q, s.f, s.fb, 0, p.gradient, p.hessian);
        }
        return p;
    }

    // The inputs are constant and the result is not fed back, so each iteration solves the
    // identical problem from the same point.
    void bm_lemke_step_q(benchmark::State& state)
    {
        const subproblem p = get_subproblem(std::size_t(state.range(0)), true);
        for (auto _ : state)
            benchmark::DoNotOptimize(tarn::basic_lemke_step<double>::step_q(p.v, p.gradient, p.hessian, nullptr));
    }

    void bm_lemke_step_f(benchmark::State& state)
    {
        const subproblem p = get_subproblem(std::size_t(state.range(0)), false);
        for (auto _ : state)
            benchmark::DoNotOptimize(tarn::basic_lemke_step<double>::step_f(p.v, p.gradient, p.hessian, 0, 0.0));
    }

    // Takes its subproblem from the same call as bm_lemke_step_q, so the two solvers compare at
    // equal K.
    void bm_active_set_step_q(benchmark::State& state)
    {
        const subproblem p = get_subproblem(std::size_t(state.range(0)), true);
        for (auto _ : state)
            benchmark::DoNotOptimize(
                tarn::basic_active_set_step<double>::step_q(p.v, p.gradient, p.hessian, nullptr));
    }

    void bm_active_set_step_f(benchmark::State& state)
    {
        const subproblem p = get_subproblem(std::size_t(state.range(0)), false);
        for (auto _ : state)
            benchmark::DoNotOptimize(
                tarn::basic_active_set_step<double>::step_f(p.v, p.gradient, p.hessian, 0, 0.0));
    }

    // No ns_per_cell here: the solvers see only K-sized inputs, and the genotype cells were summed
    // before the timing.
    BENCHMARK(bm_lemke_step_q)->Arg(3)->Arg(5)->Arg(10);
    BENCHMARK(bm_lemke_step_f)->Arg(3)->Arg(5)->Arg(10);
    BENCHMARK(bm_active_set_step_q)->Arg(3)->Arg(5)->Arg(10);
    BENCHMARK(bm_active_set_step_f)->Arg(3)->Arg(5)->Arg(10);

    /// mvgfit's settings and treeless controller on simulated rooted
    /// frequencies: K components, J = 100,000 markers.
    struct mvgfit_state
    {
        // Declared before the controller, which is built from it: members are destroyed in reverse
        // order, so the settings outlive the controller.
        std::unique_ptr<tarn::basic_settings<double>> settings;
        std::unique_ptr<tarn::basic_treeless_controller<double>> controller;
        std::vector<double> params;
    };

    // Unlike get_state, this cache keeps all its entries, and a std::map leaves references valid
    // when others are added. The default of one thread lets bm_mvgfit_product share the state of
    // the single-threaded objective.
    mvgfit_state& get_mvgfit(std::size_t k, std::size_t threads = 1)
    {
        static std::map<std::pair<std::size_t, std::size_t>, mvgfit_state> cache;
        mvgfit_state& m = cache[{k, threads}];
        if (m.controller)
            return m;
        simulation::options opts;
        opts.individuals = 20;
        opts.markers = 100000;
        opts.components = k;
        opts.c = matrix(k - 1, k - 1);
        // C has one row fewer than there are components. Variances of 0.05 with covariances of
        // 0.02 keep it positive definite: for K = 4 the eigenvalues are 0.03, 0.03 and 0.09.
        for (std::size_t r = 0; r + 1 < k; ++r)
            for (std::size_t c = 0; c + 1 < k; ++c)
                opts.c(r, c) = r == c ? 0.05 : 0.02;
        const simulation::data d = simulation::create(opts);
        std::ostringstream f_text;
        // 17 significant digits are enough for a double to be read back unchanged.
        f_text.precision(17);
        d.f.write(f_text);
        const std::string tag = std::to_string(k);
        const std::string g_path = write_file("mvg" + tag + ".dgm", d.g.str());
        const std::string f_path = write_file("mvg" + tag + "_f.txt", f_text.str());
        const std::string thread_count = std::to_string(threads);
        // The array points into the strings above, so they have to live as long as the arguments
        // are parsed, and the count given to args must match its five entries.
        const char* argv[] = {"mvgfit", g_path.c_str(), f_path.c_str(), "-t", thread_count.c_str()};
        tarn::args a(5, argv);
        m.settings = std::make_unique<tarn::basic_settings<double>>(a);
        m.controller = std::make_unique<tarn::basic_treeless_controller<double>>(*m.settings);
        m.params = m.controller->init_parameters();
        return m;
    }

    /// One objective evaluation; the second argument is --threads.
    void bm_mvgfit_objective(benchmark::State& state)
    {
        // The parameters stay at their initial values, so each evaluation is at the same point.
        mvgfit_state& m = get_mvgfit(std::size_t(state.range(0)), std::size_t(state.range(1)));
        for (auto _ : state)
            benchmark::DoNotOptimize(m.controller->compute_objfunc(m.params));
    }

    /// The objective's one product C^-1 RF alone, for the ratio.
    void bm_mvgfit_product(benchmark::State& state)
    {
        mvgfit_state& m = get_mvgfit(std::size_t(state.range(0)));
        const matrix& rf = m.settings->rf;
        const int rk = int(rf.get_height());
        const int j = int(rf.get_width());
        matrix c(static_cast<std::size_t>(rk), static_cast<std::size_t>(rk));
        // The identity serves as C^-1: the dense product does the same work whatever the factor's
        // values.
        for (int r = 0; r < rk; ++r)
            c(static_cast<std::size_t>(r), static_cast<std::size_t>(r)) = 1.0;
        matrix work(static_cast<std::size_t>(rk), static_cast<std::size_t>(j));
        for (auto _ : state)
        {
            // An rk x rk matrix times an rk x j one. In row-major order the leading dimensions are
            // the column counts rk, j and j, and the 0.0 makes each call overwrite work instead of
            // adding to it.
            cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, rk, j, rk, 1.0, c.get_data(), rk,
                        rf.get_data(), j, 0.0, work.get_data(), j);
            benchmark::DoNotOptimize(work.get_data());
        }
    }

    // The pairs are K and threads. {4, 1} and {10, 1} match the sizes of bm_mvgfit_product for the
    // ratio; the others show how K = 10 scales with threads.
    BENCHMARK(bm_mvgfit_objective)
        ->Args({4, 1})
        ->Args({10, 1})
        ->Args({10, 2})
        ->Args({10, 4})
        ->Args({10, 8})
        ->Unit(benchmark::kMicrosecond);
    BENCHMARK(bm_mvgfit_product)->Arg(4)->Arg(10)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
