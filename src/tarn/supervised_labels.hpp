#ifndef TARN_FRONT_SUPERVISED_LABELS_HPP
#define TARN_FRONT_SUPERVISED_LABELS_HPP

#include <algorithm>
#include <cstddef>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qf/forced_grouping.hpp"
#include "tarn/error.hpp"
#include "tarn/label_file.hpp"
#include "tarn/matrix.hpp"

namespace tarn
{
    /// A supervised fit's labels: one line per individual, in the input's
    /// order, naming its population or "-" for unknown. The distinct labels,
    /// sorted, are components 0 .. L-1; a labelled individual is held to its
    /// component. The fit is a forced grouping made in memory: population p
    /// < L has its component's bounds [1, 1] and every other [0, 0]; the
    /// unknown ones, population L, are free.
    template <typename T>
    class basic_supervised_labels
    {
    public:
        /// Per individual, its label's component, or unknown.
        static constexpr std::size_t unknown = static_cast<std::size_t>(-1);

        std::vector<std::string> names;
        std::vector<std::size_t> components;

        basic_supervised_labels(const std::string& path, std::size_t individuals)
        {
            const std::vector<std::string> labels = basic_label_file<char>::read(path);
            if (labels.size() != individuals)
                throw basic_error<char>() << "'" << path << "' has " << labels.size() << " labels, but the input has "
                                          << individuals << " individuals";
            for (const std::string& label : labels)
                if (!basic_label_file<char>::is_none(label))
                    names.push_back(label);
            std::sort(names.begin(), names.end());
            names.erase(std::unique(names.begin(), names.end()), names.end());
            for (const std::string& label : labels)
                components.push_back(basic_label_file<char>::is_none(label) ? unknown
                                                  : static_cast<std::size_t>(
                                                        std::lower_bound(names.begin(), names.end(), label) -
                                                        names.begin()));
            if (names.empty())
                throw basic_error<char>() << "'" << path << "' labels no individual";
        }

        /// The grouping of a fit of k components; k must be at least the
        /// number of labels.
        std::unique_ptr<basic_forced_grouping<T>> grouping(std::size_t k) const
        {
            if (k < names.size())
                throw basic_error<char>() << "K=" << k << " is below the number of labels (" << names.size()
                                          << ") of the supervised fit";
            const std::size_t free = names.size();
            std::vector<std::size_t> assignments;
            for (const std::size_t c : components)
                assignments.push_back(c == unknown ? free : c);
            std::vector<basic_matrix<T>> bounds;
            const std::size_t populations = k > free + 1 ? k : free + 1;
            for (std::size_t p = 0; p < populations; ++p)
            {
                basic_matrix<T> b(2 * k, 1);
                for (std::size_t c = 0; c < k; ++c)
                {
                    const bool held = p < free;
                    b[c] = held && c == p ? T(1) : T(0);
                    b[k + c] = held ? (c == p ? T(1) : T(0)) : T(1);
                }
                bounds.push_back(b);
            }
            return std::make_unique<basic_forced_grouping<T>>(std::move(assignments), std::move(bounds), k);
        }

        std::size_t labelled() const
        {
            std::size_t count = 0;
            for (const std::size_t c : components)
                count += c != unknown;
            return count;
        }

        /// "component 1 = CEU, component 2 = YRI; 108 of 219 individuals labelled"
        std::string describe() const
        {
            std::ostringstream out;
            for (std::size_t c = 0; c < names.size(); ++c)
                out << (c == 0 ? "" : ", ") << "component " << c + 1 << " = " << names[c];
            out << "; " << labelled() << " of " << components.size() << " individuals labelled";
            return out.str();
        }
    };
}

#endif
