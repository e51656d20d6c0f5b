#include "config/config_file.h"
#include "ramker.h"
#include "recording_dialogs.h"
#include "test_files.h"

#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

// What the window does while START is on and nothing is due: the second and minute
// counters change, and that must not lay out the whole window again every second.
class WindowIdleTest : public QObject {
    Q_OBJECT

private slots:
    void countersChangeWithoutNewLayout();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++layoutRequests_;
        return QObject::eventFilter(watched, event);
    }

private:
    int layoutRequests_ = 0;
};

void WindowIdleTest::countersChangeWithoutNewLayout()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Configuration c;
    c.connection.connoption = "APRSIS";
    c.connection.portoption = "9";
    const QString file = dir.filePath("idle.conf");
    QVERIFY(writeConfigurationFile(file, c).ok());
    writeBytes(dir.filePath("taviron.ini"),
               "[MAIN]\nlastfile=" + file.toUtf8() + "\nactive=true\n");
    RecordingDialogs dialogs;
    Station::Setup setup;
    setup.settingsPath = dir.filePath("taviron.ini");
    setup.lockFolder = QFileInfo(dir.filePath("taviron.ini")).absolutePath();
    setup.serialPorts = [] {
        return QStringList();
    };
    setup.workerMode = ChannelWorker::Mode::Inline;
    Station station(dialogs, setup);
    TRamker window(station);
    window.FormCreate();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(station.started());
    QTest::qWait(50); // the start-up's own layout work is done

    window.installEventFilter(this);
    for (QWidget *child : window.findChildren<QWidget *>())
        child->installEventFilter(this);
    // Past 9 and 59 seconds, and the first minutes: every width the counters take.
    for (int second = 1; second <= 125; ++second) {
        window.Timer2Timer();
        if (second % 60 == 0)
            window.Timer1Timer();
        QCoreApplication::processEvents();
    }
    QCOMPARE(window.Label8->text(), QStringLiteral("5"));
    QCOMPARE(window.Label4->text(), QStringLiteral("2"));
    QCOMPARE(layoutRequests_, 0);
    QCOMPARE(dialogs.errors, QStringList());
}

QTEST_MAIN(WindowIdleTest)
#include "test_window_idle.moc"
