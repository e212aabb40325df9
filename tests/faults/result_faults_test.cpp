// Every program's results are one set: a disk that fills up at any file of
// the set, a file size limit, or a signal at any moment (in particular at
// each rename) leaves all the earlier files or all the new ones, and no
// temporary file. The designed messages name the file that failed.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/run_program.hpp"

namespace
{
    using tarn::test::run_program;
    using tarn::test::run_result;
    using tarn::test::names_in;
    using tarn::test::temp_dir;

    /// One program's run and the set of results it writes, in the order the
    /// program opens them, each with the designed message of its failure.
    /// Inputs live in a folder of their own (named by "@" in args), so that
    /// the output folder holds nothing but the set.
    struct result_set_case
    {
        std::string name;
        std::string program;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> files; // name, message on failure
    };

    std::string g_dgm(int individuals, int markers)
    {
        std::string g = std::to_string(individuals) + " " + std::to_string(markers) + "\n";
        for (int i = 0; i < individuals; ++i)
            for (int j = 0; j < markers; ++j)
                g += std::to_string((i * 7 + j * 3 + i * j) % 4 == 3 ? 1 : (i + j) % 3) +
                     (j + 1 == markers ? "\n" : " ");
        return g;
    }

    /// The inputs of every case, and the cases.
    class fixtures
    {
    public:
        fixtures()
        {
            // Sixty individuals make Q (about 4.3 kB) larger than the file
            // LLVM's OpenMP runtime sizes at start, which a lower size
            // limit would stop before the fit; F is about 14 kB.
            _in.write("g.dgm", g_dgm(60, 200));
            _in.write("g5.dgm", "4 5\n0 1 2 1 0\n1 1 0 2 2\n2 0 1 1 3\n1 2 1 0 1\n");
            _in.write("f.txt", "3 5\n0.5 0.4 0.6 0.3 0.55\n0.6 0.35 0.7 0.4 0.5\n0.45 0.5 0.65 0.2 0.6\n");
            _in.write("t.nwk", "(0:0.1,(1:0.1,2:0.1):0.1);\n");
            // Four individuals with long names and ten markers with shorter
            // ones: the matrix is the smallest output, the list of
            // individuals the largest, so a size limit can stop each.
            std::string fam, bim, bed = {char(0x6c), char(0x1b), char(0x01)};
            for (int i = 0; i < 4; ++i)
                fam += "F" + std::to_string(i) + " " + std::string(300, char('a' + i)) + " 0 0 1 -9\n";
            for (int j = 0; j < 10; ++j)
            {
                bim += "1 rs" + std::to_string(j) + std::string(60, 'x') + " 0 " + std::to_string(100 * (j + 1)) +
                       " A G\n";
                bed.push_back(static_cast<char>(0x1b * (j + 1)));
            }
            _in.write("p.fam", fam);
            _in.write("p.bim", bim);
            _in.write("p.bed", bed);
        }

        std::vector<result_set_case> cases() const
        {
            const std::string at = _in.path() + "/";
            std::vector<result_set_case> out;
            for (const char* program : {TARN_LEMFIT_PATH, TARN_ACTFIT_PATH})
                out.push_back({std::filesystem::path(program).filename().string(),
                               program,
                               {"-k", "3", "-s", "1", "-mi", "1", "-q", "-qo", "q.txt", "-fo", "f.txt", at + "g.dgm"},
                               {{"q.txt", "failed to write matrix 'q.txt'"},
                                {"f.txt", "failed to write matrix 'f.txt'"}}});
            out.push_back({"genoconv",
                           TARN_GENOCONV_PATH,
                           {at + "p.bed", "out.dgm"},
                           {{"out.dgm", "failed to write 'out.dgm'"},
                            {"out.markers", "failed to write 'out.markers'"},
                            {"out.individuals", "failed to write 'out.individuals'"}}});
            out.push_back({"mvgfit",
                           TARN_MVGFIT_PATH,
                           {"-mi", "5", "--tin", at + "t.nwk", "--tout", "t.out", "-co", "c.txt", "--residuals",
                            "r.txt", "--jackknife", "5", at + "g5.dgm", at + "f.txt"},
                           {{"c.txt", "failed to write matrix 'c.txt'"},
                            {"t.out", "failed to write tree 't.out'"},
                            {"r.txt", "failed to write file 'r.txt'"},
                            {"c.txt.se", "failed to write file 'c.txt.se'"},
                            {"t.out.se", "failed to write file 't.out.se'"}}});
            return out;
        }

    private:
        temp_dir _in;
    };

    /// The earlier results, one line naming each file.
    void write_earlier(const temp_dir& dir, const std::string& folder, const result_set_case& c)
    {
        for (const auto& file : c.files)
            dir.write(folder + "/" + file.first, "earlier " + file.first + "\n");
    }

    /// The files of a run without faults, by name.
    std::map<std::string, std::string> new_results(const result_set_case& c)
    {
        temp_dir dir;
        const run_result r = run_program(c.program, c.args, dir.path());
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        std::map<std::string, std::string> files;
        for (const auto& file : c.files)
            files[file.first] = dir.read(file.first);
        EXPECT_EQ(names_in(dir.path()).size(), c.files.size()) << c.name;
        return files;
    }

    enum class outcome
    {
        earlier,
        fresh,
        mixed
    };

    std::ostream& operator<<(std::ostream& out, outcome o)
    {
        return out << (o == outcome::earlier ? "the earlier set" : o == outcome::fresh ? "the new set" : "a mixed set");
    }

    /// Whether folder holds exactly the earlier set or exactly the new one,
    /// and nothing else (no temporary file, no kept copy).
    outcome judge(const std::string& folder, const result_set_case& c,
                  const std::map<std::string, std::string>& fresh)
    {
        std::set<std::string> expected;
        for (const auto& file : c.files)
            expected.insert(file.first);
        if (names_in(folder) != expected)
            return outcome::mixed;
        bool all_earlier = true;
        bool all_fresh = true;
        for (const auto& file : c.files)
        {
            const std::string text = tarn::test::read_file(folder + "/" + file.first);
            all_earlier = all_earlier && text == "earlier " + file.first + "\n";
            all_fresh = all_fresh && text == fresh.at(file.first);
        }
        return all_earlier ? outcome::earlier : all_fresh ? outcome::fresh : outcome::mixed;
    }

    std::string describe(const std::string& folder)
    {
        std::string text;
        for (const std::string& name : names_in(folder))
            text += " [" + name + "]";
        return text;
    }
}

TEST(result_faults, a_file_size_limit_at_each_file_fails_the_run_and_keeps_the_earlier_set)
{
    // A limit one byte below a file's size stops the first file of the set
    // (in the order it is written) that is larger; with the limit's signal
    // ignored the write fails, otherwise the signal ends the program.
    const fixtures inputs;
    for (const result_set_case& c : inputs.cases())
    {
        SCOPED_TRACE(c.name);
        const std::map<std::string, std::string> fresh = new_results(c);
        std::set<std::string> stopped;
        for (const auto& limited : c.files)
        {
            const std::size_t limit = fresh.at(limited.first).size() - 1;
            std::size_t first = 0;
            while (fresh.at(c.files[first].first).size() <= limit)
                ++first;
            stopped.insert(c.files[first].first);
            for (const bool ignored : {true, false})
            {
                SCOPED_TRACE("limit " + std::to_string(limit) + (ignored ? ", signal ignored" : ", signal"));
                temp_dir dir;
                std::filesystem::create_directory(dir.file("out"));
                write_earlier(dir, "out", c);
                // The limit would cut the captured messages too: they pass
                // through a pipe to a reader that has no limit.
                std::vector<std::string> args = {
                    "-c",
                    std::string(ignored ? "trap '' XFSZ; " : "") + "prlimit --fsize=" + std::to_string(limit) +
                        " \"$@\" 2>&1 >/dev/null | cat >&2; exit ${PIPESTATUS[0]}",
                    "bash", c.program};
                args.insert(args.end(), c.args.begin(), c.args.end());
                const run_result r = run_program("/bin/bash", args, dir.file("out"));
                if (ignored)
                {
                    EXPECT_EQ(r.status, 1);
                    EXPECT_EQ(r.err, c.files[first].second + "\n");
                }
                else
                    EXPECT_EQ(r.status, 128 + SIGXFSZ) << r.err;
                EXPECT_EQ(judge(dir.file("out"), c, fresh), outcome::earlier) << describe(dir.file("out"));
            }
        }
        // The fixtures are made so that the limit reaches every file of the
        // Q/F and genoconv sets; mvgfit's companions are smaller than C's
        // or the residuals, which the other faults reach instead.
        if (c.name != "mvgfit")
        {
            EXPECT_EQ(stopped.size(), c.files.size());
        }
    }
}

namespace
{
    /// Runs the case with its output folder on a fresh tmpfs of 64 kB in a
    /// mount namespace of its own, after a filler file took fill bytes of
    /// it; the folder's content is copied back to out when the run ends.
    run_result run_on_small_disk(const result_set_case& c, const std::string& mount_point, const std::string& out,
                                 std::size_t fill)
    {
        const char* script = "M=$1; OUT=$2; FILL=$3; shift 3\n"
                             "mount -t tmpfs -o size=64k tarn-faults \"$M\" || exit 97\n"
                             "cp -a \"$OUT\"/. \"$M\"/ || exit 98\n"
                             "if [ \"$FILL\" -gt 0 ]; then head -c \"$FILL\" /dev/zero > \"$M/.filler\" 2>/dev/null; fi\n"
                             "cd \"$M\" && \"$@\"\n"
                             "rc=$?\n"
                             "cd / && rm -f \"$M/.filler\" && find \"$OUT\" -mindepth 1 -delete && cp -a \"$M\"/. "
                             "\"$OUT\"/ || exit 99\n"
                             "exit $rc\n";
        std::vector<std::string> args = {"-m", "--propagation", "private", "/bin/sh", "-c", script, "sh",
                                         mount_point, out, std::to_string(fill), c.program};
        args.insert(args.end(), c.args.begin(), c.args.end());
        return run_program("/usr/bin/unshare", args);
    }

    bool can_mount_tmpfs()
    {
        temp_dir dir;
        const run_result r = run_program(
            "/usr/bin/unshare", {"-m", "--propagation", "private", "/bin/sh", "-c",
                        "mount -t tmpfs -o size=64k tarn-faults \"$0\"", dir.path()});
        return r.status == 0;
    }
}

TEST(result_faults, a_full_disk_at_each_file_fails_the_run_and_keeps_the_earlier_set)
{
    if (!can_mount_tmpfs())
        GTEST_SKIP() << "no tmpfs can be mounted here (it needs root and mount namespaces); "
                        "the size limit test covers the same failures";
    // The filler grows a page at a time, so that the space runs out at
    // each file of the set in turn (every output below a page takes one).
    const fixtures inputs;
    for (const result_set_case& c : inputs.cases())
    {
        SCOPED_TRACE(c.name);
        const std::map<std::string, std::string> fresh = new_results(c);
        std::set<std::string> stopped;
        bool succeeded = false;
        for (std::size_t fill = 0; fill <= 64 * 1024; fill += 4096)
        {
            SCOPED_TRACE("filler of " + std::to_string(fill) + " bytes");
            temp_dir dir;
            std::filesystem::create_directory(dir.file("mnt"));
            std::filesystem::create_directory(dir.file("out"));
            write_earlier(dir, "out", c);
            const run_result r = run_on_small_disk(c, dir.file("mnt"), dir.file("out"), fill);
            const outcome o = judge(dir.file("out"), c, fresh);
            if (r.status == 0)
            {
                succeeded = true;
                EXPECT_EQ(o, outcome::fresh) << describe(dir.file("out"));
                continue;
            }
            ASSERT_EQ(r.status, 1) << r.err;
            // genoconv's scratch file lives beside its outputs, and may be
            // what finds the disk full.
            bool named = r.err == "failed to write scratch data: No space left on device\n";
            for (const auto& file : c.files)
                if (r.err == file.second + "\n")
                {
                    named = true;
                    stopped.insert(file.first);
                }
            EXPECT_TRUE(named) << r.err;
            EXPECT_EQ(o, outcome::earlier) << describe(dir.file("out"));
        }
        EXPECT_TRUE(succeeded);
        EXPECT_EQ(stopped.size(), c.files.size());
    }
}

namespace
{
    /// Starts program with args in cwd, its output thrown away; with trace,
    /// stopped before its first instruction for ptrace.
    pid_t start(const result_set_case& c, const std::string& cwd, bool trace)
    {
        std::vector<std::string> storage = {c.program};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            if (::chdir(cwd.c_str()) != 0)
                ::_exit(126);
            if (trace)
            {
                ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
                ::raise(SIGSTOP);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return pid;
    }

    int status_of(int status)
    {
        return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    }

    bool is_rename(const __ptrace_syscall_info& call)
    {
#ifdef SYS_rename
        if (call.entry.nr == SYS_rename)
            return true;
#endif
        return call.entry.nr == SYS_renameat || call.entry.nr == SYS_renameat2;
    }

    /// Whether the call makes a file that must not exist yet, as mkstemp
    /// does.
    bool makes_new_file(const __ptrace_syscall_info& call)
    {
        unsigned long long flags = 0;
#ifdef SYS_open
        if (call.entry.nr == SYS_open)
            flags = call.entry.args[1];
#endif
        if (call.entry.nr == SYS_openat)
            flags = call.entry.args[2];
        return (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
    }

    enum class moment
    {
        rename,   // as the main thread enters a rename
        new_file, // as a call that made a new file returns
    };

    struct traced_run
    {
        int status = -1; // -1 when the process could not be traced
        bool signalled = false;
    };

    /// Runs the case under ptrace and sends the process SIGTERM at the
    /// count-th time its main thread reaches the moment.
    traced_run run_signalled_at(const result_set_case& c, const std::string& cwd, moment when, int count)
    {
        traced_run run;
        const pid_t pid = start(c, cwd, true);
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status))
            return run;
        if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                     PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL) != 0)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return run;
        }
        int seen = 0;
        bool making = false;
        int deliver = 0;
        for (;;)
        {
            if (::ptrace(PTRACE_SYSCALL, pid, nullptr, deliver) != 0)
                return run;
            deliver = 0;
            if (::waitpid(pid, &status, 0) != pid)
                return run;
            if (WIFEXITED(status) || WIFSIGNALED(status))
            {
                run.status = status_of(status);
                return run;
            }
            if (WSTOPSIG(status) == (SIGTRAP | 0x80))
            {
                __ptrace_syscall_info info;
                if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0)
                    continue;
                bool reached = false;
                if (info.op == PTRACE_SYSCALL_INFO_ENTRY)
                {
                    making = when == moment::new_file && makes_new_file(info);
                    reached = when == moment::rename && is_rename(info);
                }
                else if (info.op == PTRACE_SYSCALL_INFO_EXIT && making)
                {
                    making = false;
                    reached = !info.exit.is_error;
                }
                if (reached && ++seen == count)
                {
                    ::kill(pid, SIGTERM);
                    run.signalled = true;
                }
            }
            else if (status >> 16 == 0 && WSTOPSIG(status) != SIGTRAP)
                deliver = WSTOPSIG(status);
        }
    }
}

TEST(result_faults, a_signal_at_each_rename_ends_the_program_after_the_whole_set)
{
    const fixtures inputs;
    for (const result_set_case& c : inputs.cases())
    {
        SCOPED_TRACE(c.name);
        const std::map<std::string, std::string> fresh = new_results(c);
        for (std::size_t rename = 1; rename <= c.files.size(); ++rename)
        {
            SCOPED_TRACE("SIGTERM at rename " + std::to_string(rename));
            temp_dir dir;
            write_earlier(dir, ".", c);
            const traced_run run = run_signalled_at(c, dir.path(), moment::rename, static_cast<int>(rename));
            if (run.status == -1)
                GTEST_SKIP() << "ptrace is not permitted here";
            EXPECT_TRUE(run.signalled);
            EXPECT_EQ(run.status, 128 + SIGTERM);
            EXPECT_EQ(judge(dir.path(), c, fresh), outcome::fresh) << describe(dir.path());
        }
    }
}

TEST(result_faults, a_signal_just_after_a_temporary_file_is_made_removes_it)
{
    // Each temporary file (a result's, genoconv's scratch file) is made and
    // listed for removal with the signals held: a signal in between would
    // leave it behind.
    const fixtures inputs;
    for (const result_set_case& c : inputs.cases())
    {
        SCOPED_TRACE(c.name);
        const std::map<std::string, std::string> fresh = new_results(c);
        int made = 0;
        for (int file = 1;; ++file)
        {
            SCOPED_TRACE("SIGTERM as file " + std::to_string(file) + " is made");
            temp_dir dir;
            write_earlier(dir, ".", c);
            const traced_run run = run_signalled_at(c, dir.path(), moment::new_file, file);
            if (run.status == -1)
                GTEST_SKIP() << "ptrace is not permitted here";
            if (!run.signalled)
                break;
            made = file;
            EXPECT_EQ(run.status, 128 + SIGTERM);
            EXPECT_EQ(judge(dir.path(), c, fresh), outcome::earlier)
                << describe(dir.path());
        }
        EXPECT_GE(made, static_cast<int>(c.files.size()));
    }
}

TEST(result_faults, a_signal_at_any_moment_leaves_one_whole_set)
{
    // SIGTERM at random moments over the whole run, the last part of which
    // writes the results; the seed is fixed, the moments are not.
    const fixtures inputs;
    std::mt19937 random(2026);
    for (const result_set_case& c : inputs.cases())
    {
        SCOPED_TRACE(c.name);
        const std::map<std::string, std::string> fresh = new_results(c);
        double longest = 0.0;
        for (int i = 0; i < 3; ++i)
        {
            temp_dir dir;
            const auto begin = std::chrono::steady_clock::now();
            int status = 0;
            ::waitpid(start(c, dir.path(), false), &status, 0);
            longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        }
        std::map<outcome, int> seen;
        for (int run = 0; run < 60; ++run)
        {
            temp_dir dir;
            write_earlier(dir, ".", c);
            const auto delay = std::chrono::duration<double>(std::uniform_real_distribution<double>(0.0, 1.1)(random) *
                                                             longest);
            const pid_t pid = start(c, dir.path(), false);
            std::this_thread::sleep_for(delay);
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
            const int code = status_of(status);
            const outcome o = judge(dir.path(), c, fresh);
            ++seen[o];
            EXPECT_NE(o, outcome::mixed) << "status " << code << ", delay " << delay.count() << " s:"
                                         << describe(dir.path());
            if (code == 0)
                EXPECT_EQ(o, outcome::fresh);
            else
                EXPECT_EQ(code, 128 + SIGTERM);
        }
        std::cout << c.name << ": " << seen[outcome::earlier] << " runs left the earlier set, "
                  << seen[outcome::fresh] << " the new one\n";
    }
}
