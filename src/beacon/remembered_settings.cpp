/*
 * Keeps a settings file in step with the session while writing as little as possible. read() notes
 * the texts found for three keys, the typed setters turn their values into text, and all of them
 * go through write(), which compares with those notes before touching the file. Both read() and
 * write() use failureShown_, so one failure box covers further failures until a write succeeds.
 */
#include "remembered_settings.h"

#include "shown_text.h"

namespace {

QString flag(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// The dialogs are kept by reference and must outlive this object.
RememberedSettings::RememberedSettings(OperatorDialogs &dialogs, SettingsFile file, bool writable)
    : dialogs_(dialogs)
    , file_(std::move(file))
    , writable_(writable)
{}

bool RememberedSettings::read(SettingsFile::Values &values)
{
    QString error;
    // On failure nothing is noted, so later setters have no known value to be compared with.
    if (!file_.read(values, &error)) {
        // This box is the one the settings file gets.
        failureShown_ = true;
        dialogs_.reportError(
            fileBoxText(QStringLiteral("Nie można odczytać pliku ustawień:"), file_.path(), error));
        return false;
    }
    // Only these three keys are noted. The first value set for a watch or fallback key is
    // therefore written even if the file holds it already.
    stored_.insert(QString::fromLatin1(SettingsFile::kLastFile), values.lastfile);
    stored_.insert(QString::fromLatin1(SettingsFile::kActive), values.active);
    stored_.insert(QString::fromLatin1(SettingsFile::kObjectTime), values.objecttime);
    return true;
}

ObjectTime RememberedSettings::objectTimeOf(const SettingsFile::Values &values)
{
    return values.objecttime.compare(QLatin1String("utc"), Qt::CaseInsensitive) == 0
               ? ObjectTime::Utc
               : ObjectTime::Fixed;
}

void RememberedSettings::setLastFile(const QString &path)
{
    write(SettingsFile::kLastFile, path);
}

void RememberedSettings::setActive(bool on)
{
    write(SettingsFile::kActive, flag(on));
}

void RememberedSettings::setObjectTime(ObjectTime objectTime)
{
    // These words must stay readable by objectTimeOf(), which takes anything but "utc" as fixed.
    write(SettingsFile::kObjectTime,
          objectTime == ObjectTime::Utc ? QStringLiteral("utc") : QStringLiteral("fixed"));
}

void RememberedSettings::setWatch(bool on)
{
    write(SettingsFile::kWatch, flag(on));
}

void RememberedSettings::setWatchSeconds(int seconds)
{
    write(SettingsFile::kWatchSeconds, QString::number(seconds));
}

void RememberedSettings::setWatchServer(const QString &server)
{
    write(SettingsFile::kWatchServer, server);
}

void RememberedSettings::setFallback(bool on)
{
    write(SettingsFile::kFallback, flag(on));
}

void RememberedSettings::setFallbackSeconds(int seconds)
{
    write(SettingsFile::kFallbackSeconds, QString::number(seconds));
}

void RememberedSettings::write(const char *key, const QString &value)
{
    if (!writable_)
        return;
    const QString name = QString::fromLatin1(key);
    // A value the file holds already is not written again (START restored at every start
    // would otherwise rewrite "active" each time).
    if (const auto known = stored_.constFind(name); known != stored_.cend() && *known == value)
        return;
    QString error;
    // The note changes only after a successful write, so a value that failed is tried again the
    // next time it is set.
    if (file_.write(name, value, &error)) {
        stored_.insert(name, value);
        failureShown_ = false;
        return;
    }
    // The settings file only remembers things: one box until it can be written again.
    if (!failureShown_) {
        // Set before the modal box opens, so a write failing meanwhile opens no second one.
        failureShown_ = true;
        dialogs_.reportError(
            fileBoxText(QStringLiteral("Nie można zapisać pliku ustawień:"), file_.path(), error));
    }
}
