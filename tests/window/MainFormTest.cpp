// The main window and its four commands, with the files, messages, dialog and end of the
// program scripted.
#include "window/MainForm.h"
#include "runtime/EndingSignals.h"
#include "runtime/Paths.h"
#include "runtime/RuntimeError.h"
#include "runtime/files/DirectoryLock.h"
#include "runtime/files/NumberedTextFiles.h"
#include "tests/runtime/widgets/ModalDialogs.h"
#include "tests/runtime/widgets/ScriptedPicker.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/ForwardingTextFiles.h"
#include "tests/support/MemoryTextFiles.h"
#include "tests/support/TempDir.h"
#include "tests/window/FakeProgramEnd.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace varomel;
using runtime::MessageAnswer;
using runtime::MessageStyle;

namespace {

// The tests' own texts and lists as Qt's, to compare with what the window shows.
QString q(const std::string &text)
{
    // Decodes the text as UTF-8, and bytes that are not UTF-8 come out as replacement characters.
    // Raw file names and file contents are therefore compared as QByteArray instead.
    return QString::fromStdString(text);
}
// QCOMPARE on two QStringLists reports the index and the texts where they first differ, which
// makes a wrong log easy to read.
QStringList qList(const std::vector<std::string> &texts)
{
    QStringList list;
    for (const std::string &text : texts)
        list.append(q(text));
    return list;
}

// The window with its services: files in memory, or the files given (real ones, say).
struct Setup
{
    // With no files given the window works on the memory files; with some given, those serve
    // instead and must outlive this Setup, as must the wait. The form is handed references to
    // members declared above it, so they exist before it is built.
    explicit Setup(runtime::TextFiles *given = nullptr, window::ConversionWait *wait = nullptr)
        : form({given ? *given : files, messages, programEnd, picker,
                runtime::EndingSignals::atStartup(), wait})
    {
        // The files, the message box and the program's end write to the same log, so one list
        // shows the order of what happened across all of them. The tests rely on this when they
        // check that the last entry is "end".
        files.log = &log;
    }
    // The log must stay the first member, because the message box and the program's end are built
    // with a reference to it. Members are destroyed in reverse order, so it also outlasts them.
    std::vector<std::string> log;
    testing::MemoryTextFiles files;
    testing::FakeMessageBox messages {log};
    testing::FakeProgramEnd programEnd {log};
    testing::ScriptedPicker picker;
    // The form must stay the last member: it is then destroyed first, while the services it was
    // given are still there.
    window::MainForm form;

    // The controls as a screen reader finds them: by object name.
    template<class Control> Control *find(const char *name)
    {
        // Searches children at every depth and matches the type as well as the name. A miss stops
        // the whole run through qFatal, so callers may use the result without a null check.
        auto *control = form.findChild<Control *>(QLatin1String(name));
        if (!control)
            qFatal("no control named %s", name);
        return control;
    }
    QPushButton *convert() { return find<QPushButton>("Convert"); }
    QPushButton *end() { return find<QPushButton>("End"); }
    QLabel *copyright() { return find<QLabel>("Copyright"); }
    QMenu *fileSelect() { return find<QMenu>("FileSelect"); }
    QAction *fileOpen() { return find<QAction>("FileOpen"); }
    QAction *exit() { return find<QAction>("Exit"); }
};

// All that a user can see of the window, as text.
QString appearance(window::MainForm &form)
{
    // The text serves as a snapshot: init keeps one, and tests compare a later one with it to show
    // that a command changed nothing. Focus, fonts and colours are not in it, so moving the focus
    // leaves it the same.
    QString seen
        = QStringLiteral("%1 %2x%3 |").arg(form.windowTitle()).arg(form.width()).arg(form.height());
    for (QWidget *widget : form.centralWidget()->findChildren<QWidget *>()) {
        const auto *button = qobject_cast<QPushButton *>(widget);
        const auto *label = qobject_cast<QLabel *>(widget);
        // The CONVERT button in its designed place gives " Convert 'CONVERT' 32,8 177x41 enabled
        // |". A widget that is neither a button nor a label gets an empty text, and a hidden one
        // has " hidden" after its state.
        seen += QStringLiteral(" %1 '%2' %3,%4 %5x%6 %7%8 |")
                    .arg(widget->objectName(),
                         button      ? button->text()
                             : label ? label->text()
                                     : QString())
                    .arg(widget->x())
                    .arg(widget->y())
                    .arg(widget->width())
                    .arg(widget->height())
                    .arg(widget->isEnabled() ? "enabled" : "disabled",
                         widget->isVisible() ? "" : " hidden");
    }
    // Relies on each entry of the menu bar having a menu. The separator in the File menu has no
    // text and shows up as a pair of empty quotes.
    for (QAction *action : form.menuBar()->actions()) {
        seen += QStringLiteral(" menu '%1':").arg(action->text());
        for (QAction *item : action->menu()->actions())
            seen += QStringLiteral(" '%1'%2").arg(item->text(), item->isEnabled() ? "" : "(off)");
    }
    return seen;
}

// The real files, but the first deletion of the work file fails, as it would in a folder
// that lets a file be made but not removed.
class FirstWorkFileDeletionFails final : public testing::ForwardingTextFiles
{
public:
    using ForwardingTextFiles::ForwardingTextFiles;
    void remove(const std::string &path) override
    {
        // The exchange returns the old flag and sets it, so the first deletion of this name throws
        // and later ones go through. It is evaluated only when the name matches, so deleting
        // another file does not use up the failure. The name is compared without a folder, as the
        // run names its work file relative to the current directory.
        if (path == "Convert.txt" && !std::exchange(m_failed, true))
            throw runtime::RuntimeError("cannot delete \"Convert.txt\"", "Operation not permitted");
        ForwardingTextFiles::remove(path);
    }

private:
    // Set once and not cleared, so one object must serve both runs of a test for the second
    // deletion to succeed.
    bool m_failed = false;
};

} // namespace

// Qt Test calls init before and cleanup after each test function, and again for each of its data
// rows, so every row starts with a fresh window and log. A slot whose name ends in _data only
// fills the table for the slot of the same name. Tests that need real files build a second Setup
// of their own beside m_setup.
class MainFormTest : public QObject
{
    Q_OBJECT

private:
    testing::ModalDialogWatch m_modalWatch;
    std::unique_ptr<Setup> m_setup;
    // The window's appearance once shown and active, for tests on m_setup to compare with. It says
    // nothing about a local Setup.
    QString m_atStart;
    // Read when the test object is built, before any pick or drop can change the process's current
    // directory.
    QString m_startDirectory = QDir::currentPath();

    // Only queues the answer: nothing is chosen until fileOpen()->trigger() shows the picker. A
    // trigger with no answer left counts as a cancelled dialog.
    void pick(const QString &path) { m_setup->picker.answers.append(path); }

private slots:
    void init()
    {
        m_setup = std::make_unique<Setup>();
        m_setup->form.show();
        // Key clicks and focus checks need an active window, and the snapshot is taken only after
        // the window is really on screen. If the wait fails here, Qt Test skips the test function.
        QVERIFY(QTest::qWaitForWindowActive(&m_setup->form));
        m_atStart = appearance(m_setup->form);
    }
    void cleanup()
    {
        // Runs after a failed test too. A failing QVERIFY or QCOMPARE leaves its function at once,
        // so the current directory has to be put back here rather than only at the end of each
        // test.
        m_setup.reset();
        QDir::setCurrent(m_startDirectory);
    }

    void layoutIsAsDesigned()
    {
        window::MainForm &form = m_setup->form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Varomel"));
        // The size is that of the area below the menu bar; the window as a whole is higher by the
        // bar, whose height depends on the style.
        QCOMPARE(form.centralWidget()->size(), QSize(352, 101));
        // Equal limits mean that the user cannot resize the window.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QCOMPARE(m_setup->convert()->geometry(), QRect(32, 8, 177, 41));
        QCOMPARE(m_setup->end()->geometry(), QRect(232, 8, 89, 41));
        QCOMPARE(m_setup->copyright()->geometry(), QRect(24, 72, 313, 17));
        QCOMPARE(m_setup->convert()->text(), QStringLiteral("CONVERT"));
        QCOMPARE(m_setup->end()->text(), QStringLiteral("EXIT"));
        // The wording is left open; it only has to be there and to fit on one line, the label
        // being 17 pixels high.
        QVERIFY(!m_setup->copyright()->text().isEmpty());
        QVERIFY(!m_setup->copyright()->text().contains(u'\n'));

        for (QPushButton *button : {m_setup->convert(), m_setup->end()}) {
            // family() gives the family that was asked for, not the one the system put in its
            // place, so this holds on a machine without Arial.
            QCOMPARE(button->font().family(), QStringLiteral("Arial"));
            QCOMPARE(button->font().pointSizeF(), 8.25);
            QCOMPARE(button->font().weight(), QFont::Bold);
            // A default button is drawn differently, and Return is meant to go to the focused
            // button, not to a default one.
            QVERIFY(!button->isDefault());
            QVERIFY(!button->autoDefault());
        }
        QCOMPARE(m_setup->copyright()->font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(m_setup->copyright()->font().weight(), QFont::Normal);
        QCOMPARE(form.font().family(), QStringLiteral("Arial"));
        QCOMPARE(form.font().weight(), QFont::Normal);

        QCOMPARE(form.menuBar()->actions().size(), 1);
        QCOMPARE(m_setup->fileSelect()->title(), QStringLiteral("File"));
        const QList<QAction *> items = m_setup->fileSelect()->actions();
        // The separator counts as an action, hence three for two commands.
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0]->text(), QStringLiteral("Open File for converting"));
        QVERIFY(items[1]->isSeparator());
        QCOMPARE(items[2]->text(), QStringLiteral("Exit"));
        QVERIFY(!form.windowIcon().isNull());
    }

    // In Qt an & in a button's or menu's text makes the next letter an access key, so the texts
    // are checked as well as the shortcuts.
    void nothingHasAShortcutOrAccessKey()
    {
        for (QAction *action : m_setup->form.findChildren<QAction *>()) {
            QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->text()));
            QVERIFY2(!action->text().contains(u'&'), qPrintable(action->text()));
        }
        for (QPushButton *button : {m_setup->convert(), m_setup->end()}) {
            QVERIFY(button->shortcut().isEmpty());
            QVERIFY(!button->text().contains(u'&'));
        }
        QVERIFY(!m_setup->fileSelect()->title().contains(u'&'));
    }

    void focusStartsOnExitAndTabGoesBetweenTheButtons()
    {
        // A focus change may arrive only with later events, so the focus is polled with
        // QTRY_COMPARE instead of being read once.
        QTRY_COMPARE(QApplication::focusWidget(), m_setup->end());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), m_setup->convert());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), m_setup->end());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTRY_COMPARE(QApplication::focusWidget(), m_setup->convert());
        // A label that took the focus would become a third stop for Tab between the two buttons.
        QCOMPARE(m_setup->copyright()->focusPolicy(), Qt::NoFocus);
    }

    void spaceOnExitEndsTheProgramAtOnce()
    {
        QSignalSpy clicked(m_setup->end(), &QPushButton::clicked);
        QTRY_COMPARE(QApplication::focusWidget(), m_setup->end());
        QTest::keyClick(m_setup->end(), Qt::Key_Space);
        QCOMPARE(clicked.count(), 1);
        // The log holds the end and nothing else: the button, unlike File > Exit, asks no question
        // first.
        QCOMPARE(qList(m_setup->log), QStringList({"end"}));
    }

    void clickingTheLabelRunsNothing()
    {
        QTest::mouseClick(m_setup->copyright(), Qt::LeftButton);
        QVERIFY(m_setup->log.empty());
        QCOMPARE(QApplication::focusWidget(), m_setup->end());
    }

    void exitAsksAndEndsOnlyOnYes_data()
    {
        // The answer travels as an int because a table column needs a type known to Qt's meta-type
        // system; the test casts it back.
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("ends");
        QTest::newRow("No") << int(MessageAnswer::No) << 0;
        QTest::newRow("Yes") << int(MessageAnswer::Yes) << 1;
    }
    void exitAsksAndEndsOnlyOnYes()
    {
        QFETCH(int, answer);
        QFETCH(int, ends);
        // A file is picked first so that there is something the question could lose; both answers
        // must leave the pick as it was.
        pick(QStringLiteral("/data/in.txt"));
        m_setup->fileOpen()->trigger();
        m_setup->messages.answers = {MessageAnswer(answer)};
        m_setup->exit()->trigger();
        QCOMPARE(m_setup->messages.shown.size(), size_t(1));
        QCOMPARE(q(m_setup->messages.shown[0].prompt),
                 QStringLiteral("        Do you want to finish?"));
        QCOMPARE(m_setup->messages.shown[0].style, MessageStyle::YesNo);
        QCOMPARE(m_setup->programEnd.ends, ends);
        // Picks out the log entries that contain "open", the word with which the memory files
        // record the opening of a file.
        QVERIFY2(qList(m_setup->log).filter("open").isEmpty(), "no file is touched");
        QCOMPARE(m_setup->form.CommonDialog1().fileName(), QStringLiteral("/data/in.txt"));
        QCOMPARE(appearance(m_setup->form), m_atStart);
    }

    void openKeepsTheLatestPick()
    {
        pick(QStringLiteral("/data/one.txt"));
        m_setup->fileOpen()->trigger();
        QCOMPARE(m_setup->form.CommonDialog1().fileName(), QStringLiteral("/data/one.txt"));
        pick(QStringLiteral("/data/two.txt"));
        m_setup->fileOpen()->trigger();
        QCOMPARE(m_setup->form.CommonDialog1().fileName(), QStringLiteral("/data/two.txt"));
        QCOMPARE(m_setup->picker.shownWith,
                 QList<QStringList>({{"Text file (*.txt)"}, {"Text file (*.txt)"}}));
        // The answers queued by pick are used up by now, so this trigger counts as a cancel and
        // must keep the earlier pick rather than clear it.
        m_setup->fileOpen()->trigger(); // cancelled
        QCOMPARE(m_setup->form.CommonDialog1().fileName(), QStringLiteral("/data/two.txt"));
        QVERIFY(m_setup->messages.shown.empty());
        QCOMPARE(appearance(m_setup->form), m_atStart);
    }

    void convertWithNoPickOnlySaysSo()
    {
        m_setup->fileOpen()->trigger(); // cancelled before any pick
        QTest::mouseClick(m_setup->convert(), Qt::LeftButton);
        // The whole log is compared, so this also shows that no file operation was recorded before
        // or after the message.
        QCOMPARE(qList(m_setup->log), QStringList({"message Select File for converting"}));
        QCOMPARE(m_setup->messages.shown[0].style, MessageStyle::OkOnly);
        QCOMPARE(m_setup->programEnd.ends, 0);
        QCOMPARE(appearance(m_setup->form), m_atStart);
    }

    void convertConvertsThePickAndEnds()
    {
        // Two items, one a line. The item 21 alone converts to X and 100, as a later test shows,
        // which agrees with the last line expected here; the other four lines belong to 0120.
        m_setup->files.disk["/data/in.txt"] = "0120\n21\n";
        pick(QStringLiteral("/data/in.txt"));
        m_setup->fileOpen()->trigger();
        m_setup->messages.answers = {MessageAnswer::No};
        m_setup->exit()->trigger(); // answered No: the pick stays
        QTest::mouseClick(m_setup->convert(), Qt::LeftButton);
        QCOMPARE(QByteArray::fromStdString(m_setup->files.disk.at("Varomel.txt")),
                 QByteArray("X\n010\n011\n101\n110\n100\n"));
        QCOMPARE(q(m_setup->messages.shown.back().prompt),
                 QStringLiteral("  Converted text saved in Varomel.txt   "));
        // The end must come after the message, since the user has to see where the text was saved
        // before the program goes.
        QCOMPARE(q(m_setup->log.back()), QStringLiteral("end"));
        QCOMPARE(m_setup->programEnd.ends, 1);
    }

    // What was left unread is told after the completion message, in a box of its own; a file
    // read to its end gets the completion message alone.
    void whatWasNotReadIsToldAfterTheCompletionMessage_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("note");
        // One blank line at the very end is no unread rest, so no note is due.
        QTest::newRow("read to the end") << QByteArray("0120\n21\n\n") << QString();
        QTest::newRow("an empty item in the middle")
            << QByteArray("12\n\n21\n")
            << QStringLiteral("The coding stopped at the empty item on line 2 of "
                              "\"/data/in.txt\"; the rest of the file was not converted.");
        QTest::newRow("two blank lines at the end")
            << QByteArray("12\n\n\n")
            << QStringLiteral("The coding stopped at the empty item on line 2 of "
                              "\"/data/in.txt\"; the rest of the file was not converted.");
        QByteArray many;
        for (int line = 0; line < 250001; ++line)
            many += "1\n";
        QTest::newRow("more items than are coded")
            << many
            << QStringLiteral("Only the first 250000 items of \"/data/in.txt\" were converted; "
                              "the rest, from line 250001 on, was not.");
        QByteArray oneLine;
        for (int item = 0; item < 250001; ++item)
            oneLine += "1,";
        QTest::newRow("more items than are coded on one line")
            << oneLine
            << QStringLiteral("Only the first 250000 items of \"/data/in.txt\" were converted; "
                              "the rest, from line 1 on, was not.");
        QTest::newRow("a blank line after as many items as are coded") << many.left(many.size() - 2)
                + "\n" << QString();
    }
    void whatWasNotReadIsToldAfterTheCompletionMessage()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, note);
        m_setup->files.disk["/data/in.txt"] = input.toStdString();
        pick(QStringLiteral("/data/in.txt"));
        m_setup->fileOpen()->trigger();
        QTest::mouseClick(m_setup->convert(), Qt::LeftButton);
        const auto &shown = m_setup->messages.shown;
        // An empty note in the table means that no second box may appear; otherwise exactly one
        // more follows the completion message.
        QCOMPARE(shown.size(), size_t(note.isEmpty() ? 1 : 2));
        QCOMPARE(q(shown[0].prompt), QStringLiteral("  Converted text saved in Varomel.txt   "));
        QCOMPARE(shown[0].style, MessageStyle::OkOnly);
        if (!note.isEmpty()) {
            QCOMPARE(q(shown[1].prompt), note);
            QCOMPARE(shown[1].style, MessageStyle::Information);
        }
        // Even when part of the input was left out, the program ends, and only after the last box.
        QCOMPARE(q(m_setup->log.back()), QStringLiteral("end"));
        QCOMPARE(m_setup->programEnd.ends, 1);
    }

    void aFailedConversionIsShownAndTheWindowGoesOn()
    {
        // The memory disk has no such file, so opening it fails. The error must reach the user as
        // a box with its own text and must not end the program.
        pick(QStringLiteral("/data/missing.txt"));
        m_setup->fileOpen()->trigger();
        QTest::mouseClick(m_setup->convert(), Qt::LeftButton);
        QCOMPARE(m_setup->messages.shown.size(), size_t(1));
        QCOMPARE(q(m_setup->messages.shown[0].prompt),
                 QStringLiteral("cannot open \"/data/missing.txt\": No such file or directory"));
        QCOMPARE(m_setup->messages.shown[0].style, MessageStyle::Failure);
        QCOMPARE(m_setup->programEnd.ends, 0);
        QVERIFY(m_setup->form.isVisible());
        QCOMPARE(appearance(m_setup->form), m_atStart);

        // The window still works: the next pick converts.
        m_setup->files.disk["/data/in.txt"] = "12";
        pick(QStringLiteral("/data/in.txt"));
        m_setup->fileOpen()->trigger();
        QTest::mouseClick(m_setup->convert(), Qt::LeftButton);
        QCOMPARE(m_setup->programEnd.ends, 1);
    }

    // The window goes on after a run whose work file could not be deleted, and the next run,
    // in the same window and on the real files, converts as any other.
    void aConversionAfterOneWhoseWorkFileStayedConvertsNormally()
    {
        testing::TempDir dir;
        dir.write("in.txt", "0120\n21\n");
        runtime::NumberedTextFiles real;
        FirstWorkFileDeletionFails files {real};
        // The window works on the real files through the wrapper. The wrapper and the files under
        // it are declared before the Setup, so they outlast its form.
        Setup setup(&files);
        window::MainForm &form = setup.form;
        const testing::FakeMessageBox &messages = setup.messages;
        const testing::FakeProgramEnd &programEnd = setup.programEnd;
        form.show();
        // Sets the file by its path in bytes, without the dialog or the picker. It also makes the
        // file's folder the current directory, which is where the run then writes.
        form.CommonDialog1().choose(QByteArray::fromStdString(dir.filePath("in.txt")));
        auto *convert = form.findChild<QPushButton *>(QStringLiteral("Convert"));
        QTest::mouseClick(convert, Qt::LeftButton);
        QCOMPARE(programEnd.ends, 0);
        QCOMPARE(messages.shown.size(), size_t(1));
        QVERIFY(messages.shown[0].prompt.starts_with("cannot delete \"Convert.txt\""));
        // The result was already written when the deletion failed, so it stays, and the work file
        // stays beside it.
        QCOMPARE(qList(dir.entries()), QStringList({"Convert.txt", "Varomel.txt", "in.txt"}));

        // The new input is shorter than the first. Anything the second run took over from the old
        // work file or the old result would show as extra lines after 100.
        dir.write("in.txt", "21\n");
        QTest::mouseClick(convert, Qt::LeftButton);
        QCOMPARE(programEnd.ends, 1);
        QCOMPARE(QByteArray::fromStdString(dir.read("Varomel.txt")), QByteArray("X\n100\n"));
        // The second deletion goes through, so the work file left by the first run is gone too.
        QCOMPARE(qList(dir.entries()), QStringList({"Varomel.txt", "in.txt"}));
        // Leaves the folder before dir is destroyed at the end of the function; cleanup runs only
        // after that.
        QVERIFY(::chdir(QFile::encodeName(m_startDirectory).constData()) == 0);
    }

    // While a conversion waits for its folder, which another holds, the window takes its
    // events: EXIT, the window's close and a Yes to File > Exit end the program at once and give
    // the wait up, leaving nothing in the folder and showing no box; CONVERT, Open and a drop
    // do nothing meanwhile; a No goes on with the conversion, which converts once the folder is
    // let go, even when the question was open longer than the wait's time, the folder held all
    // the while. An ending signal that comes meanwhile ends the run without a box.
    void aConversionWaitingForItsFolderCanBeEnded_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("EXIT") << QStringLiteral("EXIT");
        QTest::newRow("the window closed") << QStringLiteral("close");
        QTest::newRow("File > Exit, Yes") << QStringLiteral("Yes");
        QTest::newRow("File > Exit, No") << QStringLiteral("No");
        QTest::newRow("File > Exit, No, asked past the wait") << QStringLiteral("No, late");
        QTest::newRow("an ending signal") << QStringLiteral("signal");
    }
    void aConversionWaitingForItsFolderCanBeEnded()
    {
        QFETCH(QString, action);
        testing::TempDir dir;
        dir.write("in.txt", "0120\n21\n");
        // Given to the window so that it handles events while a conversion waits for its folder.
        // Other tests pass none. It is declared before the Setup, whose form is given a pointer to
        // it.
        window::ConversionWait wait;
        const runtime::EndingSignals ending = runtime::EndingSignals::atStartup();
        runtime::NumberedTextFiles files({}, runtime::ReadPieceSize, ending);
        Setup setup(&files, &wait);
        setup.form.show();
        setup.form.CommonDialog1().choose(QByteArray::fromStdString(dir.filePath("in.txt")));
        // The test itself plays the other holder of the folder. The optional lets a timer release
        // the lock at a chosen moment with reset().
        std::optional<runtime::DirectoryLock> other(std::in_place, dir.path(), ending);
        // This answer must still be in the queue at the end: had Open shown the picker during the
        // wait, it would have been used up.
        setup.picker.answers.append(QString::fromStdString(dir.filePath("other.txt")));
        const bool late = action == u"No, late";
        const bool no = action == u"No" || late;
        const bool signalled = action == u"signal";
        // Only the File > Exit rows get an answer; the button, the window's close and the signal
        // must not lead to a question.
        if (action == u"Yes" || no)
            setup.messages.answers = {action == u"Yes" ? MessageAnswer::Yes : MessageAnswer::No};
        if (late) {
            // The question stays open past the wait's time, and the folder is let go only after
            // the answer.
            setup.messages.whenShown = [&](const std::string &prompt) {
                // The completion message calls this as well, and must not start the long wait a
                // second time.
                if (prompt != window::ExitPrompt)
                    return;
                // Stays in the question for one second longer than the wait for the folder may
                // last. qWait goes on handling events, as an open box would.
                QTest::qWait(static_cast<int>(
                    std::chrono::milliseconds(runtime::DirectoryLockWait + std::chrono::seconds(1))
                        .count()));
                QTimer::singleShot(100, &setup.form, [&] { other.reset(); });
            };
        }
        // The signal stays pending, as it does while a run holds its files, until the test takes
        // it.
        std::optional<runtime::SignalHold> hold;
        if (signalled)
            hold.emplace(ending);

        // What the user does while the run waits, in the turns of its wait.
        dir.write("dropped.txt", "1\n");
        const QByteArray chosen = setup.form.CommonDialog1().fileName();
        // The timers have to be set before the press of CONVERT below, which does not return until
        // the run is over. At 100 ms come the commands that must be ignored, at 200 ms the action
        // of the row, and at 400 ms the folder is released, except in the late row.
        QTimer::singleShot(100, &setup.form, [&] {
            // A second press inside the wait of the first; if it started a run of its own, that
            // run would sit within the first one's call.
            QTest::mouseClick(setup.convert(), Qt::LeftButton);
            setup.fileOpen()->trigger();
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(q(dir.filePath("dropped.txt")))});
            const QPoint centre = setup.form.rect().center();
            QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&setup.form, &enter);
            QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&setup.form, &drop);
            // In a lambda a failed check leaves only the lambda; the failure is still recorded for
            // the test.
            QVERIFY(!drop.isAccepted());
        });
        QTimer::singleShot(200, &setup.form, [&] {
            if (action == u"EXIT")
                QTest::mouseClick(setup.end(), Qt::LeftButton);
            else if (action == u"close")
                setup.form.close();
            else if (signalled)
                ::raise(SIGUSR1);
            else
                setup.exit()->trigger();
        });
        // A run that goes on after No gets its folder now. In the rows that end the run sooner,
        // the press has returned by then, and the timer goes unfired when the form, its context
        // object, is destroyed.
        if (!late)
            QTimer::singleShot(400, &setup.form, [&] { other.reset(); });
        // The click handler waits for the folder inside this call and runs the timers set above,
        // so everything below sees the finished run.
        QTest::mouseClick(setup.convert(), Qt::LeftButton);
        if (signalled) {
            // Taken here, before any check, so that the hold's end does not deliver it.
            sigset_t usr1;
            sigemptyset(&usr1);
            sigaddset(&usr1, SIGUSR1);
            // With a timeout of zero the call does not wait: it takes a pending SIGUSR1 and
            // returns its number, or returns -1 if there is none.
            const timespec now = {};
            const int taken = ::sigtimedwait(&usr1, nullptr, &now);
            // The hold is ended before the comparison, since a failed QCOMPARE would leave the
            // function at once.
            hold.reset();
            QCOMPARE(taken, SIGUSR1);
        }

        QCOMPARE(setup.picker.answers.size(), qsizetype(1)); // Open did nothing
        QCOMPARE(setup.form.CommonDialog1().fileName(), chosen); // nor the drop
        // The signal, not the window, ends the program.
        QCOMPARE(setup.programEnd.ends, signalled ? 0 : 1);
        if (no) {
            // Exactly the question and the completion message: in the late row this shows that the
            // time spent in the question did not turn into a failure to get the folder.
            QCOMPARE(setup.messages.shown.size(), size_t(2));
            QCOMPARE(q(setup.messages.shown[0].prompt), q(std::string(window::ExitPrompt)));
            QCOMPARE(q(setup.messages.shown[1].prompt),
                     QStringLiteral("  Converted text saved in Varomel.txt   "));
            QCOMPARE(QByteArray::fromStdString(dir.read("Varomel.txt")),
                     QByteArray("X\n010\n011\n101\n110\n100\n"));
        } else {
            // No failure box, and nothing of the run in the folder.
            for (const auto &box : setup.messages.shown)
                QCOMPARE(box.style, MessageStyle::YesNo);
            // Neither the work file nor a result is there, only the two files that the test wrote.
            QCOMPARE(qList(dir.entries()), QStringList({"dropped.txt", "in.txt"}));
        }
        QVERIFY(::chdir(QFile::encodeName(m_startDirectory).constData()) == 0);
    }

    void returnAndEnterPressTheFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        // Qt reports the keypad's Enter with the keypad modifier set, so the window may not refuse
        // every key that has a modifier.
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }
    void returnAndEnterPressTheFocusedButton()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QSignalSpy convertClicked(m_setup->convert(), &QPushButton::clicked);
        QTest::keyClick(m_setup->end(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), m_setup->convert());
        QTest::keyClick(m_setup->convert(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // One key click is a press and a release, and must make a single click of the button.
        QCOMPARE(convertClicked.count(), 1);
        QCOMPARE(qList(m_setup->log), QStringList({"message Select File for converting"}));

        QTest::keyClick(m_setup->convert(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), m_setup->end());
        QTest::keyClick(m_setup->end(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(m_setup->programEnd.ends, 1);
        // Still one: the key on EXIT did not press CONVERT as well.
        QCOMPARE(convertClicked.count(), 1);
        // Neither button became a default button, which would look different.
        QVERIFY(!m_setup->convert()->isDefault() && !m_setup->end()->isDefault());
        QCOMPARE(appearance(m_setup->form), m_atStart);
    }

    // Return with Shift or Ctrl held is no press: only the plain key and the keypad's are.
    void returnWithShiftOrCtrlPressesNothing_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Shift+Return") << int(Qt::ShiftModifier);
        QTest::newRow("Ctrl+Return") << int(Qt::ControlModifier);
    }
    void returnWithShiftOrCtrlPressesNothing()
    {
        QFETCH(int, modifiers);
        QSignalSpy convertClicked(m_setup->convert(), &QPushButton::clicked);
        QTest::keyClick(m_setup->end(), Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(m_setup->programEnd.ends, 0);
        // A plain Tab moves the focus to CONVERT, so that both buttons are tried with the modifier
        // held.
        QTest::keyClick(m_setup->end(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), m_setup->convert());
        QTest::keyClick(m_setup->convert(), Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(convertClicked.count(), 0);
        QVERIFY(m_setup->log.empty());
        QCOMPARE(m_setup->programEnd.ends, 0);
    }

    void aPickMakesItsFolderTheCurrentDirectory()
    {
        testing::TempDir dir;
        // The space in the folder's name shows that the path is taken over whole and unaltered.
        QDir(q(dir.path())).mkdir(QStringLiteral("in here"));
        const QString input = q(dir.filePath("in here/in.txt"));
        pick(input);
        m_setup->fileOpen()->trigger();
        QCOMPARE(m_setup->form.CommonDialog1().fileName(), input);
        QCOMPARE(QDir::currentPath(), q(dir.filePath("in here")));
        m_setup->fileOpen()->trigger(); // cancelled
        QCOMPARE(QDir::currentPath(), q(dir.filePath("in here")));
        QCOMPARE(m_setup->form.CommonDialog1().fileName(), input);
    }

    void aDroppedFileIsChosenAsIfPicked_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<bool>("accepted");
        // An entry with a colon is a full address, in which {dir} stands for the test's folder;
        // any other entry is a name inside that folder. In the refused rows with an address,
        // in.txt itself may well exist, so it is the form of the address that must decide.
        QTest::newRow("one local file") << QStringList {"in.txt"} << true;
        QTest::newRow("two files") << QStringList {"in.txt", "other.txt"} << false;
        QTest::newRow("a folder") << QStringList {"folder"} << false;
        QTest::newRow("not local") << QStringList {"https://example.org/in.txt"} << false;
        QTest::newRow("on another host") << QStringList {"file://otherhost{dir}/in.txt"} << false;
        QTest::newRow("on localhost") << QStringList {"file://localhost{dir}/in.txt"} << true;
        // The name before the NUL is a file too, which must not be taken for it.
        QTest::newRow("a NUL in the name") << QStringList {"file://{dir}/in.txt%00b.txt"} << false;
    }
    void aDroppedFileIsChosenAsIfPicked()
    {
        QFETCH(QStringList, urls);
        QFETCH(bool, accepted);
        testing::TempDir dir;
        dir.write("in.txt", "12");
        dir.write("other.txt", "12");
        QDir(q(dir.path())).mkdir(QStringLiteral("folder"));
        QMimeData data;
        QList<QUrl> dropped;
        for (const QString &url : urls) {
            dropped.append(url.contains(u':')
                               ? QUrl(QString(url).replace(QStringLiteral("{dir}"), q(dir.path())))
                               : QUrl::fromLocalFile(q(dir.filePath(url.toStdString()))));
        }
        data.setUrls(dropped);
        const QPoint centre = m_setup->form.rect().center();

        QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&m_setup->form, &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        // The drop is sent even when the enter was refused, so the drop handler has to judge the
        // data for itself.
        QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&m_setup->form, &drop);
        QCOMPARE(drop.isAccepted(), accepted);
        if (accepted) {
            QCOMPARE(m_setup->form.CommonDialog1().fileName(), q(dir.filePath("in.txt")));
            QCOMPARE(QDir::currentPath(), q(dir.path()));
        } else {
            // A refused drop must leave no trace: no file chosen and the current directory
            // unchanged.
            QCOMPARE(m_setup->form.CommonDialog1().fileName(), QString());
            QCOMPARE(QDir::currentPath(), m_startDirectory);
        }
        // A drop only chooses the file, as a pick does; it starts no conversion and shows no
        // message.
        QVERIFY(m_setup->log.empty());
    }

    void theCursorIsBusyFromThePressOfConvertUntilTheMessage_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("converted") << QByteArray("0120\n");
        // A null array, unlike an empty one, means that the file is not put on the disk, so
        // opening it fails.
        QTest::newRow("failed") << QByteArray();
    }
    void theCursorIsBusyFromThePressOfConvertUntilTheMessage()
    {
        QFETCH(QByteArray, input);
        if (!input.isNull())
            m_setup->files.disk["/data/in.txt"] = input.toStdString();
        pick(QStringLiteral("/data/in.txt"));
        m_setup->fileOpen()->trigger();
        const auto busy = [] {
            return QApplication::overrideCursor()
                && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        };
        QStringList seen;
        // Notes the cursor's state at the lock and at each opening whose entry starts with "open
        // 1". The failed opening of a missing input is reported here too.
        m_setup->files.afterOperation = [&](const std::string &line) {
            if (line == "lock" || line.starts_with("open 1"))
                seen.append(QStringLiteral("%1 %2").arg(q(line), busy() ? "busy" : "idle"));
        };
        m_setup->messages.whenShown = [&](const std::string &) {
            seen.append(busy() ? QStringLiteral("message busy") : QStringLiteral("message idle"));
        };
        QTest::mouseClick(m_setup->convert(), Qt::LeftButton);
        // The input is the first thing touched, and the cursor is busy by then, so it was set
        // before any of the work noted here.
        QCOMPARE(seen.first(), QStringLiteral("open 1 Input /data/in.txt busy"));
        // The only idle entry is the message, and there is just one: all the noted file operations
        // were busy, and the cursor was put back before the box opened.
        QVERIFY(seen.filter(QStringLiteral("idle")) == QStringList({"message idle"}));
        QVERIFY(!QApplication::overrideCursor());
    }

    // Names are the system's bytes all the way: a folder whose name is not UTF-8 is converted in,
    // not the decoy folder that its name would decode to, and messages show the bytes escaped.
    void aNameThatIsNotUtf8IsConvertedWhereItIs()
    {
        testing::TempDir dir;
        const QByteArray top = QByteArray::fromStdString(dir.path());
        // The byte FF cannot occur in UTF-8. Qt decodes it to the replacement character U+FFFD,
        // whose UTF-8 form is EF BF BD, the decoy's name. A path that went through a QString on
        // its way would therefore lead to the decoy.
        const QByteArray named = top + "/d\xFF";
        const QByteArray decoy = top + "/d\xEF\xBF\xBD";
        // Uses the system's calls on the bytes themselves, since QFile takes its name as a
        // QString. It succeeds only if all the bytes were written and the file was closed without
        // an error.
        const auto writeFile = [](const QByteArray &path, const QByteArray &content) {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            return fd >= 0
                && ::write(fd, content.constData(), size_t(content.size())) == content.size()
                && ::close(fd) == 0;
        };
        QVERIFY(::mkdir(named.constData(), 0700) == 0 && ::mkdir(decoy.constData(), 0700) == 0);
        QVERIFY(writeFile(named + "/in.txt", "0120\n21\n"));
        QVERIFY(writeFile(decoy + "/in.txt", "2222\n"));

        runtime::NumberedTextFiles files;
        Setup setup(&files);
        window::MainForm &form = setup.form;
        const testing::FakeProgramEnd &programEnd = setup.programEnd;
        QString failure;
        form.CommonDialog1().choose(named + "/missing.txt");
        try {
            // Called directly, not through the button, so that the error reaches the test as an
            // exception instead of being shown in a box.
            form.Convert_Click();
        } catch (const runtime::RuntimeError &error) {
            failure = QString::fromStdString(error.message());
        }
        QCOMPARE(failure,
                 QStringLiteral("cannot open \"%1/d\\xFF/missing.txt\": No such file or "
                                "directory")
                     .arg(q(dir.path())));
        // Choosing a file makes its folder current even when the file itself does not exist.
        QCOMPARE(QByteArray::fromStdString(runtime::currentDirectory()), named);

        // Dropped from a file manager, which puts the name's bytes into the address as %XX.
        QVERIFY(::chdir(top.constData()) == 0);
        QMimeData data;
        // The slash is left out of the encoding, so the path keeps its parts, and the byte FF
        // becomes %FF in the address.
        data.setUrls({QUrl(QStringLiteral("file://")
                           + QString::fromLatin1((named + "/in.txt").toPercentEncoding("/")))});
        const QPoint centre = form.rect().center();
        QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &enter);
        QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(QByteArray::fromStdString(runtime::currentDirectory()), named);
        form.Convert_Click();
        // The scripted end only counts, so the same window can convert once more below, where the
        // count reaches 2.
        QCOMPARE(programEnd.ends, 1);
        struct stat dropped = {};
        QVERIFY(::stat((named + "/Varomel.txt").constData(), &dropped) == 0);
        QVERIFY(::stat((decoy + "/Varomel.txt").constData(), &dropped) != 0);
        // The result is removed so that the next run's check cannot be met by this one.
        QVERIFY(::remove((named + "/Varomel.txt").constData()) == 0);

        // A relative name, from the folder above.
        QVERIFY(::chdir(top.constData()) == 0);
        form.CommonDialog1().choose("d\xFF/in.txt");
        // The relative name is turned into a full path in bytes, so it still names the file after
        // the current directory has changed.
        QCOMPARE(form.CommonDialog1().fileName(), named + "/in.txt");
        form.Convert_Click();
        QCOMPARE(programEnd.ends, 2);
        QFile result(QFile::decodeName(named + "/Varomel.txt"));
        const int fd = ::open((named + "/Varomel.txt").constData(), O_RDONLY);
        // The file is opened by the system on its bytes, and QFile only reads from the descriptor
        // and closes it; the decoded name given to it above would not find the file.
        QVERIFY(fd >= 0 && result.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        QCOMPARE(result.readAll(), QByteArray("X\n010\n011\n101\n110\n100\n"));
        struct stat info = {};
        QVERIFY(::stat((decoy + "/Varomel.txt").constData(), &info) != 0);

        // The folder comes last, because remove() on a folder works only once it is empty.
        for (const QByteArray &path : {named + "/in.txt", named + "/Varomel.txt", named})
            ::remove(path.constData());
    }

    // The focused button looks focused from the first frame, and again when the window comes
    // back from a box, in every style there is: the toolkit draws the ring only after a Tab.
    void theFocusedButtonLooksFocusedFromTheStartAndAfterABox_data()
    {
        QTest::addColumn<QString>("style");
        // One row for each style that this Qt installation offers, so the number of rows differs
        // between machines.
        for (const QString &style : QStyleFactory::keys())
            QTest::newRow(qPrintable(style)) << style;
    }
    void theFocusedButtonLooksFocusedFromTheStartAndAfterABox()
    {
        QFETCH(QString, style);
        const QString before = QApplication::style()->name();
        QApplication::setStyle(style);
        // Replaces the window from init with one built under the new style, so that the picture of
        // its first state is not that of a window restyled later.
        m_setup = std::make_unique<Setup>();
        m_setup->form.show();
        QVERIFY(QTest::qWaitForWindowActive(&m_setup->form));
        QPushButton *end = m_setup->end();
        QTRY_COMPARE(QApplication::focusWidget(), end);
        // Taken before any key is pressed, so a focus ring that appears only after Tab would be
        // missing here.
        const QImage focused = end->grab().toImage();

        // The reason is deliberately not Tab, which would make the toolkit draw the ring by itself
        // and hide its absence.
        m_setup->convert()->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), m_setup->convert());
        const QImage unfocused = end->grab().toImage();
        end->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), end);

        // A box over the window, closed again.
        QMessageBox box(QMessageBox::NoIcon, QString(), QStringLiteral("a box"), QMessageBox::Ok,
                        &m_setup->form);
        // Has to be set up before exec(), which returns only once the box has been accepted.
        testing::whenTheDialogShows<QMessageBox>([](QMessageBox &shown) {
            QVERIFY(QTest::qWaitForWindowActive(&shown));
            shown.accept();
        });
        box.exec();
        // As the window manager gives the window its focus back.
        m_setup->form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&m_setup->form));
        QTRY_COMPARE(QApplication::focusWidget(), end);
        QApplication::processEvents();
        const QImage afterBox = end->grab().toImage();
        // The style belongs to the whole application, so it is put back before the two checks,
        // either of which could leave the function and pass the style on to later tests.
        QApplication::setStyle(before);
        // The pictures are compared by their pixels; if focus made no visible difference, the
        // comparison after the box would prove nothing.
        QVERIFY2(focused != unfocused, "no focus ring at start");
        QVERIFY2(afterBox == focused, "no focus ring after the box");
    }

    void closingTheWindowAsksNothing()
    {
        // That the program then ends is shown by the test of the real program.
        QVERIFY(m_setup->form.close());
        QVERIFY(!m_setup->form.isVisible());
        // Neither a question nor an end is recorded. This differs from a close during a waiting
        // conversion, where the window does ask for the program's end.
        QVERIFY(m_setup->log.empty());
    }
};

// Makes a main() that creates the QApplication and runs the test slots. The class is defined in a
// .cpp file, so the moc output has to be included after it.
QTEST_MAIN(MainFormTest)

#include "MainFormTest.moc"
