#ifndef TARN_FRONT_PYTHON_TOOL_HPP
#define TARN_FRONT_PYTHON_TOOL_HPP

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tarn/external_command.hpp"

#ifndef TARN_SOURCE_SCRIPTS
#define TARN_SOURCE_SCRIPTS ""
#endif

namespace tarn
{
    /// `tarn sweep`, `tarn qplot` and `tarn treeplot`: the Python tools,
    /// installed beside tarn as tarn-NAME, and found as every other
    /// tarn-NAME is: beside tarn, else on PATH. A build makes the same
    /// commands in its tools/ folder (two up from src/tarn/); without those
    /// the checkout's script runs.
    template <typename TChar>
    class basic_python_tool
    {
    public:
        /// Replaces this process with the tool; returns 1, having said why,
        /// only when there is none to run.
        static int run(const std::string& command, const std::vector<std::string>& rest)
        {
            const std::string name = "tarn-" + command;
            const std::string script_name = command == "sweep" ? "ksweep.py" : command + ".py";
            const std::string found = basic_external_command<TChar>::find(name);
            if (!found.empty())
                basic_external_command<TChar>::exec(found, rest);
            const std::string here = basic_external_command<TChar>::own_directory();
            const std::string built = here + "/../../tools/" + name;
            if (!here.empty() && ::access(built.c_str(), X_OK) == 0)
                basic_external_command<TChar>::exec(built, rest);
            const std::string script = std::string(TARN_SOURCE_SCRIPTS) + "/" + script_name;
            if (std::string(TARN_SOURCE_SCRIPTS).empty() || ::access(script.c_str(), R_OK) != 0)
            {
                std::cerr << "tarn " << command << ": found neither " << name
                          << " beside tarn or on PATH nor the repository's scripts/" << script_name << std::endl;
                return 1;
            }
            std::vector<std::string> arguments{script};
            arguments.insert(arguments.end(), rest.begin(), rest.end());
            // The system's interpreter first, as the installed tools' first
            // line names it: one earlier on PATH (a per-user one) may lack
            // the packages the tools need.
            const std::string system_python = "/usr/bin/python3";
            const std::string python = ::access(system_python.c_str(), X_OK) == 0
                                           ? system_python
                                           : basic_external_command<TChar>::find("python3");
            if (!python.empty())
                basic_external_command<TChar>::exec(python, arguments);
            std::cerr << "tarn " << command << ": failed to run python3 for '" << script << "': "
                      << std::strerror(errno) << std::endl;
            return 1;
        }
    };

    using python_tool = basic_python_tool<char>;
}

#endif
