#ifndef TARN_TESTS_RUN_PROGRAM_HPP
#define TARN_TESTS_RUN_PROGRAM_HPP

#include <set>
#include <string>
#include <vector>

namespace tarn::test
{
    /// What a program run left behind. status is the exit status, or 128 plus
    /// the signal number when a signal ended it (a timeout ends with SIGALRM).
    struct run_result
    {
        int status = -1;
        std::string out;
        std::string err;
    };

    /// A fresh directory under the system's temporary folder, removed with
    /// everything in it when the object goes.
    class temp_dir
    {
    public:
        temp_dir();
        ~temp_dir();
        temp_dir(const temp_dir&) = delete;
        temp_dir& operator=(const temp_dir&) = delete;

        const std::string& path() const { return _path; }
        std::string file(const std::string& name) const { return _path + "/" + name; }
        std::string write(const std::string& name, const std::string& content) const;
        std::string read(const std::string& name) const;
        bool exists(const std::string& name) const;

    private:
        std::string _path;
    };

    /// Runs program with args (argv[0] is the program path), in directory cwd
    /// when it is not empty, with standard input from /dev/null, and captures
    /// both output streams. A run longer than timeout_seconds is killed.
    run_result run_program(const std::string& program, const std::vector<std::string>& args,
                           const std::string& cwd = std::string(), unsigned timeout_seconds = 120);

    run_result run_lemfit(const std::vector<std::string>& args, const std::string& cwd = std::string());
    run_result run_actfit(const std::vector<std::string>& args, const std::string& cwd = std::string());
    run_result run_mvgfit(const std::vector<std::string>& args, const std::string& cwd = std::string());

    /// The path of a file kept under tests/ in the source tree.
    std::string fixture(const std::string& relative);

    /// The whole content of a file; throws when it cannot be read.
    std::string read_file(const std::string& path);

    /// The names in a folder, hidden ones included, so that a temporary
    /// file left behind shows.
    std::set<std::string> names_in(const std::string& path);
}

#endif
