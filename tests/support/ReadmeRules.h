// The README's rules for reading a file and coding it, written out on their own, plainly and
// slowly, from the README alone: the reference that the program is compared with.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace varomel::testing {

// The characters of the file: UTF-8, or UTF-16 after its byte-order mark; every byte that is
// not part of a well-formed UTF-8 sequence is one U+FFFD.
QString readmeDecode(const QByteArray &bytes);

// The items of the file, all of them, however long.
QStringList readmeItems(const QByteArray &bytes);

// The lines of Varomel.txt for the file, or nothing when the run must fail (a limit passed).
std::optional<QStringList> readmeCodes(const QByteArray &bytes);

} // namespace varomel::testing
