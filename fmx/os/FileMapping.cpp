/*
 * Maps files read only and lets reads go on when a file is cut short, by means of a SIGBUS handler
 * for the whole process and a table of sixteen slots. The constructor claims a slot, maps the file
 * and publishes its range; the handler looks the faulting address up there and marks the slot,
 * which Shrank reports afterwards. Constructor and Release take a mutex, but the handler uses only
 * the atomics, because locking a mutex in a signal handler could deadlock.
 */
#include "fmx/os/FileMapping.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace {

// The mappings alive, for the SIGBUS handler: a fault inside one of them is a file that shrank.
struct Slot {
    // Doubles as the slot's mark of use: null means free, and the handler then ignores the other
    // fields.
    std::atomic<char*> begin{nullptr};
    std::atomic<std::size_t> size{0};
    std::atomic<bool> shrank{false};   // a read has met the file's new end
};
constexpr int kSlots = 16;
std::array<Slot, kSlots> slots;
std::mutex slotsMutex;
struct sigaction previous {};

void OnBusError(int signal, siginfo_t* info, void* context)
{
    auto* at = static_cast<char*>(info->si_addr);
    for (Slot& s : slots) {
        char* begin = s.begin.load(std::memory_order_acquire);
        const std::size_t size = s.size.load(std::memory_order_acquire);
        if (!begin || at < begin || at >= begin + size) continue;
        s.shrank.store(true, std::memory_order_release);
        // Zeros from the faulting page to the mapping's end; the read then goes on.
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        // Rounds down to a page boundary, as MAP_FIXED requires: with pages of 4096 bytes,
        // 0x7003a10 becomes 0x7003000.
        char* from = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(at) & ~(page - 1));
        if (::mmap(from, static_cast<std::size_t>(begin + size - from), PROT_READ,
                   MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS, -1, 0) != MAP_FAILED)
            return;
        break;
    }
    // Not ours (or it could not be mended): as it would have been without this handler.
    if (previous.sa_flags & SA_SIGINFO && previous.sa_sigaction) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler) {
        previous.sa_handler(signal);
        return;
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void InstallHandler()
{
    // Must run once only: a second sigaction would store OnBusError itself in previous, and a
    // fault outside the mappings would then call it without end.
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        // SA_SIGINFO brings the faulting address; SA_NODEFER leaves SIGBUS unblocked in the
        // handler, so the raise at its end takes effect at once.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, &previous) == 0;
    }();
    (void)installed;
}

} // namespace

TFileMapping::TFileMapping(int Fd, std::size_t Size)
{
    if (Size == 0) return;
    InstallHandler();
    const std::lock_guard lock(slotsMutex);
    // The lock stays held until begin is stored, since a chosen slot looks free to other
    // constructors until then.
    for (int i = 0; i < kSlots; ++i)
        if (!slots[static_cast<std::size_t>(i)].begin.load()) {
            slot_ = i;
            break;
        }
    if (slot_ < 0) return;   // too many at once: the caller reads the file instead
    void* p = ::mmap(nullptr, Size, PROT_READ, MAP_PRIVATE, Fd, 0);
    if (p == MAP_FAILED) {
        slot_ = -1;
        return;
    }
    data_ = static_cast<char*>(p);
    size_ = Size;
    Slot& s = slots[static_cast<std::size_t>(slot_)];
    s.shrank.store(false, std::memory_order_release);
    s.size.store(size_, std::memory_order_release);
    // Stored last, so that a handler that sees this begin also sees the size that belongs to it.
    s.begin.store(data_, std::memory_order_release);
}

TFileMapping::~TFileMapping() { Release(); }

// The mapping stays at its address, so its table entry remains right and only the slot's index
// changes hands.
TFileMapping::TFileMapping(TFileMapping&& Other) noexcept
    : data_(std::exchange(Other.data_, nullptr)), size_(std::exchange(Other.size_, 0)), slot_(std::exchange(Other.slot_, -1))
{
}

TFileMapping& TFileMapping::operator=(TFileMapping&& Other) noexcept
{
    if (this != &Other) {
        Release();
        data_ = std::exchange(Other.data_, nullptr);
        size_ = std::exchange(Other.size_, 0);
        slot_ = std::exchange(Other.slot_, -1);
    }
    return *this;
}

bool TFileMapping::Shrank() const noexcept
{
    return data_ && slots[static_cast<std::size_t>(slot_)].shrank.load(std::memory_order_acquire);
}

void TFileMapping::Release() noexcept
{
    if (!data_) return;
    {
        const std::lock_guard lock(slotsMutex);
        // Withdrawn before the unmapping: the addresses may then go to another mapping, and the
        // handler would take a fault there for one of ours.
        slots[static_cast<std::size_t>(slot_)].begin.store(nullptr, std::memory_order_release);
    }
    ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    slot_ = -1;
}
