/*
 * Answers the program's modal dialogs as an operator would and checks what they offered and what
 * they returned. The ask and report calls block until their dialog closes, so a test first arms
 * whenModal, whose timer fires inside the dialog's event loop, and makes the blocking call after
 * that. The answer copies what it saw into local variables and closes the dialog, and the checks
 * follow once the call is back. A new folder, parent window and set of dialogs are made before
 * each test.
 */
#include "stalled_files.h"
#include "test_files.h"
#include "widget_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace {

// Runs `answer` on the next modal dialog once it is up; `answer` must close it.
void whenModal(std::function<void(QWidget *)> answer)
{
    // Has no parent and outlives this function, so it deletes itself once it has found a dialog.
    // The lambda holds its captures by value for the same reason.
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // Stopped before the answer runs: an answer may open a nested event loop, where a
            // running timer would fire again and answer twice.
            timer->stop();
            // Not a plain delete, since this code runs inside the timer's own signal.
            timer->deleteLater();
            answer(modal);
        }
    });
    timer->start();
}

// Finds the name field by the object name Qt gives it in its own file dialog. A native dialog has
// no such child, so this relies on DontUseNativeDialog; null when there is none.
QLineEdit *fileNameEdit(QWidget *dialog)
{
    return dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
}

} // namespace

class WidgetDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void dialogsAsDesigned();
    void saveAddsExtensionAndRemembersTheName();
    void dialogsStartInTheDocuments_data();
    void dialogsStartInTheDocuments();
    void openStartsFromPatternThenLastName();
    void openTakesTheNameAsTyped_data();
    void openTakesTheNameAsTyped();
    void listingAFolderReadsNoFile();
    void askSaveChanges_data();
    void askSaveChanges();
    void askYesNo_data();
    void askYesNo();
    void boxes_data();
    void boxes();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QMainWindow> window_;
    std::unique_ptr<WidgetDialogs> dialogs_;
};

void WidgetDialogsTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    window_ = std::make_unique<QMainWindow>();
    // The window becomes the parent of the file dialogs, as dialogsAsDesigned checks.
    dialogs_ = std::make_unique<WidgetDialogs>(window_.get());
}

void WidgetDialogsTest::cleanup()
{
    // Goes before the window, whose destructor deletes the file dialogs that are its children.
    dialogs_.reset();
    window_.reset();
}

void WidgetDialogsTest::dialogsAsDesigned()
{
    QFileDialog *open = dialogs_->openDialog();
    QCOMPARE(open->objectName(), QStringLiteral("OpenDialog1"));
    QCOMPARE(open->parent(), window_.get());
    QCOMPARE(open->nameFilters(), QStringList{"Tekstowe Pliki Konfiguracyjne (*.conf)"});
    // No suffix here, unlike the save dialog: the name must come back as typed, and
    // openTakesTheNameAsTyped shows when .conf is added.
    QCOMPARE(open->defaultSuffix(), QString());
    QCOMPARE(open->acceptMode(), QFileDialog::AcceptOpen);
    QVERIFY(open->testOption(QFileDialog::DontUseNativeDialog));
    // AnyFile also accepts the name of a file that does not exist, which
    // openStartsFromPatternThenLastName relies on.
    QCOMPARE(open->fileMode(), QFileDialog::AnyFile);
    QCOMPARE(dialogs_->openDialog(), open); // kept between uses

    QFileDialog *save = dialogs_->saveDialog();
    QCOMPARE(save->objectName(), QStringLiteral("SaveDialog1"));
    QCOMPARE(save->nameFilters(), QStringList{"Tekstowy Plik Konfiguracyjny (*.conf)"});
    QCOMPARE(save->defaultSuffix(), QStringLiteral("conf"));
    QCOMPARE(save->acceptMode(), QFileDialog::AcceptSave);
    // The question before an existing file is replaced stays on.
    QVERIFY(!save->testOption(QFileDialog::DontConfirmOverwrite));
    QCOMPARE(save->viewMode(), QFileDialog::Detail);
    QVERIFY(save->testOption(QFileDialog::DontUseNativeDialog));
}

void WidgetDialogsTest::saveAddsExtensionAndRemembersTheName()
{
    QString offered;
    // The answer only records; it verifies nothing. A failed QCOMPARE would return from the lambda
    // with the dialog still open, and the blocking call below would not come back.
    whenModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        offered = fileNameEdit(modal)->text();
        dialog->setDirectory(dir_->path());
        fileNameEdit(modal)->setText(QStringLiteral("plik"));
        // accept is protected in QFileDialog but public in QDialog. It is virtual, so the file
        // dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept(); // as the button would
    });
    const std::optional<QString> chosen = dialogs_->askSaveFile(QString());
    QCOMPARE(offered, QStringLiteral("Taviron.conf"));
    // "plik" was typed; the default suffix makes it plik.conf in the folder set above.
    QCOMPARE(chosen, std::optional<QString>(dir_->filePath("plik.conf")));

    // Without a preset the dialog starts from the name last chosen in it.
    QString again;
    QString folder;
    whenModal([&](QWidget *modal) {
        again = fileNameEdit(modal)->text();
        folder = qobject_cast<QFileDialog *>(modal)->directory().absolutePath();
        qobject_cast<QDialog *>(modal)->reject();
    });
    // Rejecting gives no name at all, not an empty one.
    QCOMPARE(dialogs_->askSaveFile(QString()), std::nullopt);
    QCOMPARE(again, QStringLiteral("plik.conf"));
    QCOMPARE(folder, QDir(dir_->path()).absolutePath());

    // A preset wins.
    QDir(dir_->path()).mkdir("other");
    whenModal([&](QWidget *modal) {
        again = fileNameEdit(modal)->text();
        folder = qobject_cast<QFileDialog *>(modal)->directory().absolutePath();
        qobject_cast<QDialog *>(modal)->reject();
    });
    QCOMPARE(dialogs_->askSaveFile(dir_->filePath("other/current.conf")), std::nullopt);
    // The preset path is split: its folder is shown and only the file name stands in the field.
    QCOMPARE(again, QStringLiteral("current.conf"));
    QCOMPARE(folder, QDir(dir_->filePath("other")).absolutePath());
}

void WidgetDialogsTest::dialogsStartInTheDocuments_data()
{
    QTest::addColumn<bool>("documents"); // the home has a documents folder
    QTest::addColumn<bool>("save");      // the save dialog, else the open dialog
    QTest::addRow("save, documents") << true << true;
    QTest::addRow("open, documents") << true << false;
    QTest::addRow("save, no documents folder") << false << true;
}

// Not the working folder, which a program started from the desktop menu does not choose.
void WidgetDialogsTest::dialogsStartInTheDocuments()
{
    QFETCH(bool, documents);
    QFETCH(bool, save);
    const QString home = dir_->filePath("home");
    // A folder of its own for the working directory, so that a dialog wrongly starting there
    // differs from both expected places.
    QVERIFY(QDir().mkpath(home + "/work"));
    if (documents)
        QVERIFY(QDir().mkpath(home + "/Documents"));
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.toUtf8());
    // Moved along with HOME, because the user's folder list in the configuration folder could name
    // another documents folder. Without that list Qt takes Documents under HOME.
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    const QString oldWorking = QDir::currentPath();
    QDir::setCurrent(home + "/work");
    // Made anew, as the one from init was created under the old environment.
    dialogs_ = std::make_unique<WidgetDialogs>(window_.get());
    QFileDialog *dialog = save ? dialogs_->saveDialog() : dialogs_->openDialog();
    const QString folder = dialog->directory().absolutePath();
    // Everything is put back before the first check on the result: a failed QCOMPARE returns from
    // the test and would leave later tests with a scratch HOME and working folder.
    QDir::setCurrent(oldWorking);
    qputenv("HOME", oldHome);
    // A null value means the variable was not set, so it is removed again instead of being set to
    // an empty text.
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
    // Without a documents folder the dialog falls back to the home folder.
    QCOMPARE(folder, QDir(documents ? home + "/Documents" : home).absolutePath());

    // A preset path shows its own folder.
    if (save) {
        QVERIFY(QDir().mkpath(home + "/stations"));
        QString shown;
        whenModal([&](QWidget *modal) {
            shown = qobject_cast<QFileDialog *>(modal)->directory().absolutePath();
            qobject_cast<QDialog *>(modal)->reject();
        });
        QCOMPARE(dialogs_->askSaveFile(home + "/stations/club.conf"), std::nullopt);
        QCOMPARE(shown, QDir(home + "/stations").absolutePath());
    }
}

void WidgetDialogsTest::openStartsFromPatternThenLastName()
{
    QString offered;
    whenModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        offered = fileNameEdit(modal)->text();
        dialog->setDirectory(dir_->path());
        fileNameEdit(modal)->setText(QStringLiteral("not-there.conf"));
        static_cast<QDialog *>(dialog)->accept(); // as the button would
    });
    // The chosen file need not exist: reading it reports what is wrong.
    QCOMPARE(dialogs_->askOpenFile(), std::optional<QString>(dir_->filePath("not-there.conf")));
    // Nothing was chosen before, so the field starts with the pattern.
    QCOMPARE(offered, QStringLiteral("*.conf"));

    whenModal([&](QWidget *modal) {
        offered = fileNameEdit(modal)->text();
        qobject_cast<QDialog *>(modal)->reject();
    });
    QCOMPARE(dialogs_->askOpenFile(), std::nullopt);
    // The name accepted in the first round is offered again, though no such file exists.
    QCOMPARE(offered, QStringLiteral("not-there.conf"));
}

void WidgetDialogsTest::openTakesTheNameAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("files"); // in the folder
    QTest::addColumn<QString>("opened");
    // Both files are there and the exact name wins over the one with .conf.
    QTest::addRow("there as typed")
        << "station" << QStringList{"station", "station.conf"} << "station";
    // Only here is the suffix added: the typed name is missing and station.conf exists.
    QTest::addRow("only with .conf") << "station" << QStringList{"station.conf"} << "station.conf";
    // Nothing matches, so the typed name comes back unchanged.
    QTest::addRow("neither") << "station" << QStringList{} << "station";
    // "station.txt" has a dot, so .conf is not tried, even though station.txt.conf exists and
    // station.txt does not.
    QTest::addRow("a name with a dot")
        << "station.txt" << QStringList{"station.txt.conf"} << "station.txt";
}

void WidgetDialogsTest::openTakesTheNameAsTyped()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, files);
    QFETCH(QString, opened);
    // Only the names matter here; the contents are a filler.
    for (const QString &file : files)
        writeBytes(dir_->filePath(file), "x\r\n");
    whenModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        dialog->setDirectory(dir_->path());
        fileNameEdit(modal)->setText(typed);
        static_cast<QDialog *>(dialog)->accept();
    });
    QCOMPARE(dialogs_->askOpenFile(), std::optional<QString>(dir_->filePath(opened)));
}

void WidgetDialogsTest::listingAFolderReadsNoFile()
{
    // Names that say nothing of the kind of file, and one that does.
    StalledFiles stalled(dir_->filePath("share"), {"stacja", "stacja.conf", "notatki.txt"});
    // Without the mount there is nothing to measure, so the test is skipped, not failed.
    if (!stalled.isMounted())
        QSKIP(qPrintable("a file system whose reads stall: " + stalled.problem()));
    for (QFileDialog *dialog : {dialogs_->openDialog(), dialogs_->saveDialog()}) {
        // The detail view has a type column, so listing the folder makes the model work out a type
        // for each file.
        dialog->setViewMode(QFileDialog::Detail);
        dialog->setDirectory(dir_->filePath("share"));
        dialog->show();
        auto *model = dialog->findChild<QFileSystemModel *>();
        QVERIFY(model);
        for (const QString name : {"stacja", "stacja.conf", "notatki.txt"}) {
            // Column 2 of QFileSystemModel is the type, column 0 the name with its icon.
            const QModelIndex type = model->index(stalled.path(name), 2);
            QVERIFY(type.isValid());
            // The type column and the icon are filled in on the model's own thread.
            QTRY_VERIFY(!type.data().toString().isEmpty());
            // Asks for the icon and drops the result, just to set the work going. The wait behind
            // the loop sees one icon arrive.
            model->data(type.siblingAtColumn(0), Qt::DecorationRole);
        }
        QTRY_VERIFY(
            !model->index(stalled.path("notatki.txt"), 0).data(Qt::DecorationRole).isNull());
        dialog->hide();
    }
    // Counted only now, after the waits have shown that types and an icon were filled in; earlier,
    // zero could merely mean that the model had not started.
    QCOMPARE(stalled.waitingReads(), 0);
    QCOMPARE(stalled.opens(), 0);
    QVERIFY(!stalled.rescued());
    // Not left to cleanup: `stalled` is destroyed at the end of this method, and the dialogs still
    // showing its folder must be gone by then.
    dialogs_.reset();
}

void WidgetDialogsTest::askSaveChanges_data()
{
    // Both enums travel as int, so the columns need no metatype of their own.
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("choice");
    using Choice = OperatorDialogs::SaveChoice;
    QTest::addRow("save") << int(QMessageBox::Save) << int(Choice::Save);
    QTest::addRow("discard") << int(QMessageBox::Discard) << int(Choice::Discard);
    QTest::addRow("cancel") << int(QMessageBox::Cancel) << int(Choice::Cancel);
}

void WidgetDialogsTest::askSaveChanges()
{
    QFETCH(int, button);
    QFETCH(int, choice);
    QString text;
    int buttons = 0;
    whenModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        text = box->text();
        // Together with the three rows, a count of 3 shows that the box offers no other button.
        buttons = box->buttons().size();
        box->button(QMessageBox::StandardButton(button))->click();
    });
    QCOMPARE(int(dialogs_->askSaveChanges()), choice);
    QCOMPARE(text, WidgetDialogs::saveChangesText());
    QCOMPARE(buttons, 3);
}

void WidgetDialogsTest::askYesNo_data()
{
    // 0 is free for Escape because no real button has that value.
    QTest::addColumn<int>("button"); // 0: Escape
    QTest::addColumn<bool>("yes");
    QTest::addRow("yes") << int(QMessageBox::Yes) << true;
    QTest::addRow("no") << int(QMessageBox::No) << false;
    // Closing the question without a button counts as no.
    QTest::addRow("escape") << 0 << false;
}

void WidgetDialogsTest::askYesNo()
{
    QFETCH(int, button);
    QFETCH(bool, yes);
    QString text;
    QList<int> buttons;
    int preset = -1;
    whenModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        text = box->text();
        // Turns the buttons into their standard values, which can be compared.
        for (QAbstractButton *b : box->buttons())
            buttons.append(box->standardButton(b));
        preset = box->standardButton(box->defaultButton());
        if (button == 0)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(QMessageBox::StandardButton(button))->click();
    });
    QCOMPARE(dialogs_->askYesNo("Usunąć obiekt?"), yes);
    QCOMPARE(text, "Usunąć obiekt?");
    // Sorted because the order of buttons() is not what is tested. Yes has the smaller value and
    // so comes first.
    std::sort(buttons.begin(), buttons.end());
    QCOMPARE(buttons, (QList<int>{QMessageBox::Yes, QMessageBox::No}));
    // No is the default, so pressing Enter at once does not agree to a removal.
    QCOMPARE(preset, int(QMessageBox::No));
}

void WidgetDialogsTest::boxes_data()
{
    QTest::addColumn<bool>("error");
    QTest::addColumn<int>("icon");
    QTest::addRow("message") << false << int(QMessageBox::NoIcon);
    QTest::addRow("error") << true << int(QMessageBox::Critical);
}

void WidgetDialogsTest::boxes()
{
    QFETCH(bool, error);
    QFETCH(int, icon);
    QString text;
    // -1 is no icon value, while NoIcon is 0: a box that never appeared cannot pass for a plain
    // message.
    int shownIcon = -1;
    int buttons = 0;
    // Armed once for both branches below, as either call blocks until its box is closed.
    whenModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        text = box->text();
        shownIcon = box->icon();
        buttons = box->buttons().size();
        box->button(QMessageBox::Ok)->click();
    });
    const QString shown = QStringLiteral("Nie można wczytać pliku:\n/x.conf\nNo such file");
    if (error)
        dialogs_->reportError(shown);
    else
        dialogs_->showMessage(shown);
    // The text arrives unchanged, line breaks included.
    QCOMPARE(text, shown);
    QCOMPARE(shownIcon, icon);
    QCOMPARE(buttons, 1);
}

QTEST_MAIN(WidgetDialogsTest)
#include "test_widget_dialogs.moc"
