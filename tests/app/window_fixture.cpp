#include "window_fixture.h"

#include "config/config_file.h"
#include "test_files.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QMenu>
#include <QTest>

QStringList lineControlNames()
{
    QStringList names;
    const auto rows = [&names](const char *station, const char *object) {
        names.append(QString::fromLatin1(station));
        for (int n = 1; n <= kObjectCount; ++n)
            names.append(QString::fromLatin1(object) + QString::number(n));
    };
    names.append("CallSign");
    for (int n = 1; n <= kObjectCount; ++n)
        names.append("O" + QString::number(n));
    rows("CCallSign", "C");
    rows("CPos", "Pos");
    rows("CallSignPath", "Path");
    rows("CallSignTiming", "Timing");
    names << "rsoption"
          << "connoption"
          << "ipoption"
          << "portoption"
          << "passcode"
          << "pspeed";
    return names;
}

QStringList itemsOf(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

QStringList describe(const QMenu *menu)
{
    QStringList items;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator()) {
            items.append("-");
            continue;
        }
        QString item = action->text() + "|" + action->shortcut().toString() + "|" +
                       (action->isEnabled() ? "on" : "off");
        if (action->isCheckable())
            item += action->isChecked() ? "|ticked" : "|unticked";
        items.append(item);
    }
    return items;
}

const QDateTime kNow(QDate(2024, 5, 1), QTime(11, 43, 38), Qt::UTC);

// The program's own list in its order, then the Polish network's recommendations.
const QStringList kPathItems = {"Path",    "NOGATE",          "WIDE1-1",        "WIDE1-1,NOGATE",
                                "WIDE2-1", "WIDE2-2",         "WIDE2-1,NOGATE", "WIDE2-2,NOGATE",
                                "SP3-3",   "WIDE1-1,WIDE2-1", "RFONLY"};

void WindowFixture::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    dialogs_ = std::make_unique<RecordingDialogs>();
    pauses_.clear();
}

void WindowFixture::cleanup()
{
    window_.reset();
    station_.reset();
}

void WindowFixture::start(bool portsLater)
{
    Station::Setup setup;
    setup.settingsPath = settingsPath();
    setup.lockFolder = QFileInfo(settingsPath()).absolutePath();
    setup.serialPorts = [] {
        return QStringList{"COM1", "COM3"};
    };
    if (portsLater)
        setup.serialPorts = nullptr;
    setup.workerMode = ChannelWorker::Mode::Inline;
    setup.clock = [] {
        return kNow;
    };
    // Pauses are recorded, not waited for.
    setup.seams.pause = [this](const Interrupt &, std::chrono::milliseconds pause) {
        pauses_.append(pause);
        return true;
    };
    station_ = std::make_unique<Station>(*dialogs_, setup);
    window_ = std::make_unique<TRamker>(*station_);
    window_->FormCreate();
}

void WindowFixture::showActive()
{
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

QString WindowFixture::lastFile(const Configuration &configuration, const QByteArray &active)
{
    const QString file = path("beacon.conf");
    if (!writeConfigurationFile(file, configuration).ok())
        qWarning("cannot write %s", qPrintable(file));
    writeBytes(settingsPath(), "[MAIN]\nlastfile=" + file.toUtf8() + "\nactive=" + active + "\n");
    return file;
}
