// Modal dialogs in the Qt tests: a dialog that a test opens is closed however its checks end,
// and one left open fails the test, named, instead of holding it until its time runs out.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace varomel::testing {

// How long a modal dialog may stay open: many times what any test keeps one, also on a busy
// machine of two cores under the sanitizers.
constexpr std::chrono::seconds ModalDialogLimit {15};

// A dialog as a failure names it: its class and its window title.
inline QString dialogName(const QWidget &dialog)
{
    return QStringLiteral("%1 \"%2\"")
        .arg(QLatin1String(dialog.metaObject()->className()), dialog.windowTitle());
}

// Closes a modal dialog as Escape or Cancel would, so that the call that shows it returns.
inline void closeDialog(QWidget &dialog)
{
    if (auto *asDialog = qobject_cast<QDialog *>(&dialog))
        asDialog->reject();
    else
        dialog.hide();
}

// At the end of its scope, closes the dialog it was given if that is still open; given none (a
// check that looked for it failed), whatever modal dialog is open then.
class DialogCloser
{
public:
    DialogCloser() = default;
    DialogCloser(const DialogCloser &) = delete;
    DialogCloser &operator=(const DialogCloser &) = delete;
    ~DialogCloser()
    {
        QWidget *open = m_given ? m_dialog.data() : QApplication::activeModalWidget();
        if (open && open->isVisible())
            closeDialog(*open);
    }
    void give(QWidget *dialog)
    {
        m_dialog = dialog;
        m_given = true;
    }

private:
    QPointer<QWidget> m_dialog;
    bool m_given = false;
};

// Acts on the modal dialog of the class that the next call shows, once it shows: act's checks
// fail the test, and the dialog is closed after act whatever they did, so that the call returns.
template<class Dialog, class Act> void whenTheDialogShows(Act act)
{
    QTimer::singleShot(0, qApp, [act] {
        DialogCloser closer;
        QTRY_VERIFY2(qobject_cast<Dialog *>(QApplication::activeModalWidget()),
                     qPrintable(QStringLiteral("no %1 shows; the modal widget is %2")
                                    .arg(QLatin1String(Dialog::staticMetaObject.className()),
                                         QApplication::activeModalWidget()
                                             ? dialogName(*QApplication::activeModalWidget())
                                             : QStringLiteral("none"))));
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        closer.give(dialog);
        act(*dialog);
    });
}

// Fails the test that leaves a modal dialog open for more than ModalDialogLimit, naming the
// dialog, and closes it, so that the test ends at once rather than at its time-out. A member of
// every test class whose tests show modal dialogs; it looks while the events are taken, which a
// modal dialog's own loop does.
class ModalDialogWatch
{
public:
    ModalDialogWatch()
    {
        m_timer.setInterval(std::chrono::milliseconds(200));
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start();
    }
    ModalDialogWatch(const ModalDialogWatch &) = delete;
    ModalDialogWatch &operator=(const ModalDialogWatch &) = delete;
    ~ModalDialogWatch() = default;

private:
    void look()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal != m_seen) {
            m_seen = modal;
            m_since.start();
            return;
        }
        if (!modal || !m_since.hasExpired(std::chrono::milliseconds(ModalDialogLimit).count()))
            return;
        const QString failure
            = QStringLiteral("the modal dialog %1 was left open for more than %2 seconds; it is "
                             "closed now")
                  .arg(dialogName(*modal))
                  .arg(ModalDialogLimit.count());
        QTest::qFail(qPrintable(failure), __FILE__, __LINE__);
        m_seen = nullptr;
        closeDialog(*modal);
    }

    QTimer m_timer;
    QPointer<QWidget> m_seen;
    QElapsedTimer m_since;
};

} // namespace varomel::testing
