#include "document.h"

#include "config/config_file.h"
#include "shown_text.h"
#include "transport/channel.h"
#include "transport/kiss_tcp.h"
#include "transport/tcp_connect.h"

Document::Document(OperatorDialogs &dialogs, RememberedSettings &settings, ReadBound fileReads,
                   QObject *parent)
    : QObject(parent)
    , dialogs_(dialogs)
    , settings_(settings)
    , fileReads_(std::move(fileReads))
{}

void Document::startEmpty()
{
    unsavedChanges_ = true;
    currentFile_.clear();
    emit captionChanged(Caption::Start, QString());
    savedConfiguration_ = configuration_;
}

bool Document::openLast(const QString &path)
{
    // The file that fails to load stays current, but "Zapisz" asks where to save as if none
    // were: the entries shown were never read from it, and it may hold data all the same.
    currentFile_ = path;
    droppedFile_.clear();
    bool partial = false;
    if (!load(path, partial)) {
        saveAsks_ = true;
        return false;
    }
    saveAsks_ = partial;
    unsavedChanges_ = false;
    emit captionChanged(Caption::Standard, currentFile_);
    return true;
}

void Document::open()
{
    const std::optional<QString> chosen = dialogs_.askOpenFile();
    if (!chosen)
        return;
    openFile(*chosen);
}

bool Document::openFile(const QString &path)
{
    bool partial = false;
    if (!load(path, partial))
        return false;
    // Only a file that was read becomes "lastfile": the next start would otherwise find a
    // name that does not load, and START would not come back. A settings file that cannot
    // be written is reported, and the file is opened anyway.
    settings_.setLastFile(path);
    currentFile_ = path;
    droppedFile_.clear();
    saveAsks_ = partial;
    unsavedChanges_ = false;
    emit captionChanged(Caption::Standard, path);
    emit fileChosen();
    return true;
}

QString Document::unusableReason(const Configuration &configuration)
{
    QStringList missing;
    if (configuration.station.CallSign.isEmpty())
        missing.append(QStringLiteral("brak znaku stacji"));
    const ConnectionSettings &connection = configuration.connection;
    if (!Channel::isChosen(connection.connoption)) {
        missing.append(QStringLiteral("brak trybu pracy"));
        return missing.join(QStringLiteral("; "));
    }
    const Channel channel = Channel::fromSettings(connection, configuration.station.CallSign);
    switch (channel.kind) {
    case Channel::Kind::AprsIs:
    case Channel::Kind::AprsIsHttp:
        if (connection.ipoption.isEmpty())
            missing.append(QStringLiteral("brak adresu serwera"));
        if (!tcpPortNumber(connection.portoption))
            missing.append(tcpPortReason(connection.portoption));
        break;
    case Channel::Kind::KissTcp:
        if (const HostAndPort address = parseHostAndPort(channel.address); !address.ok())
            missing.append(address.error);
        break;
    case Channel::Kind::KissSerial:
    case Channel::Kind::Serial:
        if (connection.pspeed.isEmpty())
            missing.append(QStringLiteral("brak prędkości portu"));
        break;
    }
    return missing.join(QStringLiteral("; "));
}

bool Document::reload(QString *why)
{
    if (currentFile_.isEmpty())
        return false;
    // A file read while it is being written holds only its first lines, the rest reading as
    // empty texts: what it gives must be a configuration that can be sent, or the one
    // running now stays, frames and all.
    Configuration read;
    if (readConfigurationFile(currentFile_, read, fileReads_).ok()) {
        for (int line = 1; line <= kConfigurationLines; ++line)
            read.line(line) = Configuration::normalised(line, read.line(line));
        if (const QString reason = unusableReason(read); !reason.isEmpty()) {
            if (why)
                *why = reason;
            return false;
        }
    }
    bool partial = false;
    if (!load(currentFile_, partial))
        return false;
    saveAsks_ = partial;
    unsavedChanges_ = false;
    return true;
}

void Document::save(const QString &preset)
{
    if (!currentFile_.isEmpty() && !saveAsks_) {
        const QString path = currentFile_;
        unsavedChanges_ = false;
        emit captionChanged(Caption::Standard, path);
        store(path);
        return;
    }
    const std::optional<QString> chosen = dialogs_.askSaveFile(preset);
    if (!chosen)
        return;
    storeAs(*chosen, Caption::Title);
}

void Document::saveAs()
{
    const std::optional<QString> chosen = dialogs_.askSaveFile(currentFile_);
    if (!chosen)
        return;
    storeAs(*chosen, Caption::Standard);
}

void Document::storeAs(const QString &path, Caption caption)
{
    currentFile_ = path;
    droppedFile_.clear();
    saveAsks_ = false;
    unsavedChanges_ = false;
    emit captionChanged(caption, path);
    // A name is remembered once a file was written under it.
    if (store(path))
        settings_.setLastFile(path);
    emit fileChosen();
}

bool Document::confirmQuit()
{
    if (!hasUnsavedEdits())
        return true;
    switch (dialogs_.askSaveChanges()) {
    case OperatorDialogs::SaveChoice::Discard:
        return true;
    case OperatorDialogs::SaveChoice::Cancel:
        return false;
    case OperatorDialogs::SaveChoice::Save:
        break;
    }
    save();
    return !hasUnsavedEdits();
}

bool Document::setLine(int line, const QString &text)
{
    const QString value = Configuration::normalised(line, text);
    QString &held = configuration_.line(line);
    if (held == value)
        return false;
    held = value;
    emit lineChanged(line, value);
    emit configurationChanged();
    emit edited();
    switch (line) {
    case kRsoptionLine:
        // Another programming port: the configuration must be saved again. The file stays
        // known, for a Save that should bring it back.
        if (!currentFile_.isEmpty())
            droppedFile_ = currentFile_;
        currentFile_.clear();
        emit fileDropped();
        break;
    case kPortoptionLine:
    case kPasscodeLine:
    case kPspeedLine:
        break;
    default:
        unsavedChanges_ = true;
        showRowColours();
    }
    return true;
}

bool Document::load(const QString &path, bool &partial)
{
    Configuration entries = configuration_;
    const FileResult result = readConfigurationFile(path, entries, fileReads_);
    if (!result.ok()) {
        // Nothing of a file that failed is taken: the entries stay as they were.
        dialogs_.reportError(fileBoxText(
            QStringLiteral("Nie można wczytać pliku konfiguracyjnego:"), path, result.error));
        return false;
    }
    for (int line = 1; line <= kConfigurationLines; ++line)
        entries.line(line) = Configuration::normalised(line, entries.line(line));
    configuration_ = entries;
    savedConfiguration_ = entries;
    ++loads_;
    partial = result.extraLines > 0;
    emit entriesReplaced(configuration_);
    emit configurationChanged();
    showRowColours();
    tellAlteredLines(path, result);
    return true;
}

void Document::tellAlteredLines(const QString &path, const FileResult &result)
{
    const auto numbers = [](const QList<int> &lines) {
        QStringList texts;
        for (const int line : lines)
            texts.append(QString::number(line));
        return (lines.size() == 1 ? QStringLiteral("wiersz ") : QStringLiteral("wiersze ")) +
               texts.join(QStringLiteral(", "));
    };
    QStringList told;
    if (!result.convertedLines.isEmpty())
        told.append(numbers(result.convertedLines) +
                    QStringLiteral(" nie w UTF-8, odczytano jako Windows-1250"));
    if (!result.cutLines.isEmpty())
        told.append(numbers(result.cutLines) +
                    (result.cutLines.size() == 1 ? QStringLiteral(" dłuższy")
                                                 : QStringLiteral(" dłuższe")) +
                    QStringLiteral(" niż %1 znaków, skrócono").arg(kLineCharacterLimit));
    if (result.extraLines > 0) {
        const int last = kConfigurationLines + result.extraLines;
        told.append((result.extraLines == 1
                         ? QStringLiteral("wiersz %1").arg(last)
                         : QStringLiteral("wiersze %1–%2").arg(kConfigurationLines + 1).arg(last)) +
                    QStringLiteral(
                        " pominięto (plik konfiguracyjny ma %1 wierszy); \"Zapisz\" zapyta, gdzie "
                        "zapisać")
                        .arg(kConfigurationLines));
    }
    if (told.isEmpty())
        return;
    dialogs_.showMessage(fileBoxText(QStringLiteral("Plik konfiguracyjny wczytano ze zmianami:"),
                                     path, told.join(QStringLiteral(";\n")) + u'.'));
}

bool Document::store(const QString &path)
{
    const Configuration written = configuration_;
    const FileResult result = writeConfigurationFile(path, written, fileReads_);
    if (!result.ok()) {
        // The entries are not in any file, so programming the device must wait for a save.
        unsavedChanges_ = true;
        dialogs_.reportError(fileBoxText(
            QStringLiteral("Nie można zapisać pliku konfiguracyjnego:"), path, result.error));
        return false;
    }
    savedConfiguration_ = written;
    return true;
}

void Document::showRowColours()
{
    for (int row = 1; row <= kObjectCount; ++row)
        emit objectRowGreyed(row, !objectIsActive(configuration_.objects[row - 1]));
}
