// Work done in a child process of its own: whatever the work does to itself (a crash, an abort,
// memory it corrupts) ends the child and not the program. The child writes what it made to a pipe
// that the program reads; the program can give the work up at any time, and the child goes with
// the program when the program ends.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>

class TForkedWork {
public:
    // Forks and runs Work in the child with the pipe's writing end; what it returns is the child's
    // exit status. The child runs only the calling thread's work: it may use the heap and C's
    // streams, but no lock another thread of the program may hold (no Qt's event loop, no
    // logging). What it prints through C's streams is gathered (PrintedInChild); what it writes
    // to the descriptors of standard output and error goes nowhere.
    explicit TForkedWork(const std::function<int(int Output)>& Work);
    // A child still running is killed; the child is reaped either way.
    ~TForkedWork();
    TForkedWork(const TForkedWork&) = delete;
    TForkedWork& operator=(const TForkedWork&) = delete;

    // False when no child could be made (the process table or memory is full).
    bool Started() const { return child_ > 0; }

    enum class TRead {
        Ok,         // all of it was read
        Ended,      // the child closed its output (ended) before all of it came
        Unwanted,   // the work is no longer wanted (see WorkStillWanted): the child is killed
    };
    // Reads exactly Size bytes of the child's output. While it waits, the calling thread's work is
    // asked every tenth of a second whether it is still wanted.
    TRead Read(void* Buffer, std::size_t Size);

    // How the child ended, waiting for it if need be: "exit status 3", "signal 11 (Segmentation
    // fault)".
    std::string Ending();

private:
    void Reap(bool Kill);

    pid_t child_ = -1;
    int input_ = -1;   // the pipe's reading end
    int status_ = 0;
    bool reaped_ = false;
};

// In the child: what it printed through C's streams so far, without the last line's end.
std::string PrintedInChild();

// In the child: writes all of Size bytes to Output; false when the program is gone.
bool WriteToParent(int Output, const void* Data, std::size_t Size);
