// Numbered text files kept in memory, for tests and fuzzing: the same item read and line
// write as the real files, a log of every operation, and failures injected on request.
#pragma once

#include "runtime/TextFiles.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace varomel::testing {

class MemoryTextFiles final : public runtime::TextFiles
{
public:
    MemoryTextFiles();
    ~MemoryTextFiles() override;

    // The files "on disk", by name.
    std::map<QString, QByteArray> disk;
    // Paths that name one file (as links do): isSameFile is true for any two of one group.
    std::vector<std::set<QString>> sameFiles;
    // Every operation as a line: "open 1 Input in.txt", "readItem 1", "writeLine 2 0",
    // "close 2", "discard 3", "remove Convert.txt". Shared with the other fakes of a test.
    QStringList *log = nullptr;

    // Called after each operation with its log line, to change the files behind the run's back.
    std::function<void(const QString &)> afterOperation;

    // The count-th operation whose log line starts with prefix fails with reason.
    void failAt(QString prefix, int count = 1, QString reason = QStringLiteral("injected fault"));

    // The numbers of the files open now.
    std::set<int> openNumbers() const;

    void open(int fileNumber, runtime::FileMode mode, const QString &path) override;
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
    void record(const QString &line);
    OpenFile &file(int fileNumber);

    std::map<int, std::unique_ptr<OpenFile>> m_open;
    QString m_failPrefix;
    int m_failCountdown = 0;
    QString m_failReason;
    QStringList m_ownLog;
};

} // namespace varomel::testing
