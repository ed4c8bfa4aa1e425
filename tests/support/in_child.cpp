/*
 * Runs a function in a forked copy of the test process and brings its string back over a pipe. The
 * parent reads to the end of the pipe before it waits for the child, so an answer longer than the
 * pipe holds does not block the child for good. One deadline covers both the reading and the wait.
 * When the pipe or the fork fails, the answer says so and waitStatus stays 0.
 */
#include "in_child.h"

#include "deadline.h"

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

ChildEnd RunInChild(const std::function<std::string()>& body)
{
    ChildEnd end;
    int answerPipe[2];
    if (pipe2(answerPipe, O_CLOEXEC) != 0) {
        end.answer = "no pipe";
        return end;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(answerPipe[0]);
        const rlimit noCore {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        const std::string answer = body();
        (void)!write(answerPipe[1], answer.data(), answer.size());
        // _exit leaves out the exit handlers and the buffered output that the child copied from
        // the test process.
        _exit(0);
    }
    // The parent's own write end has to be closed, or read would never reach the end of the pipe.
    close(answerPipe[1]);
    if (child < 0) {
        close(answerPipe[0]);
        end.answer = "no fork";
        return end;
    }
    // The answer comes at the child's end; a child still running at the
    // deadline fails the test and is killed.
    const Deadline until = DeadlineIn(runDeadlineMs);
    bool ended = false;
    char buffer[4096];
    for (;;) {
        pollfd readable {answerPipe[0], POLLIN, 0};
        const int ready = poll(&readable, 1, MsLeft(until));
        if (ready == 0)
            break;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            ended = true;
            break;
        }
        const ssize_t n = read(answerPipe[0], buffer, sizeof buffer);
        if (n > 0) {
            end.answer.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            ended = true;
            break;
        }
    }
    close(answerPipe[0]);
    if (!ended || !WaitForEnd(child, until, end.waitStatus)) {
        ADD_FAILURE() << "the child did not end within " << runDeadlineMs / 1000
                      << " s; its answer so far: " << end.answer;
        kill(child, SIGKILL);
        while (waitpid(child, &end.waitStatus, 0) < 0 && errno == EINTR) { }
    }
    return end;
}

std::string Answers(std::initializer_list<int> results)
{
    std::string answer;
    for (int result : results) {
        if (!answer.empty())
            answer += ' ';
        answer += std::to_string(result);
    }
    return answer;
}

bool BecomeUnprivileged()
{
    if (geteuid() != 0)
        return true;
    // Groups and group id go first: after setuid the process no longer has the right to change
    // them.
    return setgroups(0, nullptr) == 0 && setgid(unprivilegedUser) == 0
        && setuid(unprivilegedUser) == 0;
}
