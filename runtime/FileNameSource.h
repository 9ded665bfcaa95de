// Where a run finds the path of the file to convert: the open-file dialog's pick in the
// window, the command-line argument in the headless converter.
#pragma once

#include <QString>

namespace varomel::runtime {

class FileNameSource
{
public:
    virtual ~FileNameSource() = default;
    // The full path of the chosen file; empty while none has been chosen.
    virtual QString fileName() const = 0;
};

// A path fixed when it is made.
class FixedFileName final : public FileNameSource
{
public:
    explicit FixedFileName(QString path)
        : m_path(std::move(path))
    {
    }
    QString fileName() const override { return m_path; }

private:
    QString m_path;
};

} // namespace varomel::runtime
