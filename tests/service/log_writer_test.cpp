// The request log's writer: lines from many threads reach the reader whole, each
// thread's in its order, all of them by the time Close returns; a reader that
// stops reading costs lines past the backlog, counted, never a waiting thread.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "service/core/event_counters.h"
#include "service/core/log_writer.h"

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe()
    {
        int ends[2];
        if (::pipe(ends) == 0) {
            read = ends[0];
            write = ends[1];
        }
    }
    ~Pipe()
    {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
};

std::string ReadAll(int fd)
{
    std::string all;
    char buffer[65536];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(got));
    return all;
}

TEST(LogWriter, LinesFromManyThreadsArriveWholeAndInTheirOrder)
{
    Pipe pipe;
    ASSERT_GE(pipe.read, 0);
    std::string received;
    std::thread reader([&] { received = ReadAll(pipe.read); });
    constexpr int kThreads = 4;
    constexpr int kLines = 3000;
    {
        LogWriter writer(pipe.write, std::size_t{1} << 30);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&writer, t] {
                // Lengths from a few bytes to past a pipe's atomic write.
                for (int i = 0; i < kLines; ++i) {
                    writer.Write(std::to_string(t) + " " + std::to_string(i) + " " +
                                 std::string(static_cast<std::size_t>(i * 37 % 5000), 'x') + "\n");
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        writer.Close(std::chrono::seconds(30));
        ::close(pipe.write);
        pipe.write = -1;
    }
    reader.join();
    std::map<int, int> next;
    std::istringstream lines(received);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        std::istringstream fields(line);
        int thread = -1;
        int index = -1;
        std::string padding;
        fields >> thread >> index >> padding;
        ASSERT_EQ(index, next[thread]) << "thread " << thread;
        ASSERT_EQ(padding.size(), static_cast<std::size_t>(index * 37 % 5000)) << line.substr(0, 40);
        ++next[thread];
    }
    EXPECT_EQ(count, kThreads * kLines);
}

TEST(LogWriter, EveryLineANonBlockingReaderMissesIsCounted)
{
    // As stderr is when a service manager hands over a non-blocking pipe: the
    // writes meet a full pipe (EAGAIN) while nobody reads. A line either
    // arrives whole or is counted as dropped, however the writes fared.
    Pipe pipe;
    ASSERT_GE(pipe.read, 0);
    ::fcntl(pipe.write, F_SETPIPE_SZ, 4096);
    ASSERT_EQ(::fcntl(pipe.write, F_SETFL, ::fcntl(pipe.write, F_GETFL) | O_NONBLOCK), 0);
    constexpr int kLines = 40001;
    const std::uint64_t droppedBefore = Counters().logLinesDropped.load();
    std::string received;
    {
        LogWriter writer(pipe.write, 256 * 1024);
        // Lengths from a few bytes to past a pipe's atomic write, so that
        // some writes are cut short.
        for (int i = 0; i < kLines; ++i) writer.Write(std::string(static_cast<std::size_t>(i * 37 % 6000), 'z') + "\n");
        std::thread reader([&] { received = ReadAll(pipe.read); });
        writer.Close(std::chrono::seconds(60));
        ::close(pipe.write);
        pipe.write = -1;
        reader.join();
    }
    // Each line ends in its only newline: one that arrived brought it along,
    // one cut short did not.
    const auto arrived = static_cast<std::uint64_t>(std::count(received.begin(), received.end(), '\n'));
    const std::uint64_t dropped = Counters().logLinesDropped.load() - droppedBefore;
    EXPECT_EQ(arrived + dropped, std::uint64_t{kLines}) << arrived << " arrived, " << dropped << " dropped";
}

TEST(LogWriter, AReaderThatStopsReadingCostsLinesPastTheBacklogNotAWait)
{
    // The writing thread, let go by Close, is still blocked on the full pipe:
    // closing the read end fails its writes (EPIPE, not a signal), and the
    // write end stays open, so that no file opened later takes its number.
    ::signal(SIGPIPE, SIG_IGN);
    Pipe pipe;
    ASSERT_GE(pipe.read, 0);
    ::fcntl(pipe.write, F_SETPIPE_SZ, 4096);
    const std::uint64_t droppedBefore = Counters().logLinesDropped.load();
    const auto start = std::chrono::steady_clock::now();
    {
        LogWriter writer(pipe.write, 64 * 1024);
        for (int i = 0; i < 10000; ++i) writer.Write(std::string(99, 'y') + "\n");
        writer.Close(std::chrono::milliseconds(100));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The pipe holds 4 KiB and the backlog 64 KiB: of the 1 MB, most is dropped.
    EXPECT_GT(Counters().logLinesDropped.load() - droppedBefore, 9000u);
    pipe.write = -1;
}

}  // namespace
