/*
 * Runs a program as a child process and returns its exit status and both output streams, with
 * helpers for the scratch files tests need. run_program sends the child's output to two files in a
 * temp_dir of its own, waits for the child to end and reads them back before that directory is
 * removed on return. The other run functions only supply a program path.
 */
#include "cli/run_program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarn::test
{
    temp_dir::temp_dir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn-test-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern holds the real name only after this call.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary directory");
        _path = pattern;
    }

    temp_dir::~temp_dir()
    {
        // The error_code overload reports a failed removal instead of throwing, which from a
        // destructor would end the test process.
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }

    std::string temp_dir::write(const std::string& name, const std::string& content) const
    {
        const std::string path = file(name);
        std::ofstream out(path, std::ios::binary);
        out << content;
        if (!out)
            throw std::runtime_error("cannot write " + path);
        return path;
    }

    std::string temp_dir::read(const std::string& name) const
    {
        return read_file(file(name));
    }

    bool temp_dir::exists(const std::string& name) const
    {
        return std::filesystem::exists(file(name));
    }

    std::string read_file(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw std::runtime_error("cannot read " + path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::set<std::string> names_in(const std::string& path)
    {
        std::set<std::string> names;
        // Lists direct entries only, hidden ones included; as a set, two snapshots compare equal
        // whatever the directory order.
        for (const auto& entry : std::filesystem::directory_iterator(path))
            names.insert(entry.path().filename().string());
        return names;
    }

    std::string fixture(const std::string& relative)
    {
        return std::string(TARN_TESTS_DIR) + "/" + relative;
    }

    run_result run_program(const std::string& program, const std::vector<std::string>& args,
                           const std::string& cwd, unsigned timeout_seconds)
    {
        // Output goes to files rather than pipes so that a chatty program can
        // never block on a full pipe while we wait for it.
        temp_dir capture;
        const std::string out_path = capture.file("stdout");
        const std::string err_path = capture.file("stderr");

        std::vector<std::string> storage;
        storage.push_back(program);
        storage.insert(storage.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers refer into storage, so it must be complete before they are taken and stay
        // unchanged until execv.
        for (std::string& s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);

        const pid_t pid = ::fork();
        if (pid < 0)
            throw std::runtime_error("fork failed");
        if (pid == 0)
        {
            // The child must not return or throw, or a second copy of the test would carry on. Its
            // capture files are opened before chdir, while a relative program path is resolved
            // after it. Status 126 means the setup failed, 127 that execv did.
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || err < 0)
                ::_exit(126);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            if (!cwd.empty() && ::chdir(cwd.c_str()) != 0)
                ::_exit(126);
            // A pending alarm survives exec, so a hanging program is killed.
            ::alarm(timeout_seconds);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }

        int status = 0;
        // A signal handled by the test process can interrupt the wait, which is then repeated.
        while (::waitpid(pid, &status, 0) < 0)
            if (errno != EINTR)
                throw std::runtime_error("waitpid failed");

        run_result result;
        // Death by signal is reported as a shell would: the alarm's SIGALRM, 14 on Linux, gives
        // 142.
        if (WIFEXITED(status))
            result.status = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            result.status = 128 + WTERMSIG(status);
        result.out = read_file(out_path);
        result.err = read_file(err_path);
        return result;
    }

    run_result run_lemfit(const std::vector<std::string>& args, const std::string& cwd)
    {
        return run_program(TARN_LEMFIT_PATH, args, cwd);
    }

    run_result run_actfit(const std::vector<std::string>& args, const std::string& cwd)
    {
        return run_program(TARN_ACTFIT_PATH, args, cwd);
    }

    run_result run_mvgfit(const std::vector<std::string>& args, const std::string& cwd)
    {
        return run_program(TARN_MVGFIT_PATH, args, cwd);
    }
}
