#ifndef TARN_FRONT_EXTERNAL_COMMAND_HPP
#define TARN_FRONT_EXTERNAL_COMMAND_HPP

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace tarn
{
    /// Runs the programs that extend tarn as git and cargo run theirs:
    /// `tarn NAME args` runs tarn-NAME found beside tarn itself, else on
    /// PATH, in place of tarn (its exit status is tarn's).
    template <typename TChar>
    class basic_external_command
    {
    public:
        /// The directory of the running program, from /proc/self/exe; empty
        /// when the system does not say.
        static std::string own_directory()
        {
            char buffer[PATH_MAX];
            const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
            if (n <= 0)
                return std::string();
            const std::string path(buffer, static_cast<std::size_t>(n));
            const std::size_t slash = path.find_last_of('/');
            return slash == std::string::npos ? std::string() : path.substr(0, slash);
        }

        /// The program name on PATH or beside tarn, or empty.
        static std::string find(const std::string& program)
        {
            const std::string beside = own_directory() + "/" + program;
            if (!own_directory().empty() && ::access(beside.c_str(), X_OK) == 0)
                return beside;
            const char* path = std::getenv("PATH");
            if (path == nullptr)
                return std::string();
            const std::string list(path);
            std::size_t start = 0;
            for (;;)
            {
                const std::size_t colon = list.find(':', start);
                std::string directory = list.substr(start, colon == std::string::npos ? colon : colon - start);
                if (directory.empty())
                    directory = ".";
                const std::string candidate = directory + "/" + program;
                if (::access(candidate.c_str(), X_OK) == 0)
                    return candidate;
                if (colon == std::string::npos)
                    return std::string();
                start = colon + 1;
            }
        }

        /// Replaces this process with program (argv[0] = program) and the
        /// arguments; returns only when that fails, with errno set.
        static void exec(const std::string& program, const std::vector<std::string>& arguments)
        {
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const std::string& a : arguments)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
        }
    };

    using external_command = basic_external_command<char>;
}

#endif
