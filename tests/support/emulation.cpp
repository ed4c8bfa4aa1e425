#include "emulation.h"

#include <sstream>

const std::vector<std::string>& EmulatorPrefix()
{
    static const std::vector<std::string> words = [] {
        std::vector<std::string> result;
#ifdef ROMLIST_EMULATOR
        std::istringstream command(ROMLIST_EMULATOR);
        for (std::string word; command >> word;)
            result.push_back(word);
#endif
        return result;
    }();
    return words;
}

bool UnderEmulator()
{
    return !EmulatorPrefix().empty();
}
