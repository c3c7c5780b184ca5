/*
 * Runs a piece of work in a forked child and brings its bytes back through a pipe. The constructor
 * forks: the child settles, calls Work with the pipe's write end and exits, while the parent keeps
 * the read end. The parent then calls Read for the bytes and Ending to learn how the child ended;
 * the destructor kills and reaps a child that is not reaped yet. WriteToParent and PrintedInChild
 * are the child's side, for sending bytes and for fetching what C's streams gathered.
 */
#include "fmx/os/ForkedWork.h"

#include "fmx/os/WorkProgress.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the child's C streams gathered.
char* gatheredText = nullptr;
std::size_t gatheredLength = 0;
std::FILE* gatheredStream = nullptr;

// The child's start: it dies with the program, reads nothing, prints nowhere (the descriptors
// of standard output and error lead to /dev/null, and C's streams to memory that is dropped).
void SettleChild(pid_t Parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl took effect, and no signal would come then; a changed
    // parent id shows it.
    if (::getppid() != Parent) ::_exit(127);
    ::signal(SIGPIPE, SIG_DFL);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0)
        for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    gatheredStream = ::open_memstream(&gatheredText, &gatheredLength);
    if (gatheredStream) stdout = stderr = gatheredStream;
}

} // namespace

TForkedWork::TForkedWork(const std::function<int(int Output)>& Work)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return;
    // Taken before the fork, because getpid in the child would give the child's own id.
    const pid_t parent = ::getpid();
    child_ = ::fork();
    if (child_ == 0) {
        ::close(pipe[0]);
        SettleChild(parent);
        // Remains the exit status when Work throws.
        int status = 126;
        try {
            status = Work(pipe[1]);
        } catch (...) {
        }
        // No destructor or exit handler of the program's runs in the child.
        ::_exit(status);
    }
    ::close(pipe[1]);
    if (child_ < 0) {
        ::close(pipe[0]);
        return;
    }
    input_ = pipe[0];
}

TForkedWork::~TForkedWork()
{
    if (input_ >= 0) ::close(input_);
    if (child_ > 0) Reap(true);
}

TForkedWork::TRead TForkedWork::Read(void* Buffer, std::size_t Size)
{
    auto* at = static_cast<char*>(Buffer);
    while (Size > 0) {
        if (input_ < 0) return TRead::Ended;
        pollfd p{input_, POLLIN, 0};
        // Waits 100 ms at most, so that WorkStillWanted is asked even while the child sends
        // nothing; an interrupted wait counts as a timeout.
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) return TRead::Ended;
        if (ready <= 0) {
            if (!WorkStillWanted()) {
                Reap(true);
                return TRead::Unwanted;
            }
            continue;
        }
        const ssize_t n = ::read(input_, at, Size);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Zero is the end of the pipe, which can show only because the constructor closed the
        // parent's copy of the write end. Buffer may be partly filled by then.
        if (n <= 0) return TRead::Ended;
        at += n;
        // A pipe may deliver less than asked: a Size of 10 can take one round of 4 bytes and one
        // of 6.
        Size -= static_cast<std::size_t>(n);
    }
    return TRead::Ok;
}

std::string TForkedWork::Ending()
{
    if (child_ <= 0) return "no process";
    // Waits for the child to end by itself, unless it is reaped already; status_ then still holds
    // that result.
    Reap(false);
    if (WIFEXITED(status_)) return "exit status " + std::to_string(WEXITSTATUS(status_));
    if (WIFSIGNALED(status_)) {
        const int sig = WTERMSIG(status_);
        const char* name = ::strsignal(sig);
        return "signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : std::string());
    }
    return "unknown";
}

void TForkedWork::Reap(bool Kill)
{
    // Once reaped, the process id may belong to another process, so it must not be signalled or
    // waited for again.
    if (reaped_) return;
    if (Kill) ::kill(child_, SIGKILL);
    while (::waitpid(child_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

std::string PrintedInChild()
{
    // The flush is what brings gatheredText and gatheredLength up to date with the memory stream.
    if (!gatheredStream || std::fflush(gatheredStream) != 0 || !gatheredText) return {};
    std::string text(gatheredText, gatheredLength);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

bool WriteToParent(int Output, const void* Data, std::size_t Size)
{
    const auto* at = static_cast<const char*>(Data);
    while (Size > 0) {
        // SettleChild put SIGPIPE back to its default, so a write after the parent has closed its
        // end kills the child.
        const ssize_t n = ::write(Output, at, Size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        Size -= static_cast<std::size_t>(n);
    }
    return true;
}
