#ifndef TARN_FRONT_GENOTYPE_INPUT_HPP
#define TARN_FRONT_GENOTYPE_INPUT_HPP

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "genoconv/beagle_reader.hpp"
#include "genoconv/call_rules.hpp"
#include "genoconv/converter.hpp"
#include "genoconv/input_suffixes.hpp"
#include "genoconv/marker.hpp"
#include "genoconv/plink_reader.hpp"
#include "genoconv/vcf_reader.hpp"
#include "tarn/chromosome_names.hpp"
#include "tarn/column_collector.hpp"
#include "tarn/marker_table.hpp"
#include "tarn/input_content.hpp"
#include "tarn/output_guard.hpp"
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
        /// Markers on X, Y, XY or MT left out (they are also in dropped).
        std::size_t non_autosomal = 0;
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
        static constexpr const char* non_autosomal_reason = "not on an autosome (--keep-nonautosomal keeps it)";

        /// The kind of input: "plink", "vcf", "beagle", "dgm" or "lgm", by
        /// its name, or by what it holds where the name does not say (a
        /// gzip-compressed beagle file named Demo1input.gz).
        static std::string kind_of(const std::string& path)
        {
            if (const auto* named = basic_input_suffixes<char>::find(path))
                return named->kind;
            std::error_code ignored;
            if (std::filesystem::is_regular_file(path + ".bed", ignored))
                return "plink";
            const std::string by_content = basic_input_content<char>::kind_of(path);
            if (!by_content.empty())
                return by_content;
            throw basic_error<char>() << "unsupported input '" << path
                                      << "': give a PLINK fileset (.bed or its prefix), a VCF or BCF (.vcf, "
                                         ".vcf.gz, .bcf), a .dgm, a .lgm or a beagle file (.beagle, .beagle.gz)";
        }

        /// What the screen and the logs say of the markers left out for
        /// their chromosome.
        static std::string describe_non_autosomal(std::size_t count)
        {
            return std::to_string(count) + " markers on X, Y, XY or MT left out (--keep-nonautosomal keeps them)";
        }

        /// The path without the extension that names its kind: the default
        /// prefix of the results.
        static std::string base_of(const std::string& path)
        {
            return basic_input_suffixes<char>::strip(path);
        }

        /// The files of the input's set that exist: a PLINK fileset's three,
        /// a matrix with its side lists, or the one file.
        static std::vector<std::string> files_of(const std::string& path)
        {
            std::vector<std::string> files;
            const std::string kind = kind_of(path);
            if (kind == "plink")
            {
                const std::string prefix = basic_plink_reader<char>::get_prefix(path);
                for (const char* extension : {".bed", ".bim", ".fam"})
                    files.push_back(prefix + extension);
            }
            else
            {
                files.push_back(path);
                if (kind == "dgm" || kind == "lgm")
                    for (const std::string& list : basic_side_lists<char>::files(path))
                        files.push_back(list);
            }
            return files;
        }

        /// Other inputs beside path whose results would have the same
        /// default prefix: hm3.bcf beside hm3.vcf.gz, hm3.dgm beside hm3.bed.
        static std::vector<std::string> namesakes(const std::string& path)
        {
            const std::string base = base_of(path);
            const std::vector<std::string> own = files_of(path);
            std::vector<std::string> found;
            for (const auto& entry : basic_input_suffixes<char>::table)
            {
                const std::string other = base + entry.suffix;
                std::error_code ignored;
                if (!std::filesystem::is_regular_file(other, ignored))
                    continue;
                bool is_own = false;
                for (const std::string& file : own)
                    is_own = is_own || basic_output_guard<char>::same_file(file, other);
                // One PLINK fileset is one input, whichever of its files is named.
                if (!is_own && !(kind_of(path) == "plink" && std::string(entry.kind) == "plink"))
                    found.push_back(other);
            }
            return found;
        }

        /// keep_nonautosomal: fit markers on X, Y, XY and MT too, which the
        /// model takes for diploid in every individual.
        static data_type read(const std::string& path, bool keep_nonautosomal = false)
        {
            const std::string kind = kind_of(path);
            data_type data;
            if (kind == "plink")
                _read_plink(path, data, keep_nonautosomal);
            else if (kind == "vcf")
                _read_vcf(path, data, keep_nonautosomal);
            else if (kind == "beagle")
                _read_beagle(path, data, keep_nonautosomal);
            else if (kind == "dgm")
                _read_dgm(path, data, keep_nonautosomal);
            else
                _read_lgm(path, data, keep_nonautosomal);
            if (data.g->get_width() == 0)
                throw basic_error<char>() << "no markers left to fit in '" << path << "'";
            return data;
        }

    private:
        /// True, counting it, when marker is to be left out for its chromosome.
        static bool _leave_out(const basic_marker<char>& marker, bool keep_nonautosomal, data_type& data)
        {
            if (keep_nonautosomal || basic_chromosome_names<char>::is_autosome(marker.chromosome))
                return false;
            data.dropped.push_back({marker, non_autosomal_reason});
            ++data.non_autosomal;
            return true;
        }

        /// Streams a hard-call reader into data, leaving out markers
        /// without a call.
        /// expected_width: the reader's marker count, 0 when unknown.
        template <typename TRead>
        static void _collect_calls(std::size_t height, std::size_t expected_width, bool keep_nonautosomal,
                                   data_type& data, TRead&& read)
        {
            basic_column_collector<T> collector(height, expected_width);
            basic_marker<char> marker;
            std::vector<char> codes;
            while (read(marker, codes))
            {
                if (_leave_out(marker, keep_nonautosomal, data))
                    continue;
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
        static void _collect_likelihoods(std::size_t height, bool keep_nonautosomal, data_type& data, TRead&& read)
        {
            basic_column_collector<T> collector(height);
            basic_marker<char> marker;
            std::vector<double> likelihoods;
            while (read(marker, likelihoods))
            {
                if (_leave_out(marker, keep_nonautosomal, data))
                    continue;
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

        static void _read_plink(const std::string& path, data_type& data, bool keep_nonautosomal)
        {
            basic_plink_reader<char> reader(basic_plink_reader<char>::get_prefix(path));
            data.format = "PLINK fileset";
            data.individuals = reader.get_individuals();
            _collect_calls(data.individuals.size(), reader.get_marker_count(), keep_nonautosomal, data,
                           [&reader](basic_marker<char>& m, std::vector<char>& c) { return reader.read(m, c); });
        }

        static void _read_vcf(const std::string& path, data_type& data, bool keep_nonautosomal)
        {
            basic_vcf_reader<char> reader(path);
            std::vector<typename basic_vcf_reader<char>::passed_over> passed_over;
            reader.list_passed_over(&passed_over);
            data.individuals = reader.get_individuals();
            const std::size_t n = data.individuals.size();
            if (reader.has_format_field("GT") || !(reader.has_format_field("GL") || reader.has_format_field("PL")))
            {
                data.format = "VCF/BCF, hard calls (GT)";
                _collect_calls(n, 0, keep_nonautosomal, data,
                               [&reader](basic_marker<char>& m, std::vector<char>& c) { return reader.read(m, c); });
            }
            else
            {
                data.format = "VCF/BCF, genotype likelihoods (GL or PL)";
                _collect_likelihoods(n, keep_nonautosomal, data, [&reader](basic_marker<char>& m, std::vector<double>& l) {
                    return reader.read(m, l, std::string());
                });
            }
            for (const auto& site : passed_over)
                data.dropped.push_back({site.marker, site.reason});
        }

        static void _read_beagle(const std::string& path, data_type& data, bool keep_nonautosomal)
        {
            basic_beagle_reader<char> reader(path);
            data.format = "beagle genotype likelihoods";
            data.individuals = reader.get_individuals();
            _collect_likelihoods(data.individuals.size(), keep_nonautosomal, data,
                                 [&reader](basic_marker<char>& m, std::vector<double>& l) { return reader.read(m, l); });
        }

        static void _read_dgm(const std::string& path, data_type& data, bool keep_nonautosomal)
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
                else if (_leave_out(markers[j], keep_nonautosomal, data))
                {
                    // Blanked, to go with the columns without a call.
                    for (std::size_t i = 0; i < packed.get_height(); ++i)
                        packed.set(i, j, '3');
                }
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
        static void _read_lgm(const std::string& path, data_type& data, bool keep_nonautosomal)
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
                if (_leave_out(markers[j], keep_nonautosomal, data))
                    continue;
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
