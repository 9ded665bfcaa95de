// varomel: the window program. It reads no command line of its own.
#include "runtime/ApplicationEnd.h"
#include "runtime/CommonDialog.h"
#include "runtime/NumberedTextFiles.h"
#include "runtime/WidgetMessageBox.h"
#include "varomel/Version.h"
#include "window/MainForm.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Without a display the toolkit would abort with a message about plugins; say it plainly.
bool displayMissing()
{
    const auto unset = [](const char *name) {
        const char *value = std::getenv(name);
        return !value || !*value;
    };
    return unset("QT_QPA_PLATFORM") && unset("DISPLAY") && unset("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char **argv)
{
    if (displayMissing()) {
        std::fputs("varomel: cannot open the window: there is no display "
                   "(neither DISPLAY nor WAYLAND_DISPLAY is set)\n",
                   stderr);
        return 1;
    }
    QApplication::setApplicationName(QStringLiteral("varomel"));
    QApplication::setApplicationDisplayName(QString::fromLatin1(varomel::ProgramName));
    QApplication::setApplicationVersion(QString::fromLatin1(varomel::VersionString));
    QApplication::setDesktopFileName(QStringLiteral(VAROMEL_APP_ID));
    QApplication application(argc, argv);

    using namespace varomel;
    runtime::NumberedTextFiles files;
    runtime::WidgetMessageBox messages;
    runtime::ApplicationEnd programEnd;
    runtime::QtFilePicker picker;
    window::MainForm form({files, messages, programEnd, picker});
    form.show();
    return QApplication::exec();
}
