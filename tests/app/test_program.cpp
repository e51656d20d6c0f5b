/*
 * Checks what the program sets up around its windows: names and version, style, icons, stamped log
 * entries, a call after the first paint, and Polish texts for Qt's own dialogs and errors. Much of
 * this is global state of the application and of QIcon, so the icon theme is noted once at the
 * start and put back after each test, along with the removal of installed translators. The icon
 * tests build a small theme in a scratch folder and point QIcon at it before they ask for an icon.
 * Methods ending in _data supply the rows their namesakes run through.
 */
#include "antenna.h"
#include "program.h"
#include "program_style.h"
#include "texts.h"
#include "version.h"

#include <QApplication>
#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

namespace {

// What the icon theme, the desktop entry and the metadata are installed as.
const QString kAppId = QStringLiteral("org.taviron.taviron");

// A hicolor theme under `root` with one 48x48 application icon of one colour.
// An icon theme holding `iconName` in `sizes` (square, in pixels), each filled with `colour`.
bool makeTheme(const QString &root, const QString &iconName, const QColor &colour,
               const QList<int> &sizes = {48})
{
    // QIcon looks for a theme by its folder name below a search path, so `root` goes into the
    // search paths and "hicolor" is the theme name to set.
    const QString theme = root + QStringLiteral("/hicolor");
    QStringList folders;
    QByteArray sections;
    for (const int size : sizes) {
        // One arg() fills both places: 48 gives 48x48/apps.
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        if (!QDir().mkpath(theme + u'/' + folder))
            return false;
        folders.append(folder);
        // The index needs a section for each folder besides the list of them, so both are gathered
        // in this loop. Sizes 48 and 256 give Directories=48x48/apps,256x256/apps and two
        // sections.
        sections += "\n[" + folder.toUtf8() + "]\nSize=" + QByteArray::number(size) +
                    "\nContext=Applications\nType=Threshold\n";
    }
    QFile index(theme + QStringLiteral("/index.theme"));
    if (!index.open(QIODevice::WriteOnly))
        return false;
    index.write("[Icon Theme]\nName=Hicolor\nDirectories=" + folders.join(u',').toUtf8() + "\n" +
                sections);
    // Closed here so that the index is written out before a test lets QIcon read the theme.
    index.close();
    for (const int size : sizes) {
        QImage image(size, size, QImage::Format_ARGB32);
        // A single colour lets a test tell a theme icon from the drawn one by one pixel.
        image.fill(colour);
        if (!image.save(theme + QStringLiteral("/%1x%1/apps/").arg(size) + iconName +
                        QStringLiteral(".png")))
            return false;
    }
    return true;
}

} // namespace

class ProgramTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void namesAndVersionFromOnePlace();
    void programStyle();
    void timedLogEntry_data();
    void timedLogEntry();
    void iconFromTheTheme();
    void drawnIconWithoutTheme();
    void drawnIconFirstThemeIconOnceShown_data();
    void drawnIconFirstThemeIconOnceShown();
    void callOnceAfterTheFirstPaint();
    void qtDialogTextsInPolish();
    void qtReasonsInPolish();

private:
    // The search paths and theme name found before the first test, which cleanup restores.
    QStringList themePaths_;
    QString themeName_;
};

void ProgramTest::initTestCase()
{
    themePaths_ = QIcon::themeSearchPaths();
    themeName_ = QIcon::themeName();
}

// Runs after a failed test as well, so a check that returns early leaves no scratch theme behind
// for the next one.
void ProgramTest::cleanup()
{
    QIcon::setThemeSearchPaths(themePaths_);
    QIcon::setThemeName(themeName_);
    // The translators are found as children of the application. One left installed would turn the
    // "Connection refused" that qtReasonsInPolish expects first into Polish.
    for (QTranslator *translator : qApp->findChildren<QTranslator *>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

void ProgramTest::namesAndVersionFromOnePlace()
{
    introduceProgram(*qApp);
    QCOMPARE(QApplication::applicationName(), QStringLiteral("taviron"));
    QCOMPARE(QApplication::desktopFileName(), kAppId);
    QCOMPARE(QString::fromLatin1(kTavironAppId), kAppId);
    QVERIFY(!QApplication::windowIcon().isNull());

    const QString version = QApplication::applicationVersion();
    // Exactly three numbers: 1.2.3 matches, 1.2 and 1.2.3-beta do not.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(version).hasMatch(),
             qPrintable(version));
    QCOMPARE(version, QString::fromLatin1(kTavironVersion));
    QCOMPARE(texts::versionText(), QStringLiteral(" v.") + version);
    QVERIFY(texts::aboutText().startsWith(QStringLiteral("Taviron  v.") + version));
}

void ProgramTest::programStyle()
{
    introduceProgram(*qApp);
    QStyle *style = QApplication::style();
    QVERIFY(dynamic_cast<ProgramStyle *>(style));
    // Everything else as the platform's style has it.
    const QStyle *base = qobject_cast<QProxyStyle *>(style)->baseStyle();
    // One style hint and one icon stand as samples for what the proxy hands on to its base style
    // unchanged.
    QCOMPARE(style->styleHint(QStyle::SH_LineEdit_PasswordCharacter),
             base->styleHint(QStyle::SH_LineEdit_PasswordCharacter));
    QCOMPARE(style->standardIcon(QStyle::SP_DialogOkButton).availableSizes(),
             base->standardIcon(QStyle::SP_DialogOkButton).availableSizes());

    // The menu bar's extension arrows are drawn, not read: no file behind them, and
    // something in the button's text colour on a clear ground.
    for (const QStyle::StandardPixmap which :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
        const QIcon arrow = style->standardIcon(which);
        QVERIFY(!arrow.isNull());
        // An icon made from ready pixmaps would list their sizes here.
        QVERIFY(arrow.availableSizes().isEmpty());
        const QImage image = arrow.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        // A corner pixel with no alpha shows that the arrow has no filled ground.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        int drawn = 0;
        // Counts the pixels more than half opaque. More than 8 of the 256 have to be, so an empty
        // or barely tinted picture fails.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                drawn += image.pixelColor(x, y).alpha() > 128;
        QVERIFY2(drawn > 8, qPrintable(QString::number(drawn)));
    }
    // Across for the horizontal bar, down for the vertical one: mirrored on the diagonal.
    const QImage across =
        style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).pixmap(16, 16).toImage();
    const QImage down =
        style->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton).pixmap(16, 16).toImage();
    // Checked before the mirroring, because a picture symmetric about the diagonal would pass that
    // test while both arrows looked the same.
    QVERIFY(across != down);
    // The matrix swaps the coordinates: the pixel at (3, 10) goes to (10, 3), so an arrow pointing
    // right comes to point down.
    QCOMPARE(down, across.transformed(QTransform(0, 1, 1, 0, 0, 0)));
}

void ProgramTest::timedLogEntry_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("shown");
    QTest::addRow("one line") << "Serwer APRS-IS: logowanie zweryfikowane."
                              << "13:43:38 Serwer APRS-IS: logowanie zweryfikowane.";
    // The time is put before each line of the entry, not just before the first.
    QTest::addRow("each line of a server's answer")
        << "# aprsc 2.1\n# logresp N0CALL-1 verified"
        << "13:43:38 # aprsc 2.1\n13:43:38 # logresp N0CALL-1 verified";
    // Two blanks follow the time: the separator and the entry's own leading one.
    QTest::addRow("blanks kept") << " x  y "
                                 << "13:43:38  x  y ";
    // An empty entry still gives one line, the time and its separator.
    QTest::addRow("empty") << ""
                           << "13:43:38 ";
}

void ProgramTest::timedLogEntry()
{
    QFETCH(QString, entry);
    QFETCH(QString, shown);
    // The 999 ms show that the time is cut, not rounded: 13:43:38.999 stays at 38.
    QCOMPARE(texts::timedLogEntry(QTime(13, 43, 38, 999), entry), shown);
    // Hours with two digits in the morning too.
    QVERIFY(texts::timedLogEntry(QTime(7, 5, 9), entry).startsWith("07:05:09 "));
}

void ProgramTest::iconFromTheTheme()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(makeTheme(root.path(), kAppId, Qt::green));
    QIcon::setThemeSearchPaths({root.path()});
    QIcon::setThemeName(QStringLiteral("hicolor"));

    const QIcon icon = programIcon();
    // An icon taken from a theme carries its theme name, a drawn one has none, so the name tells
    // the two apart.
    QCOMPARE(icon.name(), kAppId);
    QCOMPARE(icon.pixmap(48, 48).toImage().pixelColor(24, 24), QColor(Qt::green));
}

void ProgramTest::drawnIconWithoutTheme()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // A theme that has other icons but not the program's.
    QVERIFY(makeTheme(root.path(), QStringLiteral("org.example.Other"), Qt::green));
    QIcon::setThemeSearchPaths({root.path()});
    QIcon::setThemeName(QStringLiteral("hicolor"));

    const QIcon icon = programIcon();
    QVERIFY(!icon.isNull());
    QVERIFY(icon.name().isEmpty());
    const QImage expected = drawAntenna(48, 1.0).toImage();
    // Brought to the same format first, since QImage compares formats as well as pixels.
    QCOMPARE(icon.pixmap(48, 48).toImage().convertToFormat(expected.format()), expected);
}

void ProgramTest::drawnIconFirstThemeIconOnceShown_data()
{
    QTest::addColumn<QString>("themeIcon");
    // The window icon's name after useProgramIcon; empty where the drawn icon stays.
    QTest::addColumn<QString>("shownAfter");
    QTest::addRow("theme has it") << kAppId << kAppId;
    QTest::addRow("theme lacks it") << QStringLiteral("org.example.Other") << QString();
}

void ProgramTest::drawnIconFirstThemeIconOnceShown()
{
    QFETCH(QString, themeIcon);
    QFETCH(QString, shownAfter);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The 256 px image is there to be left out: only 48x48 may be offered once the theme's icon is
    // in use.
    QVERIFY(makeTheme(root.path(), themeIcon, Qt::green, {48, 256}));
    QIcon::setThemeSearchPaths({root.path()});
    QIcon::setThemeName(QStringLiteral("hicolor"));

    // The drawn icon in small sizes, even where the theme has one: the theme is read once
    // the window shows.
    introduceProgram(*qApp);
    // First stage: introduceProgram alone gives an unnamed icon in two sizes, in both rows.
    QIcon icon = QApplication::windowIcon();
    QCOMPARE(icon.name(), QString());
    QCOMPARE(icon.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
    const QImage drawn = drawAntenna(32, 1.0).toImage();
    QCOMPARE(icon.pixmap(32, 32).toImage().convertToFormat(drawn.format()), drawn);

    // Second stage, called directly here instead of after a window's first paint. The icon has to
    // be fetched again, as the copy above keeps the old one.
    useProgramIcon();
    icon = QApplication::windowIcon();
    QCOMPARE(icon.name(), shownAfter);
    // Offered to the window system in the sizes a window's icon is shown at, never larger:
    // the theme's own up to 48 px, or 16, 32 and 48 px of the drawn one.
    QCOMPARE(icon.availableSizes(),
             shownAfter.isEmpty() ? (QList<QSize>{QSize(16, 16), QSize(32, 32), QSize(48, 48)})
                                  : QList<QSize>{QSize(48, 48)});
    if (shownAfter.isEmpty()) {
        // Drawn at whatever size is asked for all the same.
        const QImage large = drawAntenna(128, 1.0).toImage();
        QCOMPARE(icon.pixmap(128, 128).toImage().convertToFormat(large.format()), large);
    } else {
        QCOMPARE(icon.pixmap(48, 48).toImage().pixelColor(24, 24), QColor(Qt::green));
    }
}

void ProgramTest::callOnceAfterTheFirstPaint()
{
    QWidget widget;
    widget.resize(100, 100);
    int paints = 0;
    // -1 means the callback has not run, which 0 (run before any paint) must not be confused with.
    int paintsAtCall = -1;
    int calls = 0;
    struct PaintCounter : QObject {
        int *count;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++*count;
            // False lets the event go on to the widget, so counting does not stop the painting.
            return false;
        }
    } counter;
    counter.count = &paints;
    // Installed before whenFirstPainted on purpose: Qt asks the latest filter first, so a call
    // made straight from a later filter would find `paints` still 0 and fail the check below.
    widget.installEventFilter(&counter);
    whenFirstPainted(&widget, [&] {
        ++calls;
        paintsAtCall = paints;
    });
    // The widget is not shown yet, so running the event loop must not bring the call.
    QCoreApplication::processEvents();
    QCOMPARE(calls, 0);

    widget.show();
    QTRY_COMPARE(calls, 1);
    QVERIFY(paintsAtCall >= 1);
    // Forces a second paint at once, which must not bring a second call.
    widget.repaint();
    QCoreApplication::processEvents();
    QCOMPARE(calls, 1);
}

void ProgramTest::qtDialogTextsInPolish()
{
    // Returns the catalogues it loaded, in this order. Both have to be present on the machine that
    // runs the test.
    const QStringList installed = installQtTranslations(*qApp);
    QCOMPARE(installed, (QStringList{"qtbase_pl", "qtserialport_pl"}));

    QFileDialog open;
    // A native dialog would have neither Qt's texts nor the child label looked up below.
    open.setOption(QFileDialog::DontUseNativeDialog);
    open.setAcceptMode(QFileDialog::AcceptOpen);
    QCOMPARE(open.windowTitle(), QStringLiteral("Otwórz"));
    auto *lookIn = open.findChild<QLabel *>(QStringLiteral("lookInLabel"));
    QVERIFY(lookIn);
    QCOMPARE(lookIn->text(), QStringLiteral("Szukaj w:"));

    // The question before a file is replaced.
    QMessageBox question(QMessageBox::Warning, QStringLiteral("Taviron"), QStringLiteral("?"),
                         QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question.button(QMessageBox::Yes)->text(), QStringLiteral("&Tak"));
    QCOMPARE(question.button(QMessageBox::No)->text(), QStringLiteral("&Nie"));
}

void ProgramTest::qtReasonsInPolish()
{
    // A port on this machine that nothing listens on.
    QTcpServer server;
    // No port is named, so the system picks a free one. Closing the server then leaves a port
    // number that refuses connections.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    server.close();

    // The English half comes first, while no translator is installed.
    QTcpSocket english;
    english.connectToHost(QHostAddress::LocalHost, port);
    // A refusal ends the wait early; the 5 seconds are only its upper limit.
    QVERIFY(!english.waitForConnected(5000));
    QCOMPARE(english.error(), QAbstractSocket::ConnectionRefusedError);
    QCOMPARE(english.errorString(), QStringLiteral("Connection refused"));

    QVERIFY(!installQtTranslations(*qApp).isEmpty());
    // A new socket, because the first one's text was made when its connection failed and is not
    // translated afterwards.
    QTcpSocket polish;
    polish.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!polish.waitForConnected(5000));
    // The error code stays the same in both languages; only the text may change.
    QCOMPARE(polish.error(), QAbstractSocket::ConnectionRefusedError);
    QCOMPARE(polish.errorString(), QStringLiteral("Połączenie odrzucone"));
}

// Makes the QApplication that qApp refers to in the tests. The include behind it is needed because
// a class with Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(ProgramTest)
#include "test_program.moc"
