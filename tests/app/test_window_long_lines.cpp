/*
 * Writes a configuration file in which one line is a run of `k`, then lets a Station and its
 * window load it through the lastfile entry of taviron.ini. The data table picks the line and its
 * length, so the same steps run over a line edit and a combo box. The text is followed from the
 * control to the session and, after save(), back out of the file.
 */
#include "config/config_file.h"
#include "ramker.h"
#include "recording_dialogs.h"
#include "test_files.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// What the window does with a line as long as a line can be: the fields show it whole,
// so the session's text and the next save stay what the load gave and said.
class WindowLongLinesTest : public QObject {
    Q_OBJECT

private slots:
    void longestLineIsShownAndSavedWhole_data();
    void longestLineIsShownAndSavedWhole();
};

void WindowLongLinesTest::longestLineIsShownAndSavedWhole_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("length"); // in the file
    const int comment = configurationLine(EntryField::Comment, 0);
    const int path = configurationLine(EntryField::Path, 2);
    QTest::addRow("edit field, at the limit") << comment << kLineCharacterLimit;
    QTest::addRow("edit field, past the limit") << comment << kLineCharacterLimit + 5000;
    QTest::addRow("combo box, past the limit") << path << kLineCharacterLimit + 1;
}

void WindowLongLinesTest::longestLineIsShownAndSavedWhole()
{
    QFETCH(int, line);
    QFETCH(int, length);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<QByteArray> lines;
    for (const QString &text : Configuration().lines())
        lines.append(text.toUtf8());
    // Configuration lines count from 1, the list from 0. With ASCII, one byte is one character, so
    // `length` holds for both.
    lines[line - 1] = QByteArray(length, 'k');
    const QString file = dir.filePath("long.conf");
    writeBytes(file, lines.join("\r\n") + "\r\n");
    writeBytes(dir.filePath("taviron.ini"), "[MAIN]\nlastfile=" + file.toUtf8() + "\n");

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

    // The load cuts at the limit: with 5000 characters too many, kLineCharacterLimit of them
    // remain.
    const QString expected(qMin(length, kLineCharacterLimit), u'k');
    QWidget *control = window.lineControl(line);
    const auto *edit = qobject_cast<QLineEdit *>(control);
    const QString shown = edit ? edit->text() : static_cast<QComboBox *>(control)->currentText();
    QCOMPARE(shown.size(), expected.size());
    QCOMPARE(station.configuration().line(line), expected);
    // Cutting the line at load does not count as an edit.
    QVERIFY(!station.unsavedChanges());
    // One message tells of the cut; a line exactly at the limit gives none.
    QCOMPARE(dialogs.messages.size(), length > kLineCharacterLimit ? 1 : 0);

    station.save();
    Configuration saved;
    QVERIFY(readConfigurationFile(file, saved).ok());
    QCOMPARE(saved.line(line), expected);
    QCOMPARE(dialogs.errors, QStringList());
}

QTEST_MAIN(WindowLongLinesTest)
#include "test_window_long_lines.moc"
