#include "widget_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

QFileDialog *makeDialog(QWidget *window, const char *name, const char *filter,
                        const QString &initialName)
{
    auto *dialog = new QFileDialog(window);
    dialog->setObjectName(QString::fromLatin1(name));
    dialog->setNameFilter(QString::fromUtf8(filter));
    dialog->setDefaultSuffix(QStringLiteral("conf"));
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(initialName);
    return dialog;
}

} // namespace

WidgetDialogs::WidgetDialogs(QWidget *window)
    : window_(window)
{}

void WidgetDialogs::showMessage(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Taviron"), text, QMessageBox::Ok, window_);
    box.exec();
}

void WidgetDialogs::reportError(const QString &text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Błąd"), text, QMessageBox::Ok, window_);
    box.exec();
}

QFileDialog *WidgetDialogs::openDialog()
{
    if (!openDialog_) {
        openDialog_ = makeDialog(window_, "OpenDialog1", kOpenFilter, QStringLiteral("*.conf"));
        openDialog_->setAcceptMode(QFileDialog::AcceptOpen);
    }
    return openDialog_;
}

QFileDialog *WidgetDialogs::saveDialog()
{
    if (!saveDialog_) {
        saveDialog_ =
            makeDialog(window_, "SaveDialog1", kSaveFilter, QStringLiteral("Taviron.conf"));
        saveDialog_->setAcceptMode(QFileDialog::AcceptSave); // asks before overwriting
        saveDialog_->setViewMode(QFileDialog::Detail);
    }
    return saveDialog_;
}

std::optional<QString> WidgetDialogs::askOpenFile()
{
    return run(openDialog());
}

std::optional<QString> WidgetDialogs::askSaveFile(const QString &presetName)
{
    QFileDialog *dialog = saveDialog();
    if (!presetName.isEmpty())
        dialog->selectFile(presetName);
    return run(dialog);
}

std::optional<QString> WidgetDialogs::run(QFileDialog *dialog)
{
    if (dialog->exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty())
        return std::nullopt;
    // The next use starts from this name unless the command presets another.
    dialog->selectFile(chosen.first());
    return chosen.first();
}
