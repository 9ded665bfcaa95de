// The real numbered text files, on the file system. Texts are written as UTF-8 with LF line
// ends and read as TextReader says. Only regular files are read or written: a directory,
// a device, a FIFO or a link to one is refused before anything is opened, emptied or replaced,
// so a run can neither hang on a FIFO nor write through a device.
#pragma once

#include "TextFiles.h"

#include <QByteArray>
#include <QFileDevice>

#include <array>
#include <memory>

namespace varomel::runtime {

class TextReader;

class NumberedTextFiles final : public TextFiles
{
public:
    // A name without a directory resolves against baseDirectory, or against the current
    // directory of the process at the time of each operation when baseDirectory is empty.
    explicit NumberedTextFiles(QString baseDirectory = {});
    ~NumberedTextFiles() override;

    void open(int fileNumber, FileMode mode, const QString &path) override;
    bool atEnd(int fileNumber) override;
    QStringView readItem(int fileNumber, qsizetype maxLength) override;
    QStringView readLine(int fileNumber, qsizetype maxLength) override;
    void writeLine(int fileNumber, QStringView text) override;
    void close(int fileNumber) override;
    void discard(int fileNumber) noexcept override;
    void remove(const QString &path) override;
    bool isSameFile(const QString &first, const QString &second) override;

private:
    struct OpenFile;
    OpenFile &openFile(int fileNumber);
    TextReader &reader(int fileNumber);
    QString resolved(const QString &path) const;
    void writePending(OpenFile &file);

    QString m_baseDirectory;
    // Indexed by file number; the numbers are 1 to MaxFileNumber.
    static constexpr int MaxFileNumber = 511;
    std::array<std::unique_ptr<OpenFile>, MaxFileNumber + 1> m_files;
};

} // namespace varomel::runtime
