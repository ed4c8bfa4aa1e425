/*
 * Trims, makes and joins byte strings; a code out of range or a result too long ends the run
 * through FatalError at currentStep.
 */
#include "common/text.h"

#include "common/fatal.h"

Text TrimLeadingSpaces(std::string_view text)
{
    return TrimLeadingAny(text, " ");
}

Text TrimLeadingAny(std::string_view text, std::string_view set)
{
    std::size_t first = 0;
    // The size test comes first, so a text wholly in the set stops at its end and gives "".
    while (first < text.size() && set.find(text[first]) != std::string_view::npos)
        ++first;
    return Text(text.substr(first));
}

Text TrimTrailingAny(std::string_view text, std::string_view set)
{
    std::size_t length = text.size();
    while (length > 0 && set.find(text[length - 1]) != std::string_view::npos)
        --length;
    return Text(text.substr(0, length));
}

Text CharFromCode(int32_t code)
{
    if (code < 0 || code > 255)
        FatalError(ErrorNumber::invalidArgument, currentStep);
    return Text(1, static_cast<char>(code));
}

Text ConcatText(std::string_view a, std::string_view b)
{
    Text result;
    AppendText(result, a);
    AppendText(result, b);
    return result;
}

void AppendText(Text& text, std::string_view tail)
{
    // Tested before the append, so text is still unchanged when the run ends; exactly
    // maxTextLength bytes pass.
    if (text.size() + tail.size() > maxTextLength)
        FatalError(ErrorNumber::textTooLong, currentStep);
    text.append(tail);
}
