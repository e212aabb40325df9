// Ctrl-C during tarn admix: the first one ends the fit, also inside a long
// iteration, and writes its last complete iteration, marked as interrupted;
// a second one ends tarn at once, and the files of an earlier run stay as
// they were.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli/run_program.hpp"
#include "genoconv/genoconv_test_support.hpp"
#include "tarn/fixture_data.hpp"

namespace
{
    using tarn::test::temp_dir;

    bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    /// tarn started with standard output into a file of dir, and waited on
    /// until its first fit is under way.
    class running_tarn
    {
    public:
        running_tarn(const temp_dir& dir, const std::vector<std::string>& args)
            : _out(dir.file("screen.txt"))
        {
            _pid = ::fork();
            if (_pid == 0)
            {
                const int fd = ::open(_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                ::dup2(fd, 1);
                ::dup2(fd, 2);
                std::vector<char*> argv{const_cast<char*>(TARN_TARN_PATH)};
                for (const std::string& a : args)
                    argv.push_back(const_cast<char*>(a.c_str()));
                argv.push_back(nullptr);
                ::execv(TARN_TARN_PATH, argv.data());
                ::_exit(127);
            }
            // The input line comes before the first fit starts.
            for (int wait = 0; wait < 6000 && !contains(screen(), "input: "); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }

        void interrupt() { ::kill(_pid, SIGINT); }

        int wait()
        {
            int status = 0;
            ::waitpid(_pid, &status, 0);
            return status;
        }

        std::string screen() const
        {
            try
            {
                return tarn::test::read_file(_out);
            }
            catch (const std::exception&)
            {
                return std::string();
            }
        }

    private:
        std::string _out;
        pid_t _pid;
    };

    /// Large enough that an iteration takes a good part of a second.
    void write_slow_input(const temp_dir& dir)
    {
        tarn::test::admixed_sample(400, 6000, 5).write_plink(dir, "g");
    }

    /// A fit that only an interrupt ends.
    std::vector<std::string> endless_fit(const temp_dir& dir, const std::string& k)
    {
        return {"admix", dir.file("g.bed"), k, "--tolerance", "0", "-mi", "1000000", "-t", "1", "--no-accelerate"};
    }
}

TEST(TarnInterrupt, TheFirstCtrlCWritesTheFitSoFarMarkedAsInterrupted)
{
    temp_dir dir;
    write_slow_input(dir);
    running_tarn tarn(dir, endless_fit(dir, "2,3"));
    tarn.interrupt();
    const int status = tarn.wait();
    ASSERT_TRUE(WIFEXITED(status)) << tarn.screen();
    // The shell's status for an interrupt, so that a script stops there.
    EXPECT_EQ(WEXITSTATUS(status), 130) << tarn.screen();
    const std::string screen = tarn.screen();
    EXPECT_TRUE(contains(screen, "K=2 run 1/1 (seed 1): NOT converged: interrupted after ")) << screen;
    EXPECT_TRUE(contains(screen, "(interrupted)")) << screen;
    const std::string log = dir.read("g.2.log");
    EXPECT_TRUE(contains(log, "result: NOT converged: interrupted")) << log;
    EXPECT_TRUE(contains(log, "INTERRUPTED")) << log;
    EXPECT_EQ(tarn::test::read_rows(dir.read("g.2.Q")).size(), 400u);
    // The one marker without calls is left out.
    EXPECT_EQ(tarn::test::read_rows(dir.read("g.2.P")).size(), 5999u);
    // The command ends there: no later K is started.
    EXPECT_FALSE(dir.exists("g.3.Q"));
    EXPECT_FALSE(contains(screen, "K=3"));
}

TEST(TarnInterrupt, ASecondCtrlCEndsAtOnceAndLeavesEarlierFiles)
{
    temp_dir dir;
    write_slow_input(dir);
    for (const char* extension : {".Q", ".P", ".markers", ".log", ".json"})
        dir.write(std::string("g.300") + extension, std::string("earlier ") + extension);
    const std::set<std::string> before = tarn::test::list_dir(dir.path());
    // K = 300 makes one item of the Q step (four rows over every marker,
    // which a Ctrl-C does not cut) long enough that both signals come
    // before the first fit can end.
    running_tarn tarn(dir, endless_fit(dir, "300"));
    tarn.interrupt();
    // The second once the first is taken (so the two are not merged into
    // one pending signal), and still within the same iteration.
    for (int wait = 0; wait < 5000 && !contains(tarn.screen(), "Ctrl-C again ends at once"); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    tarn.interrupt();
    const int status = tarn.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << tarn.screen();
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    for (const char* extension : {".Q", ".P", ".markers", ".log", ".json"})
        EXPECT_EQ(dir.read(std::string("g.300") + extension), std::string("earlier ") + extension);
    std::set<std::string> after = tarn::test::list_dir(dir.path());
    after.erase("screen.txt");
    EXPECT_EQ(after, before);
}

TEST(TarnInterrupt, TheFirstCtrlCIsAnsweredInsideALongIteration)
{
    // K = 150 on 400 x 6000 calls on one thread: one iteration takes far
    // longer than the bound below (tens of seconds, minutes under the
    // sanitizers), the sweep's items a fraction of a second. The bound only
    // catches a fit that waits for its iteration to end.
    temp_dir dir;
    write_slow_input(dir);
    running_tarn tarn(dir, endless_fit(dir, "150"));
    const auto sent = std::chrono::steady_clock::now();
    tarn.interrupt();
    const int status = tarn.wait();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    ASSERT_TRUE(WIFEXITED(status)) << tarn.screen();
    EXPECT_EQ(WEXITSTATUS(status), 130) << tarn.screen();
    EXPECT_LT(seconds, 20.0) << tarn.screen();
    const std::string screen = tarn.screen();
    EXPECT_TRUE(contains(screen, "NOT converged: interrupted after 0 iterations")) << screen;
    // The point kept is a whole iterate (here the start): every row of Q
    // on the simplex.
    const auto rows = tarn::test::read_rows(dir.read("g.150.Q"));
    ASSERT_EQ(rows.size(), 400u);
    for (const std::vector<double>& row : rows)
    {
        ASSERT_EQ(row.size(), 150u);
        double sum = 0;
        for (const double x : row)
        {
            EXPECT_GE(x, 0.0);
            sum += x;
        }
        // Six decimals a cell.
        EXPECT_NEAR(sum, 1.0, 150 * 1e-6);
    }
    EXPECT_TRUE(contains(dir.read("g.150.json"), "\"end\": \"interrupted\"")) << dir.read("g.150.json");
}
