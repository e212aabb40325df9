#ifndef TARN_FRONT_GENOTYPE_INPUT_HPP
#define TARN_FRONT_GENOTYPE_INPUT_HPP

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "genoconv/beagle_reader.hpp"
#include "genoconv/call_rules.hpp"
#include "genoconv/converter.hpp"
#include "genoconv/marker.hpp"
#include "genoconv/plink_reader.hpp"
#include "genoconv/vcf_reader.hpp"
#include "tarn/column_collector.hpp"
#include "tarn/marker_table.hpp"
#include "tarn/side_lists.hpp"
#include "tarn/discrete_genotype_matrix.hpp"
#include "tarn/error.hpp"
#include "tarn/genotype_matrix.hpp"
#include "tarn/genotype_matrix_factory.hpp"
#include "tarn/packed_genotypes.hpp"

namespace tarn
{
    /// The genotypes of a fit with what they are: the individuals, the
    /// marker of every column, and every marker left out and why.
    template <typename T>
    struct basic_genotype_data
    {
        std::unique_ptr<basic_genotype_matrix<T>> g;
        std::vector<std::string> individuals;
        std::vector<basic_marker<char>> markers;
        std::vector<basic_dropped_marker<char>> dropped;
        /// Likelihood triples of zeros read as missing calls.
        std::size_t mended_calls = 0;
        std::string format;
    };

    /// Reads what `tarn admix` and `tarn project` take: a PLINK fileset (its
    /// .bed or its prefix), a VCF or BCF (plain, gzip or bgzip), a .dgm, a
    /// .lgm, or a beagle likelihood file (plain or gzip), with the readers
    /// genoconv and the fitting programs use.
    template <typename T>
    class basic_genotype_input
    {
    public:
        typedef basic_genotype_data<T> data_type;

        static constexpr const char* all_missing_reason = "every call missing";
        static constexpr const char* no_information_reason = "no call tells the genotypes apart";

        /// The kind of input: "plink", "vcf", "beagle", "dgm" or "lgm".
        static std::string kind_of(const std::string& path)
        {
            if (_ends_with(path, ".dgm"))
                return "dgm";
            if (_ends_with(path, ".lgm"))
                return "lgm";
            try
            {
                return basic_converter<char>::guess_format(path);
            }
            catch (const basic_error<char>&)
            {
                throw basic_error<char>() << "unsupported input '" << path
                                          << "': give a PLINK fileset (.bed or its prefix), a VCF or BCF (.vcf, "
                                             ".vcf.gz, .bcf), a .dgm, a .lgm or a beagle file (.beagle, .beagle.gz)";
            }
        }

        /// The path without the extension that names its kind: the default
        /// prefix of the results.
        static std::string base_of(const std::string& path)
        {
            for (const char* ext : {".bed", ".bim", ".fam", ".vcf.gz", ".vcf.bgz", ".vcf", ".bcf", ".beagle.gz",
                                    ".beagle", ".dgm", ".lgm"})
                if (_ends_with(path, ext))
                    return path.substr(0, path.size() - std::char_traits<char>::length(ext));
            return path;
        }

        static data_type read(const std::string& path)
        {
            const std::string kind = kind_of(path);
            data_type data;
            if (kind == "plink")
                _read_plink(path, data);
            else if (kind == "vcf")
                _read_vcf(path, data);
            else if (kind == "beagle")
                _read_beagle(path, data);
            else if (kind == "dgm")
                _read_dgm(path, data);
            else
                _read_lgm(path, data);
            if (data.g->get_width() == 0)
                throw basic_error<char>() << "no markers left to fit in '" << path << "'";
            return data;
        }

    private:
        static bool _ends_with(const std::string& text, const char* suffix)
        {
            const std::size_t n = std::char_traits<char>::length(suffix);
            return text.size() > n && text.compare(text.size() - n, n, suffix) == 0;
        }

        /// Streams a hard-call reader into data, leaving out markers
        /// without a call.
        /// expected_width: the reader's marker count, 0 when unknown.
        template <typename TRead>
        static void _collect_calls(std::size_t height, std::size_t expected_width, data_type& data, TRead&& read)
        {
            basic_column_collector<T> collector(height, expected_width);
            basic_marker<char> marker;
            std::vector<char> codes;
            while (read(marker, codes))
            {
                if (!basic_call_rules<double>::has_call(codes))
                {
                    data.dropped.push_back({marker, all_missing_reason});
                    continue;
                }
                collector.add_calls(codes);
                data.markers.push_back(marker);
            }
            data.g = collector.finish_calls();
        }

        template <typename TRead>
        static void _collect_likelihoods(std::size_t height, data_type& data, TRead&& read)
        {
            basic_column_collector<T> collector(height);
            basic_marker<char> marker;
            std::vector<double> likelihoods;
            while (read(marker, likelihoods))
            {
                data.mended_calls += basic_call_rules<double>::mend_zero_calls(likelihoods, height);
                if (!basic_call_rules<double>::has_information(likelihoods, height))
                {
                    data.dropped.push_back({marker, no_information_reason});
                    continue;
                }
                collector.add_likelihoods(likelihoods);
                data.markers.push_back(marker);
            }
            data.g = collector.finish_likelihoods();
        }

        static void _read_plink(const std::string& path, data_type& data)
        {
            basic_plink_reader<char> reader(basic_plink_reader<char>::get_prefix(path));
            data.format = "PLINK fileset";
            data.individuals = reader.get_individuals();
            _collect_calls(data.individuals.size(), reader.get_marker_count(), data,
                           [&reader](basic_marker<char>& m, std::vector<char>& c) { return reader.read(m, c); });
        }

        static void _read_vcf(const std::string& path, data_type& data)
        {
            basic_vcf_reader<char> reader(path);
            std::vector<typename basic_vcf_reader<char>::passed_over> passed_over;
            reader.list_passed_over(&passed_over);
            data.individuals = reader.get_individuals();
            const std::size_t n = data.individuals.size();
            if (reader.has_format_field("GT") || !(reader.has_format_field("GL") || reader.has_format_field("PL")))
            {
                data.format = "VCF/BCF, hard calls (GT)";
                _collect_calls(n, 0, data,
                               [&reader](basic_marker<char>& m, std::vector<char>& c) { return reader.read(m, c); });
            }
            else
            {
                data.format = "VCF/BCF, genotype likelihoods (GL or PL)";
                _collect_likelihoods(n, data, [&reader](basic_marker<char>& m, std::vector<double>& l) {
                    return reader.read(m, l, std::string());
                });
            }
            for (const auto& site : passed_over)
                data.dropped.push_back({site.marker, site.reason});
        }

        static void _read_beagle(const std::string& path, data_type& data)
        {
            basic_beagle_reader<char> reader(path);
            data.format = "beagle genotype likelihoods";
            data.individuals = reader.get_individuals();
            _collect_likelihoods(data.individuals.size(), data,
                                 [&reader](basic_marker<char>& m, std::vector<double>& l) { return reader.read(m, l); });
        }

        static void _read_dgm(const std::string& path, data_type& data)
        {
            data.format = "hard-call matrix (.dgm)";
            basic_packed_genotypes<char> packed;
            packed.read(path.c_str());
            const std::size_t width = packed.get_width();
            std::vector<basic_marker<char>> markers = basic_side_lists<char>::markers(path, width);
            std::vector<bool> empty(width, false);
            for (std::size_t j = 0; j < width; ++j)
            {
                std::size_t counts[4];
                packed.count_column(j, counts);
                empty[j] = counts[3] == packed.get_height();
            }
            for (std::size_t j = 0; j < width; ++j)
                if (empty[j])
                    data.dropped.push_back({markers[j], all_missing_reason});
                else
                    data.markers.push_back(markers[j]);
            const std::size_t height = packed.get_height();
            packed.remove_all_missing_markers();
            if (packed.get_width() == 0)
                packed = basic_packed_genotypes<char>(height, 0);
            data.individuals = basic_side_lists<char>::individuals(path, height);
            data.g = std::make_unique<basic_discrete_genotype_matrix<T>>(std::move(packed));
        }

        /// Markers whose calls all carry no information are left out, as
        /// they are from every other input, so that one data set gives the
        /// same columns (and the same start) whatever file it comes in.
        static void _read_lgm(const std::string& path, data_type& data)
        {
            data.format = "likelihood matrix (.lgm)";
            std::unique_ptr<basic_genotype_matrix<T>> g = basic_genotype_matrix_factory<T>::create(path);
            const basic_likelihood_genotype_matrix<T>& l = *g->as_lgm();
            const std::size_t height = g->get_height();
            const std::size_t width = g->get_width();
            const std::vector<basic_marker<char>> markers = basic_side_lists<char>::markers(path, width);
            data.individuals = basic_side_lists<char>::individuals(path, height);
            std::vector<double> column(3 * height);
            const auto load = [&](std::size_t j) {
                for (std::size_t i = 0; i < height; ++i)
                {
                    column[i] = static_cast<double>(l.get_g0()(i, j));
                    column[height + i] = static_cast<double>(l.get_g1()(i, j));
                    column[2 * height + i] = static_cast<double>(l.get_g2()(i, j));
                }
                return basic_call_rules<double>::has_information(column, height);
            };
            std::vector<bool> kept(width);
            for (std::size_t j = 0; j < width; ++j)
            {
                kept[j] = load(j);
                if (kept[j])
                    data.markers.push_back(markers[j]);
                else
                    data.dropped.push_back({markers[j], no_information_reason});
            }
            if (data.dropped.empty())
            {
                data.g = std::move(g);
                return;
            }
            basic_column_collector<T> collector(height);
            for (std::size_t j = 0; j < width; ++j)
                if (kept[j] && load(j))
                    collector.add_likelihoods(column);
            g.reset();
            data.g = collector.finish_likelihoods();
        }
    };

    using genotype_data = basic_genotype_data<double>;
    using genotype_input = basic_genotype_input<double>;
}

#endif
