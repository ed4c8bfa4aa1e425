#include "common/out_of_memory.h"

#include <new>

#include "common/fatal.h"

namespace {

// The run ends here and not by throwing std::bad_alloc: with no memory left
// even the exception object may not be had, and nothing of the program
// catches it anyway. The report, the closing of the files and the
// terminal's restoring use storage set aside at start, so they need none.
void EndForLackOfMemory()
{
    FatalError(ErrorNumber::outOfMemory, currentStep);
}

} // namespace

void CatchOutOfMemory()
{
    std::set_new_handler(EndForLackOfMemory);
}
