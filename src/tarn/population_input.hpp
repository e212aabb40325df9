#ifndef TARN_FRONT_POPULATION_INPUT_HPP
#define TARN_FRONT_POPULATION_INPUT_HPP

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "popgen/population_frequencies.hpp"
#include "tarn/error.hpp"
#include "tarn/genotype_input.hpp"
#include "tarn/label_file.hpp"

namespace tarn
{
    /// Labelled populations read from a genotype input and a labels file.
    template <typename T>
    struct basic_population_data
    {
        basic_population_frequencies<T> frequencies;
        std::vector<std::string> individuals;
        /// Markers the genotype input left out, and why.
        std::vector<basic_dropped_marker<char>> dropped;
        std::string format;
    };

    /// Reads what the population commands take: any genotype input tarn
    /// admix takes (see basic_genotype_input), and a labels file with one
    /// label per line in the order of the individuals, where an empty line
    /// or "-" leaves an individual out of every population.
    template <typename T>
    class basic_population_input
    {
    public:
        typedef basic_population_data<T> data_type;

        /// The labels of the file at path, which must name expected
        /// individuals (input names the genotypes in the message).
        static std::vector<std::string> read_labels(const std::string& path, std::size_t expected,
                                                    const std::string& input)
        {
            std::vector<std::string> labels = basic_label_file<char>::read(path);
            _check_count(labels, path, expected, input);
            return labels;
        }

        static data_type read(const std::string& input, const std::string& labels_path)
        {
            // The labels first: a mistake there costs no read of the genotypes.
            const std::vector<std::string> labels = basic_label_file<char>::read(labels_path);
            if (std::all_of(labels.begin(), labels.end(), basic_population_frequencies<T>::is_unlabelled))
                throw basic_error<char>() << "labels '" << labels_path << "' put no individual in a population";
            basic_genotype_data<T> genotypes = basic_genotype_input<T>::read(input);
            _check_count(labels, labels_path, genotypes.individuals.size(), input);
            std::vector<std::string> chromosomes;
            std::vector<std::string> positions;
            chromosomes.reserve(genotypes.markers.size());
            positions.reserve(genotypes.markers.size());
            for (const auto& marker : genotypes.markers)
            {
                chromosomes.push_back(marker.chromosome);
                positions.push_back(marker.position);
            }
            return {basic_population_frequencies<T>(*genotypes.g, labels, std::move(chromosomes), std::move(positions)),
                    std::move(genotypes.individuals), std::move(genotypes.dropped), genotypes.format};
        }

    private:
        static void _check_count(const std::vector<std::string>& labels, const std::string& path,
                                 std::size_t expected, const std::string& input)
        {
            if (labels.size() != expected)
                throw basic_error<char>() << "labels '" << path << "' has " << labels.size()
                                          << (labels.size() == 1 ? " line" : " lines") << ", but '" << input
                                          << "' has " << expected << " individuals";
        }
    };

    using population_input = basic_population_input<double>;
}

#endif
