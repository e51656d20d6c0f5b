/*
 * Keeps the current file, the unsaved flag and the caption in step while entries move between the
 * window and a configuration file. Opening and saving under a chosen name first record the path in
 * the settings file and stop if that fails. Reading goes through load() and writing through
 * store(), which report their own failures, so callers only decide what becomes current.
 */
#include "document.h"

#include "aprs/frames.h"
#include "config_file.h"

namespace {

const QString kLineBreak = QStringLiteral("\r\n");

QString withPath(const QString &what, const QString &path, const QString &reason)
{
    return what + QStringLiteral("\n") + path + QStringLiteral("\n") + reason;
}

} // namespace

// The window is held by reference and must outlive this object.
Document::Document(UserInterface &ui, SettingsFile settings, SerialPortList serialPorts)
    : ui_(ui)
    , settings_(std::move(settings))
    , serialPorts_(std::move(serialPorts))
{}

void Document::formCreate()
{
    SettingsFile::Values settings;
    QString error;
    if (!settings_.read(settings, &error)) {
        // Start-up stops here: the window keeps its design caption and lists, nothing is
        // current and nothing is unsaved. The destination of the frames is fixed, so
        // frames stay whole all the same.
        ui_.reportError(withPath(QStringLiteral("Nie można odczytać pliku ustawień:"),
                                 settings_.path(), error));
        return;
    }

    // Stays true on each early return below, so only a completed load counts as saved.
    unsavedChanges_ = true;
    currentFile_.clear();
    // The version text begins with a blank, so this caption has one blank before it where
    // standardCaption has two.
    ui_.setCaption(QStringLiteral("Taviron") + versionText());
    titleText_ = QStringLiteral("Taviron") + versionText() + QString::fromUtf8(kAuthorLine);
    ui_.setStatusText(titleText_);

    const QStringList ports = serialPorts_ ? serialPorts_() : QStringList();
    // The blank first item lets no port be chosen; with two ports the lists have three and four
    // items.
    const QStringList rsoptionItems = QStringList{QString()} + ports;
    ui_.setPortLists(rsoptionItems, rsoptionItems + QStringList{QStringLiteral("APRSIS")});

    if (settings.lastfile.isEmpty())
        return;
    currentFile_ = settings.lastfile;
    if (!load(settings.lastfile)) {
        // The file that failed stays current, so that "Zapisz" writes the entries there.
        currentFile_ = settings.lastfile;
        return;
    }
    // Set again because placing the entries may run rsoptionChange, which clears the current file,
    // or zablokuj_wysylanie, which sets the unsaved flag. Both values must therefore be assigned
    // after load().
    currentFile_ = settings.lastfile;
    unsavedChanges_ = false;
    ui_.setCaption(standardCaption(currentFile_));

    // Any other text leaves the toggle as it is.
    if (settings.active == QStringLiteral("true"))
        ui_.setStartToggle(true);
    else if (settings.active == QStringLiteral("false"))
        ui_.setStartToggle(false);
}

void Document::open()
{
    const std::optional<QString> chosen = ui_.askOpenFile();
    if (!chosen)
        return;
    const QString &path = *chosen;
    // Remembered before it is read, so the next start-up tries this file even if loading fails
    // here.
    if (!writeLastFile(path))
        return;
    if (!load(path))
        return;
    currentFile_ = path;
    unsavedChanges_ = false;
    ui_.setCaption(standardCaption(path));
}

void Document::save()
{
    if (!currentFile_.isEmpty()) {
        const QString path = currentFile_;
        // Cleared before store(), which sets it again when the write fails; the opposite order
        // would hide that failure.
        unsavedChanges_ = false;
        ui_.setCaption(standardCaption(path));
        store(path);
        return;
    }
    const std::optional<QString> chosen = ui_.askSaveFile(QString());
    if (!chosen)
        return;
    storeAs(*chosen, titleText_ + QStringLiteral(" (") + *chosen + QStringLiteral(")"));
}

void Document::saveAs()
{
    const std::optional<QString> chosen = ui_.askSaveFile(currentFile_);
    if (!chosen)
        return;
    storeAs(*chosen, standardCaption(*chosen));
}

void Document::storeAs(const QString &path, const QString &caption)
{
    // Becomes current even if the settings file cannot be written; the configuration is then not
    // stored, and the flag and caption keep their values.
    currentFile_ = path;
    if (!writeLastFile(path))
        return;
    unsavedChanges_ = false;
    ui_.setCaption(caption);
    store(path);
}

void Document::zablokuj_wysylanie()
{
    unsavedChanges_ = true;
    showRowColours(ui_.entries());
}

void Document::rsoptionChange()
{
    // With no current file, the next save() asks for a name instead of writing straight back. The
    // unsaved flag is not touched.
    currentFile_.clear();
}

QString Document::aboutText() const
{
    // The author line holds letters outside Latin-1, so it is decoded as UTF-8.
    return QStringLiteral("Taviron ") + versionText() + QString::fromUtf8(kAuthorLine) +
           kLineBreak + QStringLiteral("Nowe wersje znajdziesz pod adresem:") + kLineBreak +
           QString::fromLatin1(kDownloadAddress);
}

QString Document::standardCaption(const QString &path)
{
    return QStringLiteral("Taviron ") + QString::fromLatin1(kVersionText) + QStringLiteral(" (") +
           path + QStringLiteral(")");
}

bool Document::load(const QString &path)
{
    Configuration entries = ui_.entries();
    const FileResult result = readConfigurationFile(path, entries);
    // With no line handled, the window's entries are not placed again.
    if (result.lines > 0) {
        ui_.placeEntries(entries);
        // The rows follow the intervals just loaded, whichever handlers the placing ran.
        showRowColours(ui_.entries());
    }
    if (!result.ok()) {
        ui_.reportError(withPath(QStringLiteral("Nie można wczytać pliku konfiguracyjnego:"), path,
                                 result.error));
        return false;
    }
    return true;
}

void Document::store(const QString &path)
{
    // Takes the entries as the window holds them at this moment, not as they were last loaded.
    const FileResult result = writeConfigurationFile(path, ui_.entries());
    if (!result.ok()) {
        // The entries are not in any file, so programming the device must wait for a save.
        unsavedChanges_ = true;
        ui_.reportError(withPath(QStringLiteral("Nie można zapisać pliku konfiguracyjnego:"), path,
                                 result.error));
    }
}

bool Document::writeLastFile(const QString &path)
{
    QString error;
    if (settings_.write(QString::fromLatin1(SettingsFile::kLastFile), path, &error))
        return true;
    ui_.reportError(
        withPath(QStringLiteral("Nie można zapisać pliku ustawień:"), settings_.path(), error));
    return false;
}

void Document::showRowColours(const Configuration &entries)
{
    // Rows count from 1 in the window and from 0 in the array: row 5 is objects[4].
    for (int row = 1; row <= kObjectCount; ++row)
        ui_.setObjectRowGreyed(row, !objectIsActive(entries.objects[row - 1]));
}
