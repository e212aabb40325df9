// tarn-simulate: writes genotype files of any size from a known Q and F (see
// simulation.hpp for the model), with the true Q, F and, for mvgfit data, the
// rooted covariance C that generated F.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <algorithm>
#include <cctype>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/simulation.hpp"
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
            "  --cout <path>             write the C used (with --cin or --tree)\n";

        /// Buffered writing with printf formatting: the files are large and
        /// a formatted stream insertion per cell would dominate.
        class basic_buffered_file
        {
        public:
            explicit basic_buffered_file(const std::string& path) : _path(path), _file(std::fopen(path.c_str(), "wb"))
            {
                if (_file == nullptr)
                    throw basic_error<char>() << "failed to create '" << path << "'";
                _buffer.reserve(1 << 20);
            }

            ~basic_buffered_file()
            {
                if (_file != nullptr)
                    std::fclose(_file);
            }

            void put(char c)
            {
                _buffer.push_back(c);
                if (_buffer.size() >= (1 << 20))
                    _flush();
            }

            void put(const char* s)
            {
                while (*s != '\0')
                    put(*s++);
            }

            void put_number(double value, int digits)
            {
                char text[64];
                std::snprintf(text, sizeof text, "%.*g", digits, value);
                put(text);
            }

            void put_size(std::size_t value) { put(std::to_string(value).c_str()); }

            void close()
            {
                _flush();
                const bool failed = std::ferror(_file) != 0;
                const int status = std::fclose(_file);
                _file = nullptr;
                if (failed || status != 0)
                    throw basic_error<char>() << "failed to write '" << _path << "'";
            }

        private:
            void _flush()
            {
                if (!_buffer.empty())
                    std::fwrite(_buffer.data(), 1, _buffer.size(), _file);
                _buffer.clear();
            }

            std::string _path;
            std::FILE* _file;
            std::string _buffer;
        };

        std::string read_text(const std::string& path)
        {
            std::ifstream in(path);
            if (!in.is_open())
                throw basic_error<char>() << "failed to open tree '" << path << "'";
            std::ostringstream text;
            text << in.rdbuf();
            return text.str();
        }

        void write_matrix(const basic_matrix<double>& m, const std::string& path)
        {
            basic_buffered_file out(path);
            out.put_size(m.get_height());
            out.put(' ');
            out.put_size(m.get_width());
            out.put('\n');
            for (std::size_t r = 0; r < m.get_height(); ++r)
            {
                for (std::size_t c = 0; c < m.get_width(); ++c)
                {
                    if (c > 0)
                        out.put('\t');
                    out.put_number(m(r, c), 17);
                }
                out.put('\n');
            }
            out.close();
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
                basic_buffered_file fam(prefix + ".fam");
                for (std::size_t i = 0; i < individuals; ++i)
                {
                    const std::string id = "ind" + std::to_string(i + 1);
                    fam.put((id + " " + id + " 0 0 0 -9\n").c_str());
                }
                fam.close();
            }
            {
                basic_buffered_file bim(prefix + ".bim");
                for (std::size_t j = 0; j < markers; ++j)
                    bim.put(("1\tsnp" + std::to_string(j + 1) + "\t0\t" + std::to_string(j + 1) + "\tA\tG\n").c_str());
                bim.close();
            }
            basic_buffered_file bed(path);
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

            bench::basic_simulation<double>::options opts;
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
            const bench::basic_simulation<double>::data d = bench::basic_simulation<double>::create(opts);
            const basic_matrix<char>& g = d.g;

            if (!dgm_path.empty())
            {
                basic_buffered_file out(dgm_path);
                out.put_size(individuals);
                out.put(' ');
                out.put_size(markers);
                out.put('\n');
                for (std::size_t i = 0; i < individuals; ++i)
                {
                    for (std::size_t j = 0; j < markers; ++j)
                    {
                        if (j > 0)
                            out.put('\t');
                        out.put(g(i, j));
                    }
                    out.put('\n');
                }
                out.close();
            }
            if (!lgm_path.empty())
            {
                // The observed genotype gets 1 - 2 e and the two others e; a
                // missing cell gets 1 for all three and carries no information.
                basic_buffered_file out(lgm_path);
                for (int code = 0; code < 3; ++code)
                {
                    if (code > 0)
                        out.put('\n');
                    out.put_size(individuals);
                    out.put(' ');
                    out.put_size(markers);
                    out.put('\n');
                    for (std::size_t i = 0; i < individuals; ++i)
                    {
                        for (std::size_t j = 0; j < markers; ++j)
                        {
                            if (j > 0)
                                out.put('\t');
                            const char cell = g(i, j);
                            double value = 1.0;
                            if (cell != '3')
                                value = (cell - '0' == code) ? 1.0 - 2.0 * lgm_error : lgm_error;
                            out.put_number(value, lgm_digits);
                        }
                        out.put('\n');
                    }
                }
                out.close();
            }
            if (!bed_path.empty())
                write_bed(g, bed_path);
            if (!qout.empty())
                write_matrix(d.q, qout);
            if (!fout.empty())
                write_matrix(d.f, fout);
            if (!cout_path.empty())
            {
                if (!rooted)
                    throw basic_error<char>("--cout needs --cin or --tin");
                write_matrix(opts.c, cout_path);
            }
        }
    }
}

int main(int argc, char** argv)
{
    return tarn::entry::main(argc, argv, "tarn-simulate", tarn::simulate_usage, tarn::run);
}
