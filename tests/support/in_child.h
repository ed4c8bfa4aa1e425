// For tests: code run in a child process of its own, for what must not
// touch the test process (signal dispositions, resource limits, another
// user), and the answer it sends back.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <sys/types.h>

// The user that the tests change to where root would be let through: nobody.
inline constexpr uid_t unprivilegedUser = 65534;

struct ChildEnd {
    int waitStatus = 0;
    std::string answer; // what the body returned; empty when it ended the child itself
};

// Runs body in a forked child that leaves no core file, sends what body
// returns back through a pipe and exits with status 0. body may end the
// child itself (_exit, a signal): waitStatus tells how.
ChildEnd RunInChild(const std::function<std::string()>& body);

// Results of a child as one answer to compare: their decimal forms, a blank
// between two.
std::string Answers(std::initializer_list<int> results);

// In a child: where the tests run as root, changes to unprivilegedUser with
// no groups. True when the process runs as a user other than root.
bool BecomeUnprivileged();
