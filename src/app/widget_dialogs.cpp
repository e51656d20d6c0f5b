#include "widget_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace {

// Icons and the type column from the name alone. Qt's own provider asks the MIME database
// about the file, which reads the file's first bytes whenever the name does not settle it.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon;

    QIcon icon(const QFileInfo &info) const override
    {
        if (info.isDir())
            return icon(Folder);
        if (const QMimeType mime = byName(info); mime.isValid()) {
            for (const QString &name : {mime.iconName(), mime.genericIconName()}) {
                if (QIcon themed = QIcon::fromTheme(name); !themed.isNull())
                    return themed;
            }
        }
        return icon(File);
    }

    QString type(const QFileInfo &info) const override
    {
        if (info.isRoot())
            return QCoreApplication::translate("QAbstractFileIconProvider", "Drive");
        if (info.isDir())
            return QCoreApplication::translate("QAbstractFileIconProvider", "Folder");
        if (const QMimeType mime = byName(info); mime.isValid() && !mime.comment().isEmpty())
            return mime.comment();
        return QCoreApplication::translate("QAbstractFileIconProvider", "File");
    }

private:
    // Looks at the name only; never opens the file.
    static QMimeType byName(const QFileInfo &info)
    {
        const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(info.fileName());
        return types.isEmpty() ? QMimeType() : types.first();
    }
};

} // namespace

QFileDialog *WidgetDialogs::makeDialog(const char *name, const char *filter,
                                       const QString &initialName)
{
    auto *dialog = new QFileDialog(window_);
    dialog->setObjectName(QString::fromLatin1(name));
    // A desktop's own dialog may look into files to show their kind; Qt's, with the
    // provider above, does not.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::DontUseCustomDirectoryIcons);
    dialog->setIconProvider(icons_.get());
    dialog->setNameFilter(QString::fromUtf8(filter));
    dialog->setFileMode(QFileDialog::AnyFile);
    // A program started from the desktop has no working folder worth showing: the dialogs
    // start in the user's documents (a preset path then shows its own folder).
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    dialog->setDirectory(QFileInfo(documents).isDir() ? documents : QDir::homePath());
    dialog->selectFile(initialName);
    return dialog;
}

WidgetDialogs::WidgetDialogs(QWidget *window)
    : icons_(std::make_unique<NameOnlyIconProvider>())
    , window_(window)
{
    icons_->setOptions(QFileIconProvider::DontUseCustomDirectoryIcons);
}

WidgetDialogs::~WidgetDialogs()
{
    delete openDialog_;
    delete saveDialog_;
}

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
        openDialog_ = makeDialog("OpenDialog1", kOpenFilter, QStringLiteral("*.conf"));
        openDialog_->setAcceptMode(QFileDialog::AcceptOpen);
    }
    return openDialog_;
}

QFileDialog *WidgetDialogs::saveDialog()
{
    if (!saveDialog_) {
        saveDialog_ = makeDialog("SaveDialog1", kSaveFilter, QStringLiteral("Taviron.conf"));
        saveDialog_->setDefaultSuffix(QStringLiteral("conf"));
        saveDialog_->setAcceptMode(QFileDialog::AcceptSave); // asks before overwriting
        saveDialog_->setViewMode(QFileDialog::Detail);
    }
    return saveDialog_;
}

std::optional<QString> WidgetDialogs::askOpenFile()
{
    // The name is opened as typed; only a name without a dot that is not there, beside a
    // ".conf" file of that name, means that file.
    std::optional<QString> chosen = run(openDialog());
    if (chosen && !QFileInfo(*chosen).fileName().contains(u'.') && !QFileInfo::exists(*chosen) &&
        QFileInfo::exists(*chosen + QStringLiteral(".conf")))
        *chosen += QStringLiteral(".conf");
    return chosen;
}

std::optional<QString> WidgetDialogs::askSaveFile(const QString &presetName)
{
    QFileDialog *dialog = saveDialog();
    if (!presetName.isEmpty())
        dialog->selectFile(presetName);
    return run(dialog);
}

const QString &WidgetDialogs::saveChangesText()
{
    static const QString text =
        QStringLiteral("Masz niezapisane zmiany. Zapisać je przed zamknięciem programu?");
    return text;
}

bool WidgetDialogs::askYesNo(const QString &question)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Taviron"), question,
                    QMessageBox::Yes | QMessageBox::No, window_);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

OperatorDialogs::SaveChoice WidgetDialogs::askSaveChanges()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Taviron"), saveChangesText(),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, window_);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return SaveChoice::Save;
    case QMessageBox::Discard:
        return SaveChoice::Discard;
    default:
        return SaveChoice::Cancel;
    }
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
