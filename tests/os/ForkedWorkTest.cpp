// Work in a child process: what it sends arrives whole; however the child ends (a crash, an
// abort, an exit before it has sent all) the program reads the end and learns how it ended; work
// no longer wanted kills a child that hangs; and what the child prints stays off the terminal.
#include "fmx/os/ForkedWork.h"
#include "fmx/os/WorkProgress.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// More than a pipe holds, so that the child blocks until the program reads.
constexpr std::size_t kLarge = std::size_t{3} << 20;

std::vector<unsigned char> Pattern(std::size_t N)
{
    std::vector<unsigned char> v(N);
    for (std::size_t i = 0; i < N; ++i) v[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
    return v;
}

class Unwanted final : public TWorkProgress {
public:
    bool Advance(std::int64_t, std::int64_t) override { return false; }
    bool Wanted() override { return ++asked, false; }
    int asked = 0;
};

} // namespace

TEST(ForkedWorkTest, WhatTheChildSendsArrivesWholeAndItsEndingIsKnown)
{
    const std::vector<unsigned char> sent = Pattern(kLarge);
    TForkedWork child([&](int Out) {
        // Printed through C's streams and straight to the descriptors: none of it shows.
        std::printf("printed on standard output\n");
        std::fprintf(stderr, "printed on standard error\n");
        (void)!::write(2, "written to descriptor 2\n", 24);
        const std::string said = PrintedInChild();
        const auto n = static_cast<std::uint32_t>(said.size());
        return WriteToParent(Out, &n, sizeof n) && WriteToParent(Out, said.data(), n) &&
                       WriteToParent(Out, sent.data(), sent.size())
                   ? 7
                   : 1;
    });
    ASSERT_TRUE(child.Started());
    std::uint32_t n = 0;
    ASSERT_EQ(child.Read(&n, sizeof n), TForkedWork::TRead::Ok);
    std::string said(n, '\0');
    ASSERT_EQ(child.Read(said.data(), n), TForkedWork::TRead::Ok);
    EXPECT_EQ(said, "printed on standard output\nprinted on standard error");
    std::vector<unsigned char> got(kLarge);
    ASSERT_EQ(child.Read(got.data(), got.size()), TForkedWork::TRead::Ok);
    EXPECT_EQ(got, sent);
    unsigned char more = 0;
    EXPECT_EQ(child.Read(&more, 1), TForkedWork::TRead::Ended);
    EXPECT_EQ(child.Ending(), "exit status 7");
}

TEST(ForkedWorkTest, AChildThatDiesMidWayEndsItsOutputAndSaysHow)
{
    const struct {
        const char* name;
        void (*die)();
        std::string ending;
    } cases[] = {
        {"a crash", [] { std::raise(SIGSEGV); }, "signal 11 (Segmentation fault)"},
        {"an abort", [] { std::abort(); }, "signal 6 (Aborted)"},
        {"an exit", [] { ::_exit(3); }, "exit status 3"},
        {"a throw", [] { throw std::runtime_error("thrown in the child"); }, "exit status 126"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TForkedWork child([&](int Out) {
            // The default action, as a library's fault would meet it.
            std::signal(SIGSEGV, SIG_DFL);
            std::signal(SIGABRT, SIG_DFL);
            const char half[4] = {'h', 'a', 'l', 'f'};
            WriteToParent(Out, half, sizeof half);
            c.die();
            return 0;
        });
        ASSERT_TRUE(child.Started());
        char got[8] = {};
        EXPECT_EQ(child.Read(got, sizeof got), TForkedWork::TRead::Ended);
        EXPECT_EQ(std::string(got, 4), "half");
        EXPECT_EQ(child.Ending(), c.ending);
    }
}

TEST(ForkedWorkTest, WorkNoLongerWantedKillsAChildThatHangs)
{
    Unwanted unwanted;
    TWorkProgressScope scope(&unwanted);
    TForkedWork child([](int) {
        for (;;) ::pause();
        return 0;
    });
    ASSERT_TRUE(child.Started());
    char got = 0;
    EXPECT_EQ(child.Read(&got, 1), TForkedWork::TRead::Unwanted);
    EXPECT_EQ(unwanted.asked, 1);
    EXPECT_EQ(child.Ending(), "signal 9 (Killed)");
}
