// The window's message box: the prompt as it stands, its buttons and icon, and its window.
#include "runtime/widgets/WidgetMessageBox.h"
#include "tests/runtime/widgets/ModalDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>

using varomel::runtime::MessageAnswer;
using varomel::runtime::MessageStyle;
using varomel::runtime::widgets::WidgetMessageBox;
using varomel::testing::whenTheDialogShows;

// Runs the real message box against a handler that reads the live dialog and presses a button in
// it. Each test first hands whenTheDialogShows a lambda and only then calls show, because show
// comes back once the box is answered. The lambda writes what it saw to locals captured by
// reference, and the test checks them after show returns. A flag or pointer that is still at its
// start value then means that the lambda did not get that far.
class WidgetMessageBoxTest : public QObject
{
    Q_OBJECT

    varomel::testing::ModalDialogWatch m_modalWatch;

private slots:
    // Runs once before the first test; the title comparison below expects this name.
    void initTestCase() { QApplication::setApplicationDisplayName(QStringLiteral("Varomel")); }

    void messageBoxShowsThePromptAsItStands_data()
    {
        // Enumerators travel through the table as plain int and are cast back to their types in
        // the test.
        QTest::addColumn<int>("styleNumber");
        QTest::addColumn<int>("press");
        QTest::addColumn<int>("answerNumber");
        QTest::newRow("Yes") << int(MessageStyle::YesNo) << int(QMessageBox::Yes)
                             << int(MessageAnswer::Yes);
        QTest::newRow("No") << int(MessageStyle::YesNo) << int(QMessageBox::No)
                            << int(MessageAnswer::No);
        QTest::newRow("OK") << int(MessageStyle::OkOnly) << int(QMessageBox::Ok)
                            << int(MessageAnswer::Ok);
    }
    void messageBoxShowsThePromptAsItStands()
    {
        QFETCH(int, styleNumber);
        QFETCH(int, press);
        QFETCH(int, answerNumber);
        const auto style = MessageStyle(styleNumber);
        const auto answer = MessageAnswer(answerNumber);
        // The eight leading spaces are the point: a box that trimmed its prompt would fail the
        // comparison.
        const QString prompt = QStringLiteral("        Do you want to finish?");
        bool inspected = false;
        // A failed QCOMPARE in here returns from the lambda alone, not from the test, so inspected
        // stays false and the last check reports it too.
        whenTheDialogShows<QMessageBox>([&](QMessageBox &box) {
            QCOMPARE(box.text(), prompt);
            QCOMPARE(box.textFormat(), Qt::PlainText);
            QCOMPARE(box.windowTitle(), QStringLiteral("Varomel"));
            QCOMPARE(box.icon(), QMessageBox::NoIcon);
            QCOMPARE(box.isModal(), true);
            const auto expected = style == MessageStyle::YesNo
                ? QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No)
                : QMessageBox::StandardButtons(QMessageBox::Ok);
            QCOMPARE(box.standardButtons(), expected);
            // defaultButton gives a QPushButton and button a QAbstractButton; the cast gives
            // QCOMPARE two pointers of one type.
            QCOMPARE(static_cast<QAbstractButton *>(box.defaultButton()),
                     box.button(style == MessageStyle::YesNo ? QMessageBox::Yes : QMessageBox::Ok));
            // An ampersand would be a shortcut mark in the label.
            for (const QAbstractButton *button : box.buttons())
                QVERIFY2(!button->text().contains(u'&'), qPrintable(button->text()));
            inspected = true;
            box.button(QMessageBox::StandardButton(press))->click();
        });
        WidgetMessageBox messages;
        QCOMPARE(messages.show(prompt.toStdString(), style), answer);
        QVERIFY(inspected);
    }

    void failureBoxHasAnErrorIcon()
    {
        bool inspected = false;
        whenTheDialogShows<QMessageBox>([&](QMessageBox &box) {
            QCOMPARE(box.icon(), QMessageBox::Critical);
            inspected = true;
            box.button(QMessageBox::Ok)->click();
        });
        WidgetMessageBox messages;
        QCOMPARE(messages.show("cannot open", MessageStyle::Failure), MessageAnswer::Ok);
        QVERIFY(inspected);
    }

    // The box belongs to the window it was given, also while another window is the active one
    // (as after a drop from another program), so that it shows over that window.
    void aBoxBelongsToItsWindowWhicheverIsActive()
    {
        QWidget window;
        QWidget other;
        window.show();
        other.show();
        other.activateWindow();
        // Without this wait the other window might not be active yet, and the test would pass
        // without its case having come about.
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // Stays null if no box shows, which the comparison at the end catches.
        QWidget *parent = nullptr;
        whenTheDialogShows<QMessageBox>([&](QMessageBox &box) {
            parent = box.parentWidget();
            box.button(QMessageBox::Ok)->click();
        });
        WidgetMessageBox messages;
        messages.setWindow(&window);
        messages.show("  Converted text saved in Varomel.txt   ", MessageStyle::OkOnly);
        QCOMPARE(parent, &window);
    }
};

QTEST_MAIN(WidgetMessageBoxTest)

#include "WidgetMessageBoxTest.moc"
