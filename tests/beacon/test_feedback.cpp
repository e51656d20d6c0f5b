/*
 * Checks the texts that tell the user how a send went and what comes next, with tables of inputs
 * and the expected Polish wording. A server's reply is first turned into a login verdict; that
 * verdict, the channel kind and the outcome then make a short status line with a problem flag. The
 * countdown to the next send is worked out from a Scheduler, which the test brings to a state by
 * counting minutes and marking groups as run. Times are passed in and not read from a clock, so
 * the status texts can be compared word for word.
 */
#include "beacon/feedback.h"

#include <QTest>

Q_DECLARE_METATYPE(LoginVerdict)
Q_DECLARE_METATYPE(Configuration)
Q_DECLARE_METATYPE(Channel::Kind)
Q_DECLARE_METATYPE(ChannelResult::Outcome)

namespace {

// A station on 5 minutes and objects 2 and 3 on 5 and 10; the rest switched off.
Configuration intervals(const QString &beacon, const QString &object2, const QString &object3)
{
    Configuration c;
    c.station.CallSignTiming = beacon;
    // Everything is switched off first, so that no default interval joins the groups a row is
    // about.
    for (ObjectEntry &object : c.objects)
        object.Timing = "00";
    // The array counts from 0 and the texts from 1: index 1 is shown as "obiekt 2".
    c.objects[1].Timing = object2;
    c.objects[2].Timing = object3;
    return c;
}

} // namespace

// Several slots have the name of the function they test and hide it inside the class, which is why
// those functions are called with a leading ::.
class FeedbackTest : public QObject {
    Q_OBJECT

private slots:
    void loginVerdict_data();
    void loginVerdict();
    void verdictTexts();
    void passcodeWarning_data();
    void passcodeWarning();
    void countTexts_data();
    void countTexts();
    void partTexts_data();
    void partTexts();
    void outcomeSummary_data();
    void outcomeSummary();
    void outcomeWithRefusedFrames_data();
    void outcomeWithRefusedFrames();
    void formsHoldEveryText();
    void nextSend_data();
    void nextSend();
};

// Each row is the text received from a server and the verdict it must give. A verdict needs a
// comment line that starts with #, has logresp as its first word and holds the full word verified
// or unverified; everything else is None, which means unknown and not refused.
void FeedbackTest::loginVerdict_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<LoginVerdict>("verdict");
    using V = LoginVerdict;

    QTest::addRow("verified") << QByteArray("# aprsc 2.1.14\r\n# logresp N0CALL-1 verified, server "
                                            "T2POLAND\r\n")
                              << V::Verified;
    // The word unverified contains verified, so looking for the shorter word alone would turn a
    // refusal into a success.
    QTest::addRow("unverified") << QByteArray("# aprsc 2.1.14\r\n# logresp N0CALL-1 unverified, "
                                              "server T2POLAND\r\n")
                                << V::Unverified;
    QTest::addRow("greeting alone") << QByteArray("# aprsc 2.1.14\r\n") << V::None;
    QTest::addRow("nothing") << QByteArray() << V::None;
    QTest::addRow("after other comment lines")
        << QByteArray("# javAPRSSrvr 4.3.0b05\r\n# Port 14580\r\n# filter active\r\n"
                      "# logresp SP5ABC unverified, server FIRST\r\n")
        << V::Unverified;
    QTest::addRow("after frames") << QByteArray("# aprsc\r\nSP5X>APRS:>status\r\n# logresp "
                                                "N0CALL verified, server T\r\nSP5Y>APRS:>x\r\n")
                                  << V::Verified;
    // The reply may arrive cut between the callsign and the verdict; once the reads are put
    // together it must read like one line.
    QTest::addRow("two reads in one text")
        << QByteArray("# aprsc 2.1.14\r\n# logresp N0CALL-1 ") + QByteArray("unverified, server "
                                                                            "T2POLAND\r\n")
        << V::Unverified;
    QTest::addRow("no server name") << QByteArray("# logresp N0CALL-1 verified\r\n") << V::Verified;
    // The word is complete, so it counts even though the line has not ended yet; compare the row
    // cut at "verif".
    QTest::addRow("no line end") << QByteArray("# aprsc\r\n# logresp N0CALL-1 unverified")
                                 << V::Unverified;
    QTest::addRow("line feeds only")
        << QByteArray("# aprsc\n# logresp N0CALL verified, server T\n") << V::Verified;
    QTest::addRow("carriage returns only")
        << QByteArray("# aprsc\r# logresp N0CALL unverified, server T\r") << V::Unverified;
    QTest::addRow("no blank after the hash")
        << QByteArray("#logresp N0CALL verified, server T") << V::Verified;
    QTest::addRow("capitals") << QByteArray("# LOGRESP N0CALL UNVERIFIED, SERVER T\r\n")
                              << V::Unverified;
    QTest::addRow("cut inside the verdict")
        << QByteArray("# aprsc\r\n# logresp N0CALL-1 verif") << V::None;
    QTest::addRow("cut before the verdict")
        << QByteArray("# aprsc\r\n# logresp N0CALL-1 ") << V::None;
    QTest::addRow("other word") << QByteArray("# logresp N0CALL-1 rejected, server T\r\n")
                                << V::None;
    QTest::addRow("verified in another comment")
        << QByteArray("# aprsc\r\n# only verified logins may send\r\n") << V::None;
    // A frame carries text written by other stations, so logresp counts only in a line that itself
    // begins with #.
    QTest::addRow("logresp inside a frame")
        << QByteArray("SP5X>APRS:# logresp N0CALL verified, server T\r\n") << V::None;
    // Server A verified and server B, later in the text, did not: the later line decides.
    QTest::addRow("the last one counts")
        << QByteArray("# logresp N0CALL verified, server A\r\n# logresp N0CALL unverified, "
                      "server B\r\n")
        << V::Unverified;
}

void FeedbackTest::loginVerdict()
{
    QFETCH(QByteArray, received);
    QFETCH(LoginVerdict, verdict);
    QCOMPARE(::loginVerdict(received), verdict);
}

// No verdict gives no text. The warning is checked by its key phrases, so the wording between them
// may change.
void FeedbackTest::verdictTexts()
{
    QCOMPARE(loginVerdictText(LoginVerdict::None), QString());
    QCOMPARE(loginVerdictText(LoginVerdict::Verified),
             QStringLiteral("Serwer APRS-IS: logowanie zweryfikowane."));
    const QString unverified = loginVerdictText(LoginVerdict::Unverified);
    QVERIFY(unverified.contains("NIEZWERYFIKOWANE"));
    QVERIFY(unverified.contains("nie przekaże ramek dalej"));
    QVERIFY(unverified.contains("sprawdź hasło"));
}

void FeedbackTest::passcodeWarning_data()
{
    QTest::addColumn<QString>("callSign");
    QTest::addColumn<QString>("passcode");
    QTest::addColumn<QString>("warning"); // a part of it; empty: no warning at all

    // The passcode belongs to the callsign without its suffix and in capitals, so N0CALL-1 and
    // n0call-7 share one.
    QTest::addRow("right") << "N0CALL-1"
                           << "13023"
                           << "";
    QTest::addRow("right, lower case") << "n0call-7"
                                       << "13023"
                                       << "";
    // The blank after N0CALL matters: it shows that the warning names the sign without "-1".
    QTest::addRow("wrong") << "N0CALL-1"
                           << "13024"
                           << "nie pasuje do znaku N0CALL ";
    QTest::addRow("another station's") << "SP5ABC-9"
                                       << "13023"
                                       << "nie pasuje do znaku SP5ABC ";
    QTest::addRow("receive only") << "N0CALL-1"
                                  << "-1"
                                  << "tylko odbiór";
    QTest::addRow("initial text") << "N0CALL-1"
                                  << "?"
                                  << "nie pasuje";
    QTest::addRow("empty") << "N0CALL-1"
                           << ""
                           << "nie pasuje";
    // With no sign there is nothing to compare with, so the text names that instead of a mismatch.
    QTest::addRow("no callsign") << ""
                                 << "29666"
                                 << "brak znaku stacji";
}

void FeedbackTest::passcodeWarning()
{
    QFETCH(QString, callSign);
    QFETCH(QString, passcode);
    QFETCH(QString, warning);
    const QString found = ::passcodeWarning(callSign, passcode);
    // Each text contains the empty one, so contains() would pass on any warning; no warning has to
    // be compared exactly.
    if (warning.isEmpty()) {
        QCOMPARE(found, QString());
        return;
    }
    QVERIFY2(found.contains(warning), qPrintable(found));
    // Whatever the cause, the warning has to name the consequence. The check that follows is
    // skipped for an empty passcode, which any text contains, and for a single character, which a
    // sentence may hold by chance.
    QVERIFY(found.contains("nie przekaże ramek dalej"));
    // The passcode itself is never shown.
    if (passcode.size() > 1)
        QVERIFY2(!found.contains(passcode), qPrintable(found));
}

// Polish has three forms: one for 1, one for numbers ending in 2 to 4, and one for the rest.
// Numbers ending in 12 to 14 belong to the rest, so the last two digits have to be looked at, not
// just the last.
void FeedbackTest::countTexts_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QString>("bytes");
    QTest::addRow("0") << 0 << "0 linii"
                       << "0 bajtów";
    QTest::addRow("1") << 1 << "1 linię"
                       << "1 bajt";
    QTest::addRow("2") << 2 << "2 linie"
                       << "2 bajty";
    QTest::addRow("4") << 4 << "4 linie"
                       << "4 bajty";
    QTest::addRow("5") << 5 << "5 linii"
                       << "5 bajtów";
    QTest::addRow("11") << 11 << "11 linii"
                        << "11 bajtów";
    QTest::addRow("12") << 12 << "12 linii"
                        << "12 bajtów";
    QTest::addRow("14") << 14 << "14 linii"
                        << "14 bajtów";
    QTest::addRow("21") << 21 << "21 linii"
                        << "21 bajtów";
    QTest::addRow("22") << 22 << "22 linie"
                        << "22 bajty";
    QTest::addRow("44") << 44 << "44 linie"
                        << "44 bajty";
    // 112 % 100 = 12 makes it "linii", while 124 % 100 = 24 is not one of the teens and its last
    // digit 4 gives "linie".
    QTest::addRow("112") << 112 << "112 linii"
                         << "112 bajtów";
    QTest::addRow("124") << 124 << "124 linie"
                         << "124 bajty";
}

void FeedbackTest::countTexts()
{
    QFETCH(int, count);
    QFETCH(QString, lines);
    QFETCH(QString, bytes);
    QCOMPARE(linesText(count), lines);
    QCOMPARE(bytesText(count), bytes);
}

void FeedbackTest::partTexts_data()
{
    QTest::addColumn<int>("part");
    QTest::addColumn<int>("all");
    QTest::addColumn<QString>("frames");
    // After "z" the genitive: singular for a whole of one, plural for every other.
    QTest::addRow("0 of 1") << 0 << 1 << "0 z 1 ramki";
    QTest::addRow("1 of 1") << 1 << 1 << "1 z 1 ramki";
    QTest::addRow("1 of 2") << 1 << 2 << "1 z 2 ramek";
    QTest::addRow("2 of 5") << 2 << 5 << "2 z 5 ramek";
    QTest::addRow("0 of 21") << 0 << 21 << "0 z 21 ramek";
    // The form for 2 to 4 from the counts does not exist here: 22 gives "22 linie" there but "z 22
    // ramek" here.
    QTest::addRow("3 of 22") << 3 << 22 << "3 z 22 ramek";
    QTest::addRow("0 of 0") << 0 << 0 << "0 z 0 ramek";
}

void FeedbackTest::partTexts()
{
    QFETCH(int, part);
    QFETCH(int, all);
    QFETCH(QString, frames);
    QCOMPARE(framesPartText(part, all), frames);
}

// A row without a failure shows the verdict if an APRS-IS server gave one, otherwise the number of
// lines or frames handed over. A failed outcome shows its cause and sets problem.
void FeedbackTest::outcomeSummary_data()
{
    QTest::addColumn<Channel::Kind>("kind");
    QTest::addColumn<ChannelResult::Outcome>("outcome");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("problem");
    using O = ChannelResult::Outcome;
    const auto server = Channel::Kind::AprsIs;
    const auto serial = Channel::Kind::Serial;
    const auto modem = Channel::Kind::KissTcp;
    const auto tnc = Channel::Kind::KissSerial;
    const QByteArray verified = "# aprsc\r\n# logresp N0CALL verified, server T\r\n";
    const QByteArray unverified = "# aprsc\r\n# logresp N0CALL unverified, server T\r\n";

    QTest::addRow("verified") << server << O::Sent << 1 << verified
                              << "APRS-IS: zweryfikowano 12:03:05" << false;
    QTest::addRow("unverified") << server << O::Sent << 1 << unverified
                                << "APRS-IS: NIEZWERYFIKOWANO 12:03:05" << true;
    QTest::addRow("no verdict") << server << O::Sent << 3 << QByteArray("# aprsc\r\n# ok\r\n")
                                << "APRS-IS: wysłano 3 linie 12:03:05" << false;
    QTest::addRow("no connection") << server << O::ConnectFailed << 0 << QByteArray()
                                   << "APRS-IS: brak połączenia 12:03:05" << true;
    QTest::addRow("login refused") << server << O::Refused << 0 << QByteArray()
                                   << "APRS-IS: odmowa (znak lub hasło) 12:03:05" << true;
    // The login went well and the delivery did not. Showing the verdict here would hide the loss.
    QTest::addRow("failure wins over the verdict")
        << server << O::NotDelivered << 0 << verified << "APRS-IS: nie wszystko wysłano 12:03:05"
        << true;
    QTest::addRow("interrupted") << server << O::Interrupted << 0 << QByteArray()
                                 << "APRS-IS: przerwano 12:03:05" << true;
    QTest::addRow("serial, two lines")
        << serial << O::Sent << 2 << QByteArray() << "COM: wysłano 2 linie 12:03:05" << false;
    QTest::addRow("serial, one line")
        << serial << O::Sent << 1 << QByteArray() << "COM: wysłano 1 linię 12:03:05" << false;
    QTest::addRow("serial, nothing active")
        << serial << O::Sent << 0 << QByteArray() << "COM: wysłano 0 linii 12:03:05" << false;
    // The same bytes from a serial device are no login reply, so the verdict is not shown and is
    // no problem.
    QTest::addRow("serial, verdict text ignored")
        << serial << O::Sent << 5 << unverified << "COM: wysłano 5 linii 12:03:05" << false;
    QTest::addRow("port missing") << serial << O::OpenFailed << 0 << QByteArray()
                                  << "COM: nie można otworzyć portu 12:03:05" << true;
    QTest::addRow("port settings") << serial << O::ConfigureFailed << 0 << QByteArray()
                                   << "COM: nie można ustawić portu 12:03:05" << true;
    QTest::addRow("speed") << serial << O::InvalidSpeed << 0 << QByteArray()
                           << "COM: zła prędkość 12:03:05" << true;
    QTest::addRow("KISS modem, frames")
        << modem << O::Sent << 1 << QByteArray() << "KISS-TCP: wysłano 1 ramkę 12:03:05" << false;
    QTest::addRow("KISS modem, no connection") << modem << O::ConnectFailed << 0 << QByteArray()
                                               << "KISS-TCP: brak połączenia 12:03:05" << true;
    QTest::addRow("KISS TNC, frames")
        << tnc << O::Sent << 5 << QByteArray() << "KISS: wysłano 5 ramek 12:03:05" << false;
}

void FeedbackTest::outcomeWithRefusedFrames_data()
{
    QTest::addColumn<Channel::Kind>("kind");
    QTest::addColumn<ChannelResult::Outcome>("outcome");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("refused");
    QTest::addColumn<QString>("summary");
    using O = ChannelResult::Outcome;
    QTest::addRow("all refused") << Channel::Kind::Serial << O::FramesRefused << 0 << 1
                                 << "COM: ramki odrzucone 12:03:05";
    // The whole is sent plus refused: 2 + 1 = 3.
    QTest::addRow("one of three refused")
        << Channel::Kind::Serial << O::Sent << 2 << 1 << "COM: wysłano 2 z 3 ramek 12:03:05";
    QTest::addRow("over KISS") << Channel::Kind::KissTcp << O::Sent << 1 << 1
                               << "KISS-TCP: wysłano 1 z 2 ramek 12:03:05";
    // The reply says verified, yet the part count is shown, since the verdict would hide the
    // refused frame.
    QTest::addRow("verdict left behind")
        << Channel::Kind::AprsIs << O::Sent << 1 << 1 << "APRS-IS: wysłano 1 z 2 ramek 12:03:05";
}

void FeedbackTest::outcomeWithRefusedFrames()
{
    QFETCH(Channel::Kind, kind);
    QFETCH(ChannelResult::Outcome, outcome);
    QFETCH(int, sent);
    QFETCH(int, refused);
    QFETCH(QString, summary);
    ChannelResult result;
    result.outcome = outcome;
    result.linesHandedOver = sent;
    result.receivedText = "# logresp N0CALL verified, server T\r\n";
    result.loginVerdict = ::loginVerdict(result.receivedText);
    // lines holds the refused frames too, so its size is the whole, and refusals has one text for
    // each refused frame.
    for (int i = 0; i < sent + refused; ++i)
        result.lines.append("N0CALL>APZTAV:>x");
    for (int i = 0; i < refused; ++i)
        result.refusals.append("Nie wysłano ramki");
    const OutcomeSummary found = ::outcomeSummary(kind, result, QTime(12, 3, 5));
    QCOMPARE(found.text, summary);
    QVERIFY(found.problem);
}

void FeedbackTest::formsHoldEveryText()
{
    // The window sizes its status fields to the widest of these: every text the functions
    // give must be among them.
    const QStringList outcomes = outcomeSummaryForms();
    // A text made by the function itself is looked up in the list, which ties the two together.
    // The time has to be 00:00:00, as the list holds its forms with that time.
    ChannelResult sample;
    sample.outcome = ChannelResult::Outcome::ConnectFailed;
    QVERIFY(
        outcomes.contains(::outcomeSummary(Channel::Kind::KissTcp, sample, QTime(0, 0, 0)).text));
    QVERIFY(outcomes.contains("APRS-IS: odmowa (znak lub hasło) 00:00:00"));
    QVERIFY(outcomes.contains("KISS: wysłano 4 z 5 ramek 00:00:00"));
    const QStringList next = nextSendForms();
    QVERIFY(next.contains("Następna: bikon + 5 obiektów za 60:00"));
    QVERIFY(next.contains("Następna: obiekt 1 + 4 obiekty za 60:00"));
    QVERIFY(next.contains("Następna: bikon, obiekt 1 za 60:00"));
    QVERIFY(next.contains("Następna: nic (brak interwałów)"));
    QVERIFY(next.contains("Następna: bikon + 5 obiektów za 60:00, co 30 s"));
}

void FeedbackTest::outcomeSummary()
{
    QFETCH(Channel::Kind, kind);
    QFETCH(ChannelResult::Outcome, outcome);
    QFETCH(int, lines);
    QFETCH(QByteArray, received);
    QFETCH(QString, summary);
    QFETCH(bool, problem);
    // Built by hand, without a channel. The verdict comes from the real loginVerdict(), so these
    // rows check the way from the server's bytes to the text.
    ChannelResult result;
    result.outcome = outcome;
    result.linesHandedOver = lines;
    result.receivedText = received;
    result.loginVerdict = ::loginVerdict(received);
    const OutcomeSummary found = ::outcomeSummary(kind, result, QTime(12, 3, 5));
    QCOMPARE(found.text, summary);
    QCOMPARE(found.problem, problem);
}

// The entries due soonest are named with the time left: up to two by name, more as the first and a
// count.
void FeedbackTest::nextSend_data()
{
    QTest::addColumn<Configuration>("configuration");
    QTest::addColumn<int>("minutes");    // ticks counted since START
    QTest::addColumn<QList<int>>("ran"); // groups that ran at the last tick
    QTest::addColumn<int>("seconds");    // into the current minute
    QTest::addColumn<QString>("text");

    const Configuration c = intervals("05", "05", "10");
    QTest::addRow("just started") << c << 0 << QList<int>() << 0
                                  << "Następna: bikon, obiekt 2 za 05:00";
    // Two full minutes and 48 s have gone of the five: 5:00 − 2:48 = 2:12.
    QTest::addRow("minute two, second 48")
        << c << 2 << QList<int>() << 48 << "Następna: bikon, obiekt 2 za 02:12";
    QTest::addRow("last second before the tick")
        << c << 4 << QList<int>() << 59 << "Następna: bikon, obiekt 2 za 00:01";
    // At minute 5 the 5-minute group went; at minute 10 both groups go together.
    // More than two entries in short, so that the time always shows.
    QTest::addRow("groups together")
        << c << 5 << QList<int>{5} << 0 << "Następna: bikon + 2 obiekty za 05:00";
    Configuration four = intervals("10", "10", "10");
    four.objects[0].Timing = "10";
    QTest::addRow("four entries") << four << 0 << QList<int>() << 0
                                  << "Następna: bikon + 3 obiekty za 10:00";
    Configuration all = four;
    for (ObjectEntry &object : all.objects)
        object.Timing = "10";
    QTest::addRow("all six") << all << 0 << QList<int>() << 0
                             << "Następna: bikon + 5 obiektów za 10:00";
    // The beacon goes at 20 and is not part of the group at 10, so the first object is named and
    // the other four counted.
    Configuration objects = all;
    objects.station.CallSignTiming = "20";
    QTest::addRow("five objects") << objects << 0 << QList<int>() << 0
                                  << "Następna: obiekt 1 + 4 obiekty za 10:00";
    // A tick that ended early kept the counter: the group is due at the next tick.
    QTest::addRow("counter kept past its group")
        << c << 7 << QList<int>() << 30 << "Następna: bikon, obiekt 2 za 00:30";
    QTest::addRow("the hour") << intervals("60", "00", "00") << 0 << QList<int>() << 0
                              << "Następna: bikon za 60:00";
    // 10:00 − 8:15 = 1:45 for the object, while the beacon has over 20 minutes left.
    QTest::addRow("object sooner than the beacon")
        << intervals("30", "00", "10") << 8 << QList<int>() << 15 << "Następna: obiekt 3 za 01:45";
    // Neither "07" nor "1" is an interval that has a group, so these entries are not scheduled,
    // and the text says so rather than counting down.
    QTest::addRow("no interval of a group") << intervals("07", "00", "1") << 3 << QList<int>() << 0
                                            << "Następna: nic (brak interwałów)";
}

void FeedbackTest::nextSend()
{
    QFETCH(Configuration, configuration);
    QFETCH(int, minutes);
    QFETCH(QList<int>, ran);
    QFETCH(int, seconds);
    QFETCH(QString, text);
    Scheduler scheduler;
    // The minutes are counted first, because a group is marked as run at the last tick counted.
    // With 5 minutes and group 5 marked, the next send is at 10, where object 3 joins; 7 minutes
    // with nothing marked leave group 5 due at the next tick: 8:00 − 7:30 = 0:30.
    for (int i = 0; i < minutes; ++i)
        scheduler.countMinute();
    for (const int group : ran)
        scheduler.groupRan(group);
    QCOMPARE(nextSendText(scheduler, configuration, seconds), text);
    // Over KISS, frames held apart say how far, where there is more than one.
    const QString spaced = nextSendText(scheduler, configuration, seconds, std::chrono::seconds(5));
    // A comma or a plus in the text is the sign of more than one entry, since a single one is
    // written with neither. With just one frame there is no gap to mention.
    const bool several = text.contains(',') || text.contains('+');
    QCOMPARE(spaced, several ? text + ", co 5 s" : text);
    QCOMPARE(nextSendText(scheduler, configuration, seconds, std::chrono::seconds(0)), text);
}

QTEST_GUILESS_MAIN(FeedbackTest)
#include "test_feedback.moc"
