#include "platform/process.h"

#include <csignal>
#include <unistd.h>

void (*processEndHook)(int status, int signal) = nullptr;

void StartProcess()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void EndProcess(int status)
{
    if (processEndHook != nullptr)
        processEndHook(status, 0);
    _exit(status);
}

void EndProcessBySignal(int signal)
{
    if (processEndHook != nullptr)
        processEndHook(0, signal);
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);
}
