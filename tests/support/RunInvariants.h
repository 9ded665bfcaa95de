// What must hold of every run on any input, checked on in-memory files: for the fuzzers and for
// the regression test that replays what they found.
#pragma once

#include <QByteArray>
#include <QString>

namespace varomel::testing {

// Runs the conversion on the bytes as its input and checks: the run either completes or fails
// with a message, never otherwise; after a completed run there is one code per character coded
// (the characters of the items up to the first empty one), the first code is "X", every code is
// one of the nine, and the work file is gone; after a failure, nothing is left open and the
// result file is the one that was there before. Returns what went wrong, or an empty text.
QString checkRun(const QByteArray &input);

// Reads the bytes as items and checks that no item holds a separator it should have split at,
// that every item is trimmed of blanks (unless quoted), and that the reading ends. Returns what
// went wrong, or an empty text.
QString checkItemRead(const QByteArray &input);

} // namespace varomel::testing
