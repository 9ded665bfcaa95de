// Text operations. A text is a QString; a character is one Unicode character, so that a
// character outside the Basic Multilingual Plane (a surrogate pair) counts once.
#pragma once

#include <QStringView>

namespace varomel::runtime {

// Whether the code unit at index begins a character of two code units.
inline bool startsSurrogatePair(QStringView text, qsizetype index) noexcept
{
    return text[index].isHighSurrogate() && index + 1 < text.size()
        && text[index + 1].isLowSurrogate();
}

// The number of characters in the text.
inline qsizetype characterCount(QStringView text) noexcept
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); i += startsSurrogatePair(text, i) ? 2 : 1)
        ++count;
    return count;
}

// Calls visit with each character of the text in order, as a one-character text.
template<class Visit> void forEachCharacter(QStringView text, Visit &&visit)
{
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype width = startsSurrogatePair(text, i) ? 2 : 1;
        visit(text.sliced(i, width));
        i += width;
    }
}

} // namespace varomel::runtime
