/*
 * Holds the one shared set of counters, zero at start.
 */
#include "platform/host_calls.h"

HostCallCount hostCalls;
