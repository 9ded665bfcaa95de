// Numbered sequential text files: the program's only way to files. A file number names one
// open file from its opening to its closing; the number may then be used again.
// Every operation that fails throws RuntimeError and leaves the file as it was at that point.
#pragma once

#include <QString>
#include <QStringView>

namespace varomel::runtime {

enum class FileMode {
    // Reads an existing regular file from its start.
    Input = 1,
    // Creates the file, or empties an existing regular file, and writes to it.
    Output = 2,
    // Writes a new version of the file that takes the place of the old one only when the
    // file is closed; until then, and after a discard, the old file stays exactly as it was.
    Replace = 3,
};

class TextFiles
{
public:
    virtual ~TextFiles() = default;

    virtual void open(int fileNumber, FileMode mode, const QString &path) = 0;
    // True when nothing more can be read from the file.
    virtual bool atEnd(int fileNumber) = 0;
    // Reads the next item (see TextReader for what makes an item). An item of more than
    // maxLength characters comes back as its first maxLength + 1; the rest of it is not read.
    // The text stays valid until the next operation on the file.
    virtual QStringView readItem(int fileNumber, qsizetype maxLength) = 0;
    // Reads the next line as it stands, without its line end, like readItem. Fails at the end
    // of the file.
    virtual QStringView readLine(int fileNumber, qsizetype maxLength) = 0;
    // Writes the text and a line end.
    virtual void writeLine(int fileNumber, QStringView text) = 0;
    // Writes out what is pending and frees the number.
    virtual void close(int fileNumber) = 0;
    // Frees the number after a failure, keeping nothing pending: a file opened with Replace
    // is left as it was before the opening.
    virtual void discard(int fileNumber) noexcept = 0;
    // Deletes the file.
    virtual void remove(const QString &path) = 0;
    // True when both paths name one existing file, through links too.
    virtual bool isSameFile(const QString &first, const QString &second) = 0;
};

} // namespace varomel::runtime
