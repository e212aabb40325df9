// tarn-simulate: writes genotype files of any size from a known Q and F (see
// simulation.hpp for the model), with the true Q, F and, for mvgfit data, the
// rooted covariance C that generated F.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/simulation.hpp"
#include "bench/text_sink.hpp"
#include "bench/tree_distances.hpp"
#include "tarn/args.hpp"
#include "tarn/entry.hpp"
#include "tarn/error.hpp"
#include "tarn/matrix.hpp"

namespace tarn
{
    namespace
    {
        const char* const simulate_usage =
            "USAGE\n"
            "  tarn-simulate [options]\n"
            "\n"
            "OPTIONS\n"
            "  -i, --individuals <n>     individuals (default 500)\n"
            "  -j, --markers <n>         markers (default 10000)\n"
            "  -k, --components <n>      components (default 3)\n"
            "  -s, --seed <n>            random seed (default 1)\n"
            "  --alpha <x>               Dirichlet concentration of Q rows (default 0.5)\n"
            "  --fst <x>                 Balding-Nichols F_ST (default 0.1)\n"
            "  --p-min <x>, --p-max <x>  range of the ancestral frequency (default 0.05, 0.95)\n"
            "  --missing <x>             fraction of missing genotypes (default 0)\n"
            "  --lgm-error <x>           likelihood of each wrong genotype in .lgm (default 0.01)\n"
            "  --lgm-digits <n>          significant digits of .lgm cells (default 6)\n"
            "  --cin <path>              rooted covariance C for mvgfit data\n"
            "  --tin <path>              Newick tree whose leaves 0 .. K-1 give C for mvgfit data\n"
            "  --dgm <path>              write G as a discrete genotype matrix\n"
            "  --lgm <path>              write G as a likelihood genotype matrix\n"
            "  --bed <path>              write G as a PLINK fileset: <path> (ending in .bed)\n"
            "                            and the .bim and .fam beside it; A1 is F's allele\n"
            "  --qout <path>             write the true Q\n"
            "  --fout <path>             write the true F\n"
            "  --cout <path>             write the C used (with --cin or --tree)\n"
            "  -v, --version             print the version and exit\n";

        std::string read_text(const std::string& path)
        {
            std::ifstream in(path);
            if (!in.is_open())
                throw basic_error<char>() << "failed to open tree '" << path << "'";
            std::ostringstream text;
            text << in.rdbuf();
            return text.str();
        }

        typedef bench::basic_simulation<double> simulation;

        /// Writes path through writer(sink).
        template <typename TWriter>
        void write_text(const std::string& path, TWriter writer)
        {
            bench::basic_text_sink out(path);
            writer(out);
            out.close();
        }

        void write_matrix(const std::string& path, const basic_matrix<double>& m)
        {
            write_text(path, [&m](bench::basic_text_sink& out) { simulation::data::write_matrix(out, m); });
        }

        /// A SNP-major .bed of the codes and the .bim and .fam that go with it.
        void write_bed(const basic_matrix<char>& g, const std::string& path)
        {
            if (path.size() < 4 || path.compare(path.size() - 4, 4, ".bed") != 0)
                throw basic_error<char>() << "the --bed path '" << path << "' does not end in .bed";
            const std::string prefix = path.substr(0, path.size() - 4);
            const std::size_t individuals = g.get_height();
            const std::size_t markers = g.get_width();
            {
                bench::basic_text_sink fam(prefix + ".fam");
                for (std::size_t i = 0; i < individuals; ++i)
                {
                    const std::string id = "ind" + std::to_string(i + 1);
                    fam.put((id + " " + id + " 0 0 0 -9\n").c_str());
                }
                fam.close();
            }
            {
                bench::basic_text_sink bim(prefix + ".bim");
                for (std::size_t j = 0; j < markers; ++j)
                    bim.put(("1\tsnp" + std::to_string(j + 1) + "\t0\t" + std::to_string(j + 1) + "\tA\tG\n").c_str());
                bim.close();
            }
            bench::basic_text_sink bed(path);
            bed.put('\x6c');
            bed.put('\x1b');
            bed.put('\x01');
            // Two bits a call from the lowest: 00 two copies of A1, 01
            // missing, 10 one copy, 11 none; spare bits zero.
            for (std::size_t j = 0; j < markers; ++j)
            {
                for (std::size_t i0 = 0; i0 < individuals; i0 += 4)
                {
                    unsigned byte = 0;
                    for (std::size_t i = i0; i < individuals && i < i0 + 4; ++i)
                    {
                        const char c = g(i, j);
                        const unsigned bits = c == '2' ? 0u : c == '1' ? 2u : c == '0' ? 3u : 1u;
                        byte |= bits << (2 * (i - i0));
                    }
                    bed.put(static_cast<char>(byte));
                }
            }
            bed.close();
        }

        void run(args& a)
        {
            const std::size_t individuals = a.read<std::size_t>("--individuals", "-i", 500);
            const std::size_t markers = a.read<std::size_t>("--markers", "-j", 10000);
            const std::size_t k = a.read<std::size_t>("--components", "-k", 3);
            const std::uint64_t seed = a.read<std::uint64_t>("--seed", "-s", 1);
            const double alpha = a.read<double>("--alpha", nullptr, 0.5);
            const double fst = a.read<double>("--fst", nullptr, 0.1);
            const double p_min = a.read<double>("--p-min", nullptr, 0.05);
            const double p_max = a.read<double>("--p-max", nullptr, 0.95);
            const double missing = a.read<double>("--missing", nullptr, 0.0);
            const double lgm_error = a.read<double>("--lgm-error", nullptr, 0.01);
            const int lgm_digits = a.read<int>("--lgm-digits", nullptr, 6);
            const std::string cin_path = a.read<std::string>("--cin", nullptr, std::string());
            const std::string tree_path = a.read<std::string>("--tin", nullptr, std::string());
            const std::string dgm_path = a.read<std::string>("--dgm", nullptr, std::string());
            const std::string lgm_path = a.read<std::string>("--lgm", nullptr, std::string());
            const std::string bed_path = a.read<std::string>("--bed", nullptr, std::string());
            const std::string qout = a.read<std::string>("--qout", nullptr, std::string());
            const std::string fout = a.read<std::string>("--fout", nullptr, std::string());
            const std::string cout_path = a.read<std::string>("--cout", nullptr, std::string());
            a.validate_empty();

            if (!(lgm_error >= 0.0 && lgm_error < 1.0 / 3.0) || lgm_digits < 1 || lgm_digits > 17)
                throw basic_error<char>("an .lgm parameter is out of range");
            if (!cin_path.empty() && !tree_path.empty())
                throw basic_error<char>("--cin and --tin exclude each other");

            simulation::options opts;
            opts.individuals = individuals;
            opts.markers = markers;
            opts.components = k;
            opts.seed = seed;
            opts.alpha = alpha;
            opts.fst = fst;
            opts.p_min = p_min;
            opts.p_max = p_max;
            opts.missing = missing;
            if (!cin_path.empty())
                opts.c.read(cin_path.c_str());
            else if (!tree_path.empty())
                opts.c = bench::basic_tree_distances::create_c(read_text(tree_path), k);
            const bool rooted = !opts.c.is_empty();
            const simulation::data d = simulation::create(opts);

            if (!dgm_path.empty())
                write_text(dgm_path, [&d](bench::basic_text_sink& out) { d.write_dgm(out); });
            if (!lgm_path.empty())
                write_text(lgm_path,
                           [&](bench::basic_text_sink& out) { d.write_lgm(out, lgm_error, lgm_digits); });
            if (!bed_path.empty())
                write_bed(d.g, bed_path);
            if (!qout.empty())
                write_matrix(qout, d.q);
            if (!fout.empty())
                write_matrix(fout, d.f);
            if (!cout_path.empty())
            {
                if (!rooted)
                    throw basic_error<char>("--cout needs --cin or --tin");
                write_matrix(cout_path, opts.c);
            }
        }
    }
}

int main(int argc, char** argv)
{
    return tarn::entry::main(argc, argv, "tarn-simulate", tarn::simulate_usage, tarn::run);
}
