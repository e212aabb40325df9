// Instantiates every member of the core templates for the types the programs
// use, so that a member no program calls yet still has to compile.

#include "tarn/args.hpp"
#include "tarn/discrete_genotype_matrix.hpp"
#include "tarn/error.hpp"
#include "tarn/genotype_matrix_factory.hpp"
#include "tarn/likelihood_genotype_matrix.hpp"
#include "tarn/matrix.hpp"
#include "tarn/verification.hpp"
#include "tarn/version.hpp"

namespace tarn
{
    template class basic_error<char>;
    template class basic_args<char>;
    template class basic_matrix<double>;
    template class basic_matrix<char>;
    template class basic_discrete_genotype_matrix<double>;
    template class basic_likelihood_genotype_matrix<double>;
    template class basic_genotype_matrix_factory<double>;
    template class basic_verification<double>;
    template class basic_version<char>;
}
