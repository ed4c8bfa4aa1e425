// EINTR is no failure (doc/design.md section 3): a host call that a signal
// interrupts is made again, for as long as it is interrupted. One rule for
// every caller that can meet it.
#pragma once

#include <cerrno>
#include <type_traits>

// Makes call() again while it fails (a negative result, or a null pointer
// such as opendir's) with EINTR; gives back its last result, errno as the
// call left it.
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
