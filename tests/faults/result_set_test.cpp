// The set of results from the inside: nothing takes its name before the
// whole set is written, a failure anywhere leaves every earlier file, and
// a signal that arrives while the names are taken waits for the last one.

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "cli/run_program.hpp"
#include "tarn/result_file.hpp"

namespace
{
    using tarn::test::names_in;
    using tarn::test::temp_dir;

    void write_text(tarn::result_set& set, const std::string& path, const std::string& text)
    {
        set.write(path, "matrix", [&text](std::ostream& out) { out << text; });
    }

    std::string message_of(const std::function<void()>& fn)
    {
        try
        {
            fn();
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        return "no failure";
    }
}

TEST(result_set, files_take_their_names_together_on_commit)
{
    temp_dir dir;
    dir.write("q.txt", "old q");
    dir.write("f.txt", "old f");
    {
        tarn::result_set set;
        write_text(set, dir.file("q.txt"), "new q");
        write_text(set, dir.file("f.txt"), "new f");
        write_text(set, dir.file("extra.txt"), "new extra");
        EXPECT_EQ(dir.read("q.txt"), "old q");
        EXPECT_EQ(dir.read("f.txt"), "old f");
        EXPECT_FALSE(dir.exists("extra.txt"));
        EXPECT_EQ(names_in(dir.path()).size(), 5u); // the three hidden temporaries
        set.commit();
    }
    EXPECT_EQ(dir.read("q.txt"), "new q");
    EXPECT_EQ(dir.read("f.txt"), "new f");
    EXPECT_EQ(dir.read("extra.txt"), "new extra");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"q.txt", "f.txt", "extra.txt"}));
}

TEST(result_set, a_set_that_is_not_committed_leaves_the_earlier_files)
{
    // Left by an exception between two files, or after a file whose write
    // failed: no file of the set takes its name, and no temporary stays.
    temp_dir dir;
    dir.write("q.txt", "old q");
    dir.write("f.txt", "old f");
    const std::set<std::string> before = names_in(dir.path());
    EXPECT_EQ(message_of([&] {
                  tarn::result_set set;
                  write_text(set, dir.file("q.txt"), "new q");
                  set.write(dir.file("f.txt"), "matrix", [](std::ostream& out) {
                      out << "part of f";
                      out.setstate(std::ios::badbit);
                  });
              }),
              "failed to write matrix '" + dir.file("f.txt") + "'");
    EXPECT_EQ(message_of([&] {
                  tarn::result_set set;
                  write_text(set, dir.file("q.txt"), "new q");
                  set.open(dir.file("f.txt"), "matrix").stream() << "part of f";
                  throw std::runtime_error("stopped");
              }),
              "stopped");
    EXPECT_EQ(message_of([&] {
                  tarn::result_set set;
                  write_text(set, dir.file("q.txt"), "new q");
                  write_text(set, dir.file("missing/f.txt"), "new f");
              }),
              "failed to create matrix '" + dir.file("missing/f.txt") + "'");
    EXPECT_EQ(dir.read("q.txt"), "old q");
    EXPECT_EQ(dir.read("f.txt"), "old f");
    EXPECT_EQ(names_in(dir.path()), before);
}

TEST(result_set, a_rename_that_fails_puts_the_earlier_files_back)
{
    // The first file takes its name last; a folder put in its place after
    // it was written makes its rename fail after the others succeeded.
    temp_dir dir;
    dir.write("main.txt", "old main");
    dir.write("side.txt", "old side");
    std::string message;
    {
        tarn::result_set set;
        write_text(set, dir.file("main.txt"), "new main");
        write_text(set, dir.file("side.txt"), "new side");
        write_text(set, dir.file("new.txt"), "new file");
        std::filesystem::remove(dir.file("main.txt"));
        std::filesystem::create_directory(dir.file("main.txt"));
        dir.write("main.txt/inside", "keeps the folder non-empty");
        message = message_of([&] { set.commit(); });
    }
    EXPECT_EQ(message, "failed to write matrix '" + dir.file("main.txt") + "': " + std::strerror(EISDIR));
    EXPECT_EQ(dir.read("side.txt"), "old side");
    EXPECT_FALSE(dir.exists("new.txt"));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"main.txt", "side.txt"}));
}

TEST(result_set, a_replaced_file_keeps_its_permissions_and_a_link_its_target)
{
    temp_dir dir;
    dir.write("q.txt", "old");
    ::chmod(dir.file("q.txt").c_str(), 0640);
    std::filesystem::create_directory(dir.file("real"));
    dir.write("real/f.txt", "old");
    std::filesystem::create_symlink("real/f.txt", dir.file("f link.txt"));
    {
        tarn::result_set set;
        write_text(set, dir.file("q.txt"), "new");
        write_text(set, dir.file("f link.txt"), "new");
        write_text(set, "/dev/null", "into the device");
        set.commit();
    }
    struct stat status;
    ASSERT_EQ(::stat(dir.file("q.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.read("q.txt"), "new");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("f link.txt")));
    EXPECT_EQ(dir.read("real/f.txt"), "new");
    EXPECT_EQ(names_in(dir.file("real")), std::set<std::string>{"f.txt"});
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(result_set, genoconv_words_the_same_failures_without_a_kind)
{
    temp_dir dir;
    std::filesystem::create_directory(dir.file("out.dgm"));
    typedef tarn::basic_result_set<char, tarn::output_file_messages> output_set;
    EXPECT_EQ(message_of([&] {
                  output_set set;
                  set.open(dir.file("out.dgm"), "file");
              }),
              "cannot write '" + dir.file("out.dgm") + "': it is a directory");
    EXPECT_EQ(message_of([&] {
                  output_set set;
                  set.open(dir.file("no/out.dgm"), "file");
              }),
              "failed to create a file beside '" + dir.file("no/out.dgm") + "': " + std::strerror(ENOENT));
}

namespace
{
    void put(const std::string& path, const char* text)
    {
        std::ofstream(path) << text;
    }

    /// In a child process (a death test): a hold taken, SIGTERM sent to the
    /// whole process (so that any thread may take it), a mark file written
    /// while the hold lasts, then the hold released.
    void signal_during_hold(const std::string& mark, bool with_worker)
    {
        tarn::temporary_files::add(mark + ".never"); // installs the handler
        std::thread worker;
        if (with_worker)
            worker = std::thread([] {
                for (;;)
                    ::pause();
            });
        {
            const tarn::temporary_files::hold held;
            ::kill(::getpid(), SIGTERM);
            for (int i = 0; i < 20; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            put(mark, "reached");
        }
        // Never reached: the signal ends the process as the hold goes.
        put(mark, "survived");
        std::_Exit(0);
    }
}

TEST(result_set, a_signal_during_a_hold_ends_the_program_after_it)
{
    for (const bool with_worker : {false, true})
    {
        SCOPED_TRACE(with_worker ? "a second thread takes it" : "one thread");
        temp_dir dir;
        const std::string mark = dir.file("mark");
        EXPECT_EXIT(signal_during_hold(mark, with_worker), testing::KilledBySignal(SIGTERM), "");
        EXPECT_EQ(dir.read("mark"), "reached");
    }
}
