// Paths as the system's bytes: how a message shows them, and the parts of one. No byte of a
// name that is not valid UTF-8 is ever lost on the way.
#pragma once

#include <QByteArray>
#include <QString>

namespace varomel::runtime {

// A path as a message shows it: the UTF-8 in it as text, and every other byte, and every
// control character, as \xHH, so that no byte of the name is lost or breaks the line.
QString shownPath(const QByteArray &path);

// The shown path in double quotes, so that blanks show.
QString quotedPath(const QByteArray &path);

// The last part of a path, and the directory that holds it ("." for a bare name).
QByteArray nameOf(const QByteArray &path);
QByteArray directoryOf(const QByteArray &path);

// The current directory of the process, as the system gives it; empty when it cannot be
// told (it was removed, say).
QByteArray currentDirectory();

// The path made absolute against the current directory, without "." parts and doubled
// slashes; ".." stays, since a link before it decides where it leads.
QByteArray absolutePath(const QByteArray &path);

} // namespace varomel::runtime
