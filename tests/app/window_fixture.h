#pragma once

#include "beacon/station.h"
#include "ramker.h"
#include "recording_dialogs.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

class QComboBox;
class QMenu;

// The controls of the 36 configuration lines, in file order.
QStringList lineControlNames();
QStringList itemsOf(const QComboBox *combo);
// "Title|shortcut|on/off|tick" for every item of a menu, "-" for a separator.
QStringList describe(const QMenu *menu);
extern const QStringList kPathItems;
// The session's clock in every window test: 11:43:38 UTC.
extern const QDateTime kNow;

// What the window tests share: a scratch folder with the settings file, a recorder in place
// of the operator, and the window as the program starts it over a session of its own.
class WindowFixture : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
    // The window as the program starts it, with this test's settings file and two ports.
    // Start-up; `portsLater`: the serial ports are not asked for (serialPortsFound later).
    void start(bool portsLater = false);
    void showActive();
    template <typename T = QWidget> T *control(const QString &name) const
    {
        T *found = window_->findChild<T *>(name);
        if (!found)
            qWarning("no control %s", qPrintable(name));
        return found;
    }
    QString path(const QString &name) const { return dir_->filePath(name); }
    QString settingsPath() const { return path("taviron.ini"); }
    // A configuration file named in the settings as the last one.
    QString lastFile(const Configuration &configuration, const QByteArray &active = "");

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<RecordingDialogs> dialogs_;
    std::unique_ptr<Station> station_;
    std::unique_ptr<TRamker> window_;
    QList<std::chrono::milliseconds> pauses_;
};
