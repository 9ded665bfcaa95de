#include "MainForm.h"

#include "conversion/ConversionRun.h"
#include "runtime/RuntimeError.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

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
    setWindowTitle(QStringLiteral("Varomel"));
    // The window has one size, so it offers no maximize button.
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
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
    FileOpen = new QAction(QStringLiteral("Open File for converting"), this);
    FileOpen->setObjectName(QStringLiteral("FileOpen"));
    connect(FileOpen, &QAction::triggered, this, [this] { deliver(&MainForm::FileOpen_Click); });

    Exit = new QAction(QStringLiteral("Exit"), this);
    Exit->setObjectName(QStringLiteral("Exit"));
    connect(Exit, &QAction::triggered, this, [this] { deliver(&MainForm::Exit_Click); });
}

void MainForm::createMenus()
{
    // The window's own font is for its controls; the menu keeps the platform's menu font.
    menuBar()->setFont(QApplication::font("QMenuBar"));
    FileSelect = menuBar()->addMenu(QStringLiteral("File"));
    FileSelect->setObjectName(QStringLiteral("FileSelect"));
    FileSelect->addAction(FileOpen);
    Line = FileSelect->addSeparator();
    Line->setObjectName(QStringLiteral("Line"));
    FileSelect->addAction(Exit);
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

    Convert = new QPushButton(QStringLiteral("CONVERT"), client);
    Convert->setObjectName(QStringLiteral("Convert"));
    Convert->setGeometry(ConvertGeometry);
    Convert->setFont(windowFont(QStringLiteral("Arial"), true));
    connect(Convert, &QPushButton::clicked, this, [this] { deliver(&MainForm::Convert_Click); });

    End = new QPushButton(QStringLiteral("EXIT"), client);
    End->setObjectName(QStringLiteral("End"));
    End->setGeometry(EndGeometry);
    End->setFont(windowFont(QStringLiteral("Arial"), true));
    connect(End, &QPushButton::clicked, this, [this] { deliver(&MainForm::End_Click); });

    for (QPushButton *button : {Convert, End}) {
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setFocusPolicy(Qt::StrongFocus);
    }

    Copyright = new QLabel(CopyrightNotice.toString(), client);
    Copyright->setObjectName(QStringLiteral("Copyright"));
    Copyright->setGeometry(CopyrightGeometry);
    Copyright->setFont(windowFont(QStringLiteral("MS Sans Serif"), false));
    Copyright->setAlignment(Qt::AlignCenter);
    Copyright->setTextFormat(Qt::PlainText);
    Copyright->setFocusPolicy(Qt::NoFocus);
    QPalette labelPalette = Copyright->palette();
    labelPalette.setColor(QPalette::WindowText, palette.color(QPalette::WindowText));
    Copyright->setPalette(labelPalette);

    // Tab goes from EXIT to CONVERT and back; EXIT has the focus at start.
    setTabOrder(End, Convert);
    End->setFocus(Qt::OtherFocusReason);
}

void MainForm::deliver(void (MainForm::*handler)())
{
    try {
        (this->*handler)();
    } catch (const runtime::RuntimeError &error) {
        m_services.messages.show(error.message(),
                                 runtime::MessageStyle::OkOnly | runtime::MessageStyle::Critical);
    } catch (const std::exception &error) {
        m_services.messages.show(
            QStringLiteral("unexpected failure: %1").arg(QString::fromLocal8Bit(error.what())),
            runtime::MessageStyle::OkOnly | runtime::MessageStyle::Critical);
    }
}

void MainForm::Convert_Click()
{
    conversion::runConversion(
        {CommonDialog1(), m_services.files, m_services.messages, m_services.programEnd});
}

void MainForm::End_Click()
{
    m_services.programEnd.end();
}

void MainForm::FileOpen_Click()
{
    const QString filter = TextFileFilter.toString();
    CommonDialog1().setFilter(filter);
    CommonDialog1().setAction(runtime::DialogAction::Open);
}

void MainForm::Exit_Click()
{
    if (m_services.messages.show(ExitPrompt.toString(), runtime::MessageStyle::YesNo)
        == runtime::MessageAnswer::Yes)
        m_services.programEnd.end();
}

} // namespace varomel::window
