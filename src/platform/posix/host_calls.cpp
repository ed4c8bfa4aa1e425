#include "platform/posix/host_calls.h"

HostCallCount hostCalls;
