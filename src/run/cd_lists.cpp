#include "run/cd_lists.h"

#include "area/area.h"
#include "common/configuration.h"
#include "common/console.h"
#include "common/fatal.h"
#include "common/number_to_text.h"
#include "run/list_file.h"
#include "run/steps.h"

Text CdListPath(std::string_view directory, int16_t n)
{
    Text path = ConcatText(directory, "\\cd");
    path = ConcatText(path, TrimLeadingSpaces(NumberToText(n)));
    return ConcatText(path, ".lst");
}

void GenerateCdLists()
{
    LoadArea(1);
    // Counted in 32 bits: the low 16 bits of a count past 32767 would skip
    // areas or visit none at all.
    const int32_t areaCount = AreaCount();
    CloseAreaFile();

    // Each loop's limit is taken once, before it starts: nothing done in the
    // body can move the end of the loop.
    const int16_t lastCd = cdCount;
    for (int16_t cd = 1; cd <= lastCd; ++cd) {
        bool areaFound = false;
        currentStep = stepProgressRow;
        PrintText("Processing Offline CD #");
        PrintNumber(cd);
        PrintNewline();

        currentStep = stepOpenList;
        OutputFile list;
        // Formed once for the open and the delete: neither the directory
        // nor the number changes between them.
        const Text listPath = CdListPath(listDir, cd);
        OpenOutputFile(list, listPath);
        // The area file as it stands now, after the list's open and before
        // its cut: an area file put in place since the last CD's records (an
        // updater's mv) may be this list under another name, and the cut
        // would empty it.
        KeepAreaFileFromList(list.handle);
        EmptyOutputFile(list);

        // The records' limit, likewise, for every CD once its list is open.
        const int32_t lastArea = areaCount;
        for (int32_t area = 1; area <= lastArea; ++area) {
            LoadArea(area);
            if (AreaOfflineCd() == cd) {
                areaFound = true;
                currentStep = stepWriteLine;
                // The bare digits: NumberToText gives a blank in the sign's place.
                WriteFileText(list, TrimTrailingAny(TrimLeadingAny(NumberToText(area), " "), " "));
                currentStep = stepEndLine;
                EndFileLine(list);
            }
            CloseAreaFile();
        }

        currentStep = stepCloseList;
        CloseListOrEndRun(list);
        if (!areaFound) {
            currentStep = stepDeleteList;
            DeleteEmptyList(list, listPath);
        }
    }

    currentStep = stepFinished;
    PrintNewline();
    PrintNewline();
    PrintNewline();
    PrintText("Finished!");
    PrintNewline();
    EndRun(exitFinished);
}
