#ifndef TARN_GENOCONV_CALL_RULES_HPP
#define TARN_GENOCONV_CALL_RULES_HPP

#include <cstddef>
#include <vector>

namespace tarn
{
    /// What a marker's cells say, as genoconv and the front command judge it
    /// before a column goes into a genotype matrix. Codes are one char per
    /// individual ('0', '1', '2', else missing); likelihoods are three
    /// blocks of n values, one block per genotype.
    template <typename T>
    class basic_call_rules
    {
    public:
        /// Whether a marker's codes hold at least one call.
        static bool has_call(const std::vector<char>& codes)
        {
            for (const char c : codes)
                if (c == '0' || c == '1' || c == '2')
                    return true;
            return false;
        }

        /// Whether any individual's three likelihoods tell the genotypes
        /// apart; equal ones say what a missing call says.
        static bool has_information(const std::vector<T>& likelihoods, std::size_t n)
        {
            for (std::size_t i = 0; i < n; ++i)
                if (likelihoods[i] != likelihoods[n + i] || likelihoods[n + i] != likelihoods[2 * n + i])
                    return true;
            return false;
        }

        /// A triple of zeros rates every genotype impossible, and no fit
        /// could give such a call a positive probability; it says nothing
        /// about the call, so it becomes three equal values. Returns how
        /// many triples were mended.
        static std::size_t mend_zero_calls(std::vector<T>& likelihoods, std::size_t n)
        {
            std::size_t mended = 0;
            for (std::size_t i = 0; i < n; ++i)
                if (likelihoods[i] == T(0) && likelihoods[n + i] == T(0) && likelihoods[2 * n + i] == T(0))
                {
                    likelihoods[i] = likelihoods[n + i] = likelihoods[2 * n + i] = T(1);
                    ++mended;
                }
            return mended;
        }
    };
}

#endif
