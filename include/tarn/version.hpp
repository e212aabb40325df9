#ifndef TARN_VERSION_HPP
#define TARN_VERSION_HPP

#include <ostream>

namespace tarn
{
    /// The banner printed by --version; the first line names the program and
    /// the version that scripts may parse.
    template <typename TChar>
    class basic_version
    {
    public:
        static constexpr unsigned major = 0;
        static constexpr unsigned minor = 1;
        static constexpr unsigned build = 7666;
        static constexpr unsigned revision = 41124;

        static void write(const TChar* program, std::basic_ostream<TChar>& out)
        {
            out << "kavet/" << program << ' ' << major << '.' << minor << '.'
                << build << '.' << revision << std::endl;
            out << "Copyright (c) 2026 the tarn developers" << std::endl;
            out << "The tarn project <tarn-dev@lists.tarn-project.org>" << std::endl;
        }
    };

    using version = basic_version<char>;
}

#endif
