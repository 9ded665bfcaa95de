#include "window/MainForm.h"

#include "conversion/ConversionRun.h"
#include "conversion/RunWords.h"
#include "runtime/EndingSignals.h"
#include "runtime/RuntimeError.h"
#include "varomel/Version.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>

#include <optional>
#include <sys/stat.h>

// The window's resources live in a static library, which the linker would otherwise drop.
static void initWindowResources()
{
    Q_INIT_RESOURCE(window);
}

namespace varomel::window {

namespace {

// The client area and the controls' places, in pixels.
constexpr QSize ClientSize(352, 101);
constexpr QRect ConvertGeometry(32, 8, 177, 41);
constexpr QRect EndGeometry(232, 8, 89, 41);
constexpr QRect CopyrightGeometry(24, 72, 313, 17);

QFont windowFont(const QString &family, bool bold)
{
    QFont font(family);
    font.setPointSizeF(8.25);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace

MainForm::MainForm(const Services &services, QWidget *parent)
    : QMainWindow(parent)
    , m_services(services)
    , m_commonDialog(services.picker)
{
    initWindowResources();
    setWindowTitle(QString::fromLatin1(ProgramName));
    // The window has one size, so it offers no maximize button; the flags are spelled out so
    // that window managers that read the Motif hints leave it out too.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setAcceptDrops(true);
    setWindowIcon(QIcon(QStringLiteral(":/varomel/varomel.png")));
    setFont(windowFont(QStringLiteral("Arial"), false));
    createActions();
    createMenus();
    createControls();
    // The window keeps the size of its client area and menu bar.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void MainForm::createActions()
{
    m_fileOpen = new QAction(QStringLiteral("Open File for converting"), this);
    m_fileOpen->setObjectName(QStringLiteral("FileOpen"));
    connect(m_fileOpen, &QAction::triggered, this, [this] { deliver(&MainForm::FileOpen_Click); });

    m_exit = new QAction(QStringLiteral("Exit"), this);
    m_exit->setObjectName(QStringLiteral("Exit"));
    connect(m_exit, &QAction::triggered, this, [this] { deliver(&MainForm::Exit_Click); });
}

void MainForm::createMenus()
{
    // The window's own font is for its controls; the menu keeps the platform's menu font.
    menuBar()->setFont(QApplication::font("QMenuBar"));
    QMenu *fileSelect = menuBar()->addMenu(QStringLiteral("File"));
    fileSelect->setObjectName(QStringLiteral("FileSelect"));
    fileSelect->addAction(m_fileOpen);
    QAction *line = fileSelect->addSeparator();
    line->setObjectName(QStringLiteral("Line"));
    fileSelect->addAction(m_exit);
}

void MainForm::createControls()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(ClientSize);
    // The background is the menu colour of the platform.
    QPalette palette = client->palette();
    palette.setColor(QPalette::Window, QApplication::palette("QMenuBar").color(QPalette::Window));
    client->setPalette(palette);
    client->setAutoFillBackground(true);
    setCentralWidget(client);

    m_convert = new QPushButton(QStringLiteral("CONVERT"), client);
    m_convert->setObjectName(QStringLiteral("Convert"));
    m_convert->setGeometry(ConvertGeometry);
    m_convert->setFont(windowFont(QStringLiteral("Arial"), true));
    connect(m_convert, &QPushButton::clicked, this, [this] { deliver(&MainForm::Convert_Click); });

    m_end = new QPushButton(QStringLiteral("EXIT"), client);
    m_end->setObjectName(QStringLiteral("End"));
    m_end->setGeometry(EndGeometry);
    m_end->setFont(windowFont(QStringLiteral("Arial"), true));
    connect(m_end, &QPushButton::clicked, this, [this] { deliver(&MainForm::End_Click); });

    for (QPushButton *button : {m_convert, m_end}) {
        // Neither is a default button, which would draw a frame and take Return from the other.
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setFocusPolicy(Qt::StrongFocus);
        button->installEventFilter(this);
    }

    auto *copyright = new QLabel(CopyrightNotice.toString(), client);
    copyright->setObjectName(QStringLiteral("Copyright"));
    copyright->setGeometry(CopyrightGeometry);
    copyright->setFont(windowFont(QStringLiteral("MS Sans Serif"), false));
    copyright->setAlignment(Qt::AlignCenter);
    copyright->setTextFormat(Qt::PlainText);
    copyright->setFocusPolicy(Qt::NoFocus);
    QPalette labelPalette = copyright->palette();
    labelPalette.setColor(QPalette::WindowText, palette.color(QPalette::WindowText));
    copyright->setPalette(labelPalette);

    // Tab goes from EXIT to CONVERT and back; EXIT has the focus at start.
    setTabOrder(m_end, m_convert);
    m_end->setFocus(Qt::OtherFocusReason);
}

void MainForm::deliver(void (MainForm::*handler)())
{
    try {
        (this->*handler)();
    } catch (const runtime::RuntimeError &error) {
        // A run cut short by a signal that ends the program says nothing: the program ends by
        // that signal as soon as the window's loop takes it.
        // Nor does one given up because the user ended the program while it waited.
        const bool givenUp = m_services.conversionWait && m_services.conversionWait->givenUp();
        if (!m_services.endingSignals.waiting() && !givenUp)
            m_services.messages.show(error.message(), runtime::MessageStyle::Failure);
    } catch (const std::exception &) {
        m_services.messages.show(runtime::currentFailure().message, runtime::MessageStyle::Failure);
    }
}

bool MainForm::eventFilter(QObject *watched, QEvent *event)
{
    // The toolkit draws the focus ring only after a Tab; a button that has the focus at start,
    // or again after a dialog or a box, shows it too, so that a user who presses Return sees
    // which button it presses. A click with the mouse hides it, as it always does.
    if (event->type() == QEvent::FocusIn
        && static_cast<QFocusEvent *>(event)->reason() != Qt::MouseFocusReason) {
        setAttribute(Qt::WA_KeyboardFocusChange);
    }
    // Return and Enter press the focused button, as Space does.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (auto *button = qobject_cast<QPushButton *>(watched);
            button && enter && modifiers == Qt::NoModifier) {
            button->click();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

namespace {

// The one local file, not a folder, that the drag carries, as the system's bytes (a file
// manager puts the bytes of a name that is not UTF-8 into the address as %XX); empty for
// anything else.
QByteArray droppedFile(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    // The list is made anew by every call, so it is kept while its address is used.
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1)
        return {};
    const QUrl &url = urls.constFirst();
    // A file on another host is not one of this machine's, whatever its path says.
    if (!url.isLocalFile()
        || !(url.host().isEmpty() || url.host().compare(u"localhost", Qt::CaseInsensitive) == 0))
        return {};
    QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    // A name cannot hold a NUL: the system would take only what comes before it.
    struct stat info = {};
    if (path.isEmpty() || path.contains('\0')
        || (::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode)))
        return {};
    return path;
}

// The busy cursor, from the press of CONVERT until the run says something or fails.
class BusyUntilMessage final : public runtime::MessageBox
{
public:
    explicit BusyUntilMessage(runtime::MessageBox &messages)
        : m_messages(messages)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyUntilMessage() override { idle(); }
    BusyUntilMessage(const BusyUntilMessage &) = delete;
    BusyUntilMessage &operator=(const BusyUntilMessage &) = delete;

    runtime::MessageAnswer show(const std::string &prompt, runtime::MessageStyle style) override
    {
        idle();
        return m_messages.show(prompt, style);
    }

private:
    void idle()
    {
        if (std::exchange(m_busy, false))
            QApplication::restoreOverrideCursor();
    }

    runtime::MessageBox &m_messages;
    bool m_busy = true;
};

} // namespace

void MainForm::dragEnterEvent(QDragEnterEvent *event)
{
    dragMoveEvent(event);
}

void MainForm::dragMoveEvent(QDragMoveEvent *event)
{
    if (droppedFile(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void MainForm::dropEvent(QDropEvent *event)
{
    const QByteArray file = droppedFile(event->mimeData());
    // A file dropped while a conversion waits changes nothing.
    if (file.isEmpty() || converting()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    CommonDialog1().choose(file);
}

bool MainForm::converting() const
{
    return m_services.conversionWait && m_services.conversionWait->converting();
}

void MainForm::closeEvent(QCloseEvent *event)
{
    // Closing the window ends the program at once, also while a conversion waits.
    if (converting()) {
        m_services.conversionWait->giveUp();
        m_services.programEnd.end();
    }
    QMainWindow::closeEvent(event);
}

void MainForm::Convert_Click()
{
    // A press while a conversion waits for its folder does nothing.
    if (converting())
        return;
    std::optional<ConversionWait::Converting> running;
    if (m_services.conversionWait)
        running.emplace(*m_services.conversionWait);
    BusyUntilMessage messages(m_services.messages);
    const std::string file = CommonDialog1().fileName().toStdString();
    const conversion::RunOutcome outcome
        = conversion::runConversion(file, {m_services.files, messages, m_services.conversionWait});
    if (outcome.result != conversion::RunResult::Converted)
        return;
    // After the completion message, what was left unread, so that a fraction of a file is
    // never reported only as saved.
    if (const std::string note
        = conversion::windowUnreadNote(file, outcome.stop, outcome.stopLine, outcome.restLine);
        !note.empty())
        m_services.messages.show(note, runtime::MessageStyle::Information);
    m_services.programEnd.end();
}

void MainForm::End_Click()
{
    // While a conversion waits, the wait is given up: nothing of it is left.
    if (converting())
        m_services.conversionWait->giveUp();
    m_services.programEnd.end();
}

void MainForm::FileOpen_Click()
{
    if (converting())
        return;
    const QString filter = TextFileFilter.toString();
    CommonDialog1().setFilter(filter);
    CommonDialog1().setAction(runtime::widgets::DialogAction::Open);
}

void MainForm::Exit_Click()
{
    const runtime::MessageAnswer answer
        = m_services.messages.show(std::string(ExitPrompt), runtime::MessageStyle::YesNo);
    // A conversion's wait stays paused while it asks; No goes on with the conversion.
    if (converting()) {
        m_services.conversionWait->asked();
        if (answer == runtime::MessageAnswer::Yes)
            m_services.conversionWait->giveUp();
    }
    if (answer == runtime::MessageAnswer::Yes)
        m_services.programEnd.end();
}

} // namespace varomel::window
