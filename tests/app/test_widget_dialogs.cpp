#include "widget_dialogs.h"

#include <QApplication>
#include <QFileDialog>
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
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
        }
    });
    timer->start();
}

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
    void openStartsFromPatternThenLastName();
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
    dialogs_ = std::make_unique<WidgetDialogs>(window_.get());
}

void WidgetDialogsTest::cleanup()
{
    dialogs_.reset();
    window_.reset();
}

void WidgetDialogsTest::dialogsAsDesigned()
{
    QFileDialog *open = dialogs_->openDialog();
    QCOMPARE(open->objectName(), QStringLiteral("OpenDialog1"));
    QCOMPARE(open->parent(), window_.get());
    QCOMPARE(open->nameFilters(), QStringList{"Tekstowe Pliki Konfiguracyjne (*.conf)"});
    QCOMPARE(open->defaultSuffix(), QStringLiteral("conf"));
    QCOMPARE(open->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(open->fileMode(), QFileDialog::AnyFile);
    QCOMPARE(dialogs_->openDialog(), open); // kept between uses

    QFileDialog *save = dialogs_->saveDialog();
    QCOMPARE(save->objectName(), QStringLiteral("SaveDialog1"));
    QCOMPARE(save->nameFilters(), QStringList{"Tekstowy Plik Konfiguracyjny (*.conf)"});
    QCOMPARE(save->defaultSuffix(), QStringLiteral("conf"));
    QCOMPARE(save->acceptMode(), QFileDialog::AcceptSave);
    QVERIFY(!save->testOption(QFileDialog::DontConfirmOverwrite));
    QCOMPARE(save->viewMode(), QFileDialog::Detail);
}

void WidgetDialogsTest::saveAddsExtensionAndRemembersTheName()
{
    QString offered;
    whenModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        offered = fileNameEdit(modal)->text();
        dialog->setDirectory(dir_->path());
        fileNameEdit(modal)->setText(QStringLiteral("plik"));
        static_cast<QDialog *>(dialog)->accept(); // as the button would
    });
    const std::optional<QString> chosen = dialogs_->askSaveFile(QString());
    QCOMPARE(offered, QStringLiteral("Taviron.conf"));
    QCOMPARE(chosen, std::optional<QString>(dir_->filePath("plik.conf")));

    // Without a preset the dialog starts from the name last chosen in it.
    QString again;
    QString folder;
    whenModal([&](QWidget *modal) {
        again = fileNameEdit(modal)->text();
        folder = qobject_cast<QFileDialog *>(modal)->directory().absolutePath();
        qobject_cast<QDialog *>(modal)->reject();
    });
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
    QCOMPARE(again, QStringLiteral("current.conf"));
    QCOMPARE(folder, QDir(dir_->filePath("other")).absolutePath());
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
    QCOMPARE(offered, QStringLiteral("*.conf"));

    whenModal([&](QWidget *modal) {
        offered = fileNameEdit(modal)->text();
        qobject_cast<QDialog *>(modal)->reject();
    });
    QCOMPARE(dialogs_->askOpenFile(), std::nullopt);
    QCOMPARE(offered, QStringLiteral("not-there.conf"));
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
    int shownIcon = -1;
    int buttons = 0;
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
    QCOMPARE(text, shown);
    QCOMPARE(shownIcon, icon);
    QCOMPARE(buttons, 1);
}

QTEST_MAIN(WidgetDialogsTest)
#include "test_widget_dialogs.moc"
