// EINTR is no failure (doc/design.md section 3), and a transfer handed over
// in pieces is no short one (section 2): the one home of both rules, for
// every caller of the POSIX part that can meet them.
#pragma once

#include <cerrno>
#include <cstddef>
#include <type_traits>

// Makes call() again while it fails (a negative result, or a null pointer
// such as opendir's) with EINTR; gives back its last result, errno as the
// call left it. A call that returns null at a true end (readdir) clears
// errno itself before it is made.
template<typename Call> auto MadeAgainWhenInterrupted(Call call)
{
    for (;;) {
        const auto result = call();
        bool failed;
        if constexpr (std::is_pointer_v<decltype(result)>)
            failed = result == nullptr;
        else
            failed = result < 0;
        if (!failed || errno != EINTR)
            return result;
    }
}

// For close and closedir, made once only: Linux has released the
// descriptor whatever the answer, and a second close could close one that
// another open has been given meanwhile. EINTR says just that. 0, or -1
// with errno.
template<typename Call> int ClosedEvenWhenInterrupted(Call call)
{
    return call() != 0 && errno != EINTR ? -1 : 0;
}

// For a removal (unlink): made again when interrupted; one that an
// interruption cut off after it took effect (on a network file system)
// finds the name gone when it is made again, and that is its success.
// 0, or -1 with errno.
template<typename Call> int RemovedMadeAgainWhenInterrupted(Call call)
{
    bool interrupted = false;
    for (;;) {
        if (call() == 0 || (interrupted && errno == ENOENT))
            return 0;
        if (errno != EINTR)
            return -1;
        interrupted = true;
    }
}

// Where a transfer continued until whole ended: the bytes moved, and the
// errno of a piece that failed (0 when all came, or when a piece moved
// nothing: the end of a file, a write that stored nothing).
struct Transfer {
    std::size_t done = 0;
    int error = 0;
};

// Moves count bytes in as many pieces as the host hands over: piece(done)
// moves what it can of the bytes from done on (pread, pwrite, write) and
// gives back how many, 0, or -1 with errno; each piece is made again when
// interrupted. A transfer delivered whole is one call.
template<typename Piece> Transfer ContinuedUntilWhole(std::size_t count, Piece piece)
{
    Transfer transfer;
    while (transfer.done < count) {
        const auto moved = MadeAgainWhenInterrupted([&] { return piece(transfer.done); });
        if (moved < 0) {
            transfer.error = errno;
            break;
        }
        if (moved == 0)
            break;
        transfer.done += static_cast<std::size_t>(moved);
    }
    return transfer;
}
