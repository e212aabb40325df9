#ifndef QF_FORCED_GROUPING_HPP
#define QF_FORCED_GROUPING_HPP

#include <cstddef>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tarn/error.hpp"
#include "tarn/matrix.hpp"
#include "tarn/messages.hpp"

namespace tarn
{
    /// A --force file: the population of every individual and, per
    /// population, the lower and upper bound of each Q component. Immutable
    /// once constructed; every B vector it holds has passed the checks.
    template <typename T>
    class basic_forced_grouping
    {
    public:
        /// Population index of each individual, in file order.
        std::vector<std::size_t> assignments;

        /// One 2K x 1 vector per population index 0 .. P: the K minimums,
        /// then the K maximums.
        std::vector<basic_matrix<T>> b_vectors;

        /// N, the number of individuals.
        std::size_t individuals = 0;

        /// K, the number of components.
        std::size_t components = 0;

        explicit basic_forced_grouping(const char* path)
        {
            try
            {
                std::istringstream stream(_strip_comments(path));
                if (!(stream >> individuals) || individuals == 0)
                    throw basic_error<char>("error parsing number of individuals");
                if (!(stream >> components) || components == 0)
                    throw basic_error<char>("error parsing number of components");

                // Nothing is reserved from the counts: they come from the file
                // and a huge one must fail on the missing data, not on memory.
                std::size_t largest = 0;
                for (std::size_t n = 1; n <= individuals; ++n)
                {
                    std::size_t index = 0;
                    if (!(stream >> index))
                        throw basic_error<char>() << "error parsing component assignment for individual " << n;
                    assignments.push_back(index);
                    if (index > largest)
                        largest = index;
                }

                // Counting with p <= largest (rather than up to largest + 1)
                // stays finite even for the largest index the type can hold;
                // the read fails as soon as the text runs out.
                for (std::size_t p = 0;; ++p)
                {
                    basic_matrix<T> b;
                    try
                    {
                        b.read(stream);
                    }
                    catch (const std::exception& e)
                    {
                        throw basic_error<char>() << "error reading B vector for population index " << p << ": "
                                                  << e.what();
                    }
                    b_vectors.push_back(std::move(b));
                    if (p == largest)
                        break;
                }

                _validate(stream);
            }
            catch (const std::exception& e)
            {
                throw basic_error<char>() << "failed to read forced-grouping file '" << path << "': " << e.what();
            }
        }

        /// A grouping made in memory by a program (the front's supervised
        /// fit): population indices, their bound vectors and K, checked as a
        /// file's are.
        basic_forced_grouping(std::vector<std::size_t> assignments_, std::vector<basic_matrix<T>> b_vectors_,
                              std::size_t components_)
            : assignments(std::move(assignments_))
            , b_vectors(std::move(b_vectors_))
            , individuals(assignments.size())
            , components(components_)
        {
            for (std::size_t i = 0; i < individuals; ++i)
                if (assignments[i] >= b_vectors.size())
                    throw basic_error<char>() << "error parsing component assignment for individual " << i + 1;
            std::istringstream nothing;
            _validate(nothing);
        }

        std::size_t get_n() const { return individuals; }
        std::size_t get_k() const { return components; }

        /// The lower bound of component k (from 0) for individual i (from 0).
        T get_minimum(std::size_t i, std::size_t k) const
        {
            return b_vectors[assignments[i]][k];
        }

        /// The upper bound of component k (from 0) for individual i (from 0).
        T get_maximum(std::size_t i, std::size_t k) const
        {
            return b_vectors[assignments[i]][components + k];
        }

        void validate_q(const basic_matrix<T>& q) const
        {
            if (q.get_width() != components)
                throw basic_error<char>() << "inconsistent number of components specified in forced-grouping file ("
                                          << components << ") and " << q.get_size_str() << " Q matrix";
            if (q.get_height() != individuals)
                throw basic_error<char>() << "inconsistent number of individuals specified in forced-grouping file ("
                                          << individuals << ") and " << q.get_size_str() << " Q matrix";
            for (std::size_t i = 0; i < individuals; ++i)
            {
                for (std::size_t k = 0; k < components; ++k)
                {
                    const T value = q(i, k);
                    const T minimum = get_minimum(i, k);
                    const T maximum = get_maximum(i, k);
                    // Written so that a NaN cell fails.
                    if (!(minimum <= value && value <= maximum))
                        throw basic_error<char>() << "inconsistent Q matrix cell [" << i + 1 << "," << k + 1 << "] ("
                                                  << value << ") is outside the range specified in the forced-grouping file "
                                                  << minimum << " to " << maximum;
                }
            }
        }

        /// The file's text without comment lines (first character '#') and
        /// empty lines; each kept line is followed by a newline.
        static std::string _strip_comments(const char* path)
        {
            std::ifstream in(path);
            if (!in.is_open())
                throw basic_error<char>("error opening file");
            std::string result;
            std::string line;
            std::size_t line_number = 0;
            for (;;)
            {
                ++line_number;
                if (!std::getline(in, line))
                {
                    if (in.eof() && !in.bad())
                        return result;
                    throw basic_messages<char>::reading_failed() << " at line " << line_number;
                }
                if (line.empty() || line[0] == '#')
                    continue;
                result += line;
                result += '\n';
            }
        }

        /// The checks after parsing, with the stream positioned after the
        /// last B vector.
        void _validate(std::istringstream& stream) const
        {
            std::string token;
            if (stream >> token)
                throw basic_error<char>() << "invalid token encountered at end of file: " << token;
            if (individuals < 2)
                throw basic_error<char>() << "invalid number of individuals: " << individuals
                                          << "; expected at least 2";
            if (components < 2)
                throw basic_error<char>() << "invalid number of components: " << components
                                          << "; expected at least 2";
            // The Q step and the initial draw use the vector of every
            // population that occurs, so every vector read is checked, and a
            // file with fewer vectors than components is refused rather than
            // leaving component-indexed populations without bounds.
            if (b_vectors.size() < components)
                throw basic_error<char>() << "invalid number of B vectors: " << b_vectors.size()
                                          << "; expected at least " << components;
            for (std::size_t p = 0; p < b_vectors.size(); ++p)
                _validate_b_vector(p, b_vectors[p]);
        }

    private:
        void _validate_b_vector(std::size_t p, const basic_matrix<T>& b) const
        {
            const std::size_t k_count = components;
            if (b.get_height() != 2 * k_count || b.get_width() != 1)
                throw basic_error<char>() << "invalid B vector for population index " << p << ": size "
                                          << b.get_size_str() << " does not match expected [" << 2 * k_count
                                          << "x1]";
            T minimums = 0;
            for (std::size_t k = 0; k < k_count; ++k)
                minimums += b[k];
            if (minimums > 1)
                throw basic_error<char>() << "invalid B vector for population index " << p
                                          << ": the sum of the first " << k_count << " values is greater than 1";
            T maximums = 0;
            for (std::size_t k = 0; k < k_count; ++k)
                maximums += b[k_count + k];
            if (maximums < 1)
                throw basic_error<char>() << "invalid B vector for population index " << p
                                          << ": the sum of the last " << k_count << " values is less than 1";
            for (std::size_t c = 0; c < 2 * k_count; ++c)
                if (b[c] < 0 || b[c] > 1)
                    throw basic_error<char>() << "invalid B vector for population index " << p << ": cell " << c + 1
                                              << " (" << b[c] << ") is not between 0 and 1";
            for (std::size_t k = 0; k < k_count; ++k)
                if (b[k_count + k] < b[k])
                    throw basic_error<char>() << "invalid B vector for population " << p << ": cell " << k + 1 << " ("
                                              << b[k] << ") is greater than cell " << k + 1 + k_count << " ("
                                              << b[k_count + k] << ")";
        }
    };

    using forced_grouping = basic_forced_grouping<double>;
}

#endif
