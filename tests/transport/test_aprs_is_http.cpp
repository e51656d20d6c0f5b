/*
 * Tests sending frames to an APRS-IS server by HTTP POST, over loopback connections to small
 * servers that run alongside the test. A test builds settings into a Channel, wraps channel and
 * frames in a ChannelRequest, and hands it to sendFrames with an Interrupt and shortened limits.
 * The ChannelResult that comes back is checked, in most tests together with what the server
 * received. Three endings have to stay apart: the server answered, the request went out without a
 * usable answer, or no request went out at all.
 */
#include "http_submit_server.h"
#include "login_text.h"
#include "scripted_server.h"
#include "transport/aprs_is_http.h"
#include "transport/channel.h"
#include "transport/channel_worker.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

// Needed for these types to serve as columns of a test table. The macro has to stand at global
// scope, so it cannot move into the unnamed namespace below.
Q_DECLARE_METATYPE(ChannelResult::Outcome)
Q_DECLARE_METATYPE(QList<Step>)

namespace {

const Frame kBeacon{"N0CALL-1", "APZTAV", "WIDE2-1", "!5215.01N/02055.60E-Home"};
// Differs from kBeacon in path and information, so a search of the received bytes for its line
// tells whether the second frame went out.
const Frame kReport{"N0CALL-1", "APZTAV", "WIDE1-1",
                    ";OBJ2     *111111z5217.14N\\02056.32Er145.600MHz"};
// Has no destination and no path, yet oneRequestPerFrame expects a request for it too: judging the
// frame is left to the server, whose answer becomes the verdict.
const Frame kBroken{"N0CALL-1", "", "", "x"};
// Generous: only a wait that does not end at all goes past it.
constexpr qint64 kHangBoundMs = 5000;

// The port is text, not a number, because failures() also has to pass "?" through the settings.
// The default callsign and passcode are the ones oneRequestPerFrame expects in the login line.
Channel submitPort(const QString &port, const QString &callSign = "N0CALL-1",
                   const QString &passcode = "13023")
{
    ConnectionSettings settings;
    settings.connoption = "APRS-IS HTTP";
    settings.ipoption = "127.0.0.1";
    settings.portoption = port;
    settings.passcode = passcode;
    return Channel::fromSettings(settings, callSign);
}

// Limits of half a second keep the tests for silent servers short. The overall limit also shows in
// an expected text: 500 ms is reported as "0.5 s". Tests that must end for another reason raise it
// again.
ChannelSeams quickSeams()
{
    ChannelSeams seams;
    seams.aprsIs.connect = 500ms;
    seams.aprsIs.overall = 500ms;
    seams.aprsIs.slice = 10ms;
    return seams;
}

QString closedPort()
{
    // Listening without a port number lets the system pick a free one. It must be read while the
    // probe still listens; the probe is closed when it goes out of scope, which leaves a port that
    // refuses connections.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return QString::number(probe.serverPort());
}

ChannelRequest request(const Channel &channel, const QList<Frame> &frames)
{
    return {channel, frames, SendRules::objects()};
}

} // namespace

// The APRS-IS HTTP submit channel against a loopback server that reads each request and
// answers it: the request's form, one request per frame, the verdicts, the limits and the
// interrupt.
class AprsIsHttpTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls the slot ending in _data first and then runs its partner once per row, so the
    // two names must be kept in step.
    void verdicts_data();
    void verdicts();
    void oneRequestPerFrame_data();
    void oneRequestPerFrame();
    void onTheWorkerThread();
    void failures_data();
    void failures();
    void serverBehaviours_data();
    void serverBehaviours();
    void unansweredFrameEndsTheSend();
    void silentServerEndsAtTheOverallLimit();
    void interruptEndsTheWaitAndCloses();
};

// Statuses 200 and 204 both count as accepted. 403 and 400 have wordings of their own, while the
// other refusals quote the number and the server's reason.
void AprsIsHttpTest::verdicts_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("text");

    QTest::addRow("200") << 200 << "OK" << true << "przyjęta przez serwer";
    QTest::addRow("204") << 204 << "No Content" << true << "przyjęta przez serwer";
    QTest::addRow("403") << 403 << "Invalid passcode" << false << "odrzucona: nieprawidłowe hasło";
    QTest::addRow("400") << 400 << "Packet parsing failure" << false
                         << "odrzucona: serwer nie rozpoznał ramki";
    QTest::addRow("404") << 404 << "Not Found" << false << "odrzucona: HTTP 404 Not Found";
    // With an empty reason the text ends at the number, with no blank left behind it.
    QTest::addRow("no reason") << 503 << "" << false << "odrzucona: HTTP 503";
    // Only the escape byte 0x1b goes; the "[31m" after it is printable and stays, so "Bad\x1b[31m
    // day" becomes "Bad[31m day".
    QTest::addRow("control characters taken out")
        << 500 << "Bad\x1b[31m day" << false << "odrzucona: HTTP 500 Bad[31m day";
    // The limit applies to the reason alone: of 300 letters kMaxReasonLength remain, and the words
    // before them are not counted in.
    QTest::addRow("long reason cut")
        << 418 << QString(300, u'x') << false
        << "odrzucona: HTTP 418 " + QString(int(kMaxReasonLength), u'x');
}

void AprsIsHttpTest::verdicts()
{
    QFETCH(int, status);
    QFETCH(QString, reason);
    QFETCH(bool, accepted);
    QFETCH(QString, text);
    // The verdict is made from status and reason alone, so the wording is checked here without a
    // connection.
    const HttpVerdict verdict = HttpVerdict::fromStatus(status, reason);
    QCOMPARE(verdict.accepted(), accepted);
    QCOMPARE(verdict.status, status);
    QCOMPARE(verdict.text(), text);
}

void AprsIsHttpTest::oneRequestPerFrame_data()
{
    // One status line per frame, in the order of sending.
    QTest::addColumn<QList<QByteArray>>("answers");
    QTest::addColumn<QStringList>("verdicts");
    QTest::addColumn<ChannelResult::Outcome>("outcome");
    QTest::addColumn<int>("handedOver");
    QTest::addColumn<QString>("error"); // after "Serwer 127.0.0.1:PORT "

    const QString accepted = "przyjęta przez serwer";
    using O = ChannelResult::Outcome;
    QTest::addRow("all taken") << QList<QByteArray>{"200 OK", "200 OK", "200 OK"}
                               << QStringList{accepted, accepted, accepted} << O::Sent << 3 << "";
    // A refusal does not stop the send, unlike a missing answer: the frames after it still go out.
    // Here 200, 403 and 400 give three verdicts, one frame handed over, and 3 - 1 = 2 counted as
    // not taken.
    QTest::addRow("each verdict in turn")
        << QList<QByteArray>{"200 OK", "403 Invalid passcode", "400 Packet parsing failure"}
        << QStringList{accepted, "odrzucona: nieprawidłowe hasło",
                       "odrzucona: serwer nie rozpoznał ramki"}
        << O::NotDelivered << 1 << "nie przyjął 2 z 3 ramek.";
    QTest::addRow("another status")
        << QList<QByteArray>{"200 OK", "200 OK", "500 Internal Server Error"}
        << QStringList{accepted, accepted, "odrzucona: HTTP 500 Internal Server Error"}
        << O::NotDelivered << 2 << "nie przyjął 1 z 3 ramek.";
}

void AprsIsHttpTest::oneRequestPerFrame()
{
    QFETCH(QList<QByteArray>, answers);
    QFETCH(QStringList, verdicts);
    QFETCH(ChannelResult::Outcome, outcome);
    QFETCH(int, handedOver);
    QFETCH(QString, error);

    HttpSubmitServer server(answers);
    const QList<Frame> frames{kBeacon, kReport, kBroken};
    Interrupt interrupt;
    const ChannelResult result =
        sendFrames(request(submitPort(server.portText()), frames), interrupt, quickSeams());

    QCOMPARE(result.verdicts, verdicts);
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.linesHandedOver, handedOver);
    // The table holds only the end of the error text, because the port is not known until the
    // server has started.
    if (error.isEmpty())
        QCOMPARE(result.error, QString());
    else
        QCOMPARE(result.error, "Serwer 127.0.0.1:" + server.portText() + ' ' + error);
    // The result lists the lines of all three frames, refused ones included, so lines and
    // linesHandedOver may differ.
    QCOMPARE(result.lines, QList<QByteArray>({kBeacon.tnc2(), kReport.tnc2(), kBroken.tnc2()}));

    const QList<HttpSubmitServer::Request> requests = server.requests();
    // Checked before the loop, which indexes requests by frame number and would otherwise run past
    // the end of a shorter list.
    QCOMPARE(requests.size(), frames.size());
    for (int i = 0; i < frames.size(); ++i) {
        const HttpSubmitServer::Request &sent = requests[i];
        QCOMPARE(sent.requestLine(), QByteArray("POST / HTTP/1.1"));
        // The port belongs in Host as well, as this server does not listen on HTTP's default port.
        QCOMPARE(sent.header("Host"), "127.0.0.1:" + server.portText().toUtf8());
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/octet-stream"));
        QCOMPARE(sent.header("Accept-Type"), QByteArray("text/plain"));
        QCOMPARE(sent.header("User-Agent"), "Taviron/" + QByteArray(kTavironVersion));
        // The login line, then the frame without a line end.
        QCOMPARE(sent.body, expectedLogin("N0CALL-1", "13023") + frames[i].tnc2());
        // The length covers login line and frame together, counted in bytes. A line end added
        // after the frame would change both this number and the body compared above.
        QCOMPARE(sent.header("Content-Length"), QByteArray::number(sent.body.size()));
    }
}

void AprsIsHttpTest::onTheWorkerThread()
{
    HttpSubmitServer server({"200 OK", "403 Invalid passcode"});
    ChannelWorker worker;
    // Empty until the callback has run, which tells "not finished yet" from a result that reports
    // a failure.
    std::optional<ChannelResult> result;
    const ChannelRequest sent = request(submitPort(server.portText()), {kBeacon, kReport});
    // The job takes its own copy of the request, as it runs on the worker's thread. Its JobContext
    // stands where the other tests pass an Interrupt. The callback writes to a local variable, so
    // this function has to outlive it.
    worker.post([sent](JobContext &job) { return sendFrames(sent, job, quickSeams()); }, this,
                [&result](const ChannelResult &r) { result = r; });
    // Waits with the event loop turning, so that a callback queued to this thread can run; a plain
    // sleep would hold it up.
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), int(kHangBoundMs));
    QCOMPARE(result->verdicts,
             QStringList({"przyjęta przez serwer", "odrzucona: nieprawidłowe hasło"}));
    QCOMPARE(server.requests().size(), 2);
}

// Cases that end before a frame is sent. The outcome separates a connection that could not be made
// (ConnectFailed) from a send turned down over its own data (Refused).
void AprsIsHttpTest::failures_data()
{
    QTest::addColumn<QString>("port"); // "closed": a port nobody listens on
    QTest::addColumn<QString>("callSign");
    QTest::addColumn<ChannelResult::Outcome>("outcome");
    QTest::addColumn<QString>("error");

    using O = ChannelResult::Outcome;
    QTest::addRow("nobody listens")
        << "closed"
        << "N0CALL-1" << O::ConnectFailed << "Nie można połączyć się z serwerem 127.0.0.1:";
    QTest::addRow("not a port") << "?"
                                << "N0CALL-1" << O::ConnectFailed
                                << "Nie można połączyć się z serwerem 127.0.0.1:?: „?” nie jest "
                                   "numerem portu";
    // The login line separates its words by blanks, as in "user N0CALL-1 pass 13023 vers x". A
    // callsign with blanks would add words to it, so the send is refused before connecting.
    QTest::addRow("blank in the callsign")
        << "8080"
        << "N0CALL-1 filter r/0/0/1" << O::Refused
        << "Nie połączono z serwerem 127.0.0.1:8080: znak stacji zawiera spację, znak sterujący "
           "lub znak spoza ASCII";
}

void AprsIsHttpTest::failures()
{
    QFETCH(QString, port);
    QFETCH(QString, callSign);
    QFETCH(ChannelResult::Outcome, outcome);
    QFETCH(QString, error);
    // The word in the table is replaced here, just before the send, by a port that has only now
    // been given up.
    if (port == "closed")
        port = closedPort();
    Interrupt interrupt;
    const ChannelResult result = sendFrames(request(submitPort(port, callSign), {kBeacon, kReport}),
                                            interrupt, quickSeams());
    QCOMPARE(result.outcome, outcome);
    // Only the start is compared: for the closed port neither the number nor the rest of the text
    // is fixed in the table.
    QVERIFY2(result.error.startsWith(error), qPrintable(result.error));
    // No verdicts at all, rather than "unknown" ones: that wording is kept for frames that did go
    // out.
    QCOMPARE(result.verdicts, QStringList());
    QCOMPARE(result.linesHandedOver, 0);
}

// Scripts for one frame, grouped by how far the answer gets. Once the head is complete its status
// decides, even if the body never ends; before that the frame's fate is unknown. A row without a
// final close relies on the channel to end the exchange.
void AprsIsHttpTest::serverBehaviours_data()
{
    using namespace steps;
    QTest::addColumn<QList<Step>>("script"); // played once the request has arrived
    QTest::addColumn<ChannelResult::Outcome>("outcome");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("error"); // "%1" is the server, 127.0.0.1:PORT

    using O = ChannelResult::Outcome;
    const QString accepted = "przyjęta przez serwer";
    const QString unknown = "wysłana bez odpowiedzi serwera: nie wiadomo, czy ją przyjął";
    const QString unknownError = "Nie wiadomo, czy serwer %1 przyjął ramkę: ";
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    // 1024 bytes, which is the chunk size 400 in hexadecimal (4 * 256) announced in the first row.
    const QByteArray kib(1024, 'x');

    // A reply that never ends is given up at its limit: its status still holds once the
    // head is in, and what the body holds never matters.
    QTest::addRow("endless chunked body")
        << QList<Step>{send(ok + "Transfer-Encoding: chunked\r\n\r\n"),
                       flood("400\r\n" + kib + "\r\n", 4000)}
        << O::Sent << accepted << "";
    // The announced length is larger than 32 bits can hold (4294967295), and still the frame
    // counts as accepted.
    QTest::addRow("endless body by its length")
        << QList<Step>{send(ok + "Content-Length: 100000000000\r\n\r\n"), flood(kib, 4000)}
        << O::Sent << accepted << "";
    // Neither a length nor chunks are announced, so in HTTP/1.1 such a body lasts until the
    // connection closes.
    QTest::addRow("endless body until the close")
        << QList<Step>{send(ok + "\r\n"), flood(kib, 4000)} << O::Sent << accepted << "";
    // Each field line is 16 bytes, so one piece is 16 * 64 = 1024 bytes and 64 of them reach the
    // 64 KiB limit. The lines are short, which keeps the limit for a single line out of play.
    QTest::addRow("endless head")
        << QList<Step>{send(ok), flood(QByteArray("X-Field: value\r\n").repeated(64), 4000)}
        << O::NotDelivered << unknown
        << unknownError + "serwer przysłał nagłówek odpowiedzi dłuższy niż 64 KiB";
    // No line end ever comes, so the 8 KiB limit for one line is met long before the 64 KiB limit
    // for the head.
    QTest::addRow("endless header line")
        << QList<Step>{send(ok + "X-Long: "), flood(kib, 4000)} << O::NotDelivered << unknown
        << unknownError + "serwer przysłał wiersz nagłówka dłuższy niż 8 KiB";
    // The number 200 has already arrived, but a status line that does not end is no answer: the
    // verdict stays unknown.
    QTest::addRow("endless status line")
        << QList<Step>{send("HTTP/1.1 200 "), flood(kib, 4000)} << O::NotDelivered << unknown
        << unknownError + "serwer przysłał wiersz statusu dłuższy niż 4 KiB";

    // No answer: the frame went out and may have been taken; it is never sent again.
    QTest::addRow("closes without an answer")
        << QList<Step>{closeConnection()} << O::NotDelivered << unknown
        << unknownError + "serwer zamknął połączenie bez odpowiedzi";
    // A complete "200 OK" line is not enough either; without the blank line that ends the head the
    // frame is not reported as accepted.
    QTest::addRow("closes inside the head")
        << QList<Step>{send(ok + "Content-Le"), closeConnection()} << O::NotDelivered << unknown
        << unknownError + "serwer zamknął połączenie przed końcem odpowiedzi";
    QTest::addRow("answers something else")
        << QList<Step>{send("# aprsc 2.1.14\r\n"), closeConnection()} << O::NotDelivered << unknown
        << unknownError + "serwer nie odpowiedział w protokole HTTP";

    // The reason phrase: the passcode masked wherever it stands, the bytes decoded.
    QTest::addRow("passcode in the reason")
        << QList<Step>{send("HTTP/1.1 500 bad passcode 13023 for N0CALL-1\r\n\r\n"),
                       closeConnection()}
        << O::NotDelivered << "odrzucona: HTTP 500 bad passcode ***** for N0CALL-1"
        << "Serwer %1 nie przyjął ramki.";
    // The five digits come back as five stars, while the callsign beside them stays readable.
    QTest::addRow("login line echoed in the reason")
        << QList<Step>{send("HTTP/1.1 500 user N0CALL-1 pass 13023 vers x\r\n\r\n"),
                       closeConnection()}
        << O::NotDelivered << "odrzucona: HTTP 500 user N0CALL-1 pass ***** vers x"
        << "Serwer %1 nie przyjął ramki.";
    // The literal is split before "d" because a hex escape takes in every hex digit that follows:
    // "\x85d" would be read as one number. The bytes c5 82 and c4 85 are "ł" and "ą".
    QTest::addRow("UTF-8 reason") << QList<Step>{send("HTTP/1.1 500 B\xc5\x82\xc4\x85"
                                                      "d serwera\r\n\r\n"),
                                                 closeConnection()}
                                  << O::NotDelivered << "odrzucona: HTTP 500 Błąd serwera"
                                  << "Serwer %1 nie przyjął ramki.";
    // A lone 0xfc is not valid UTF-8, so the reason is read as Latin-1, where it is "ü".
    QTest::addRow("Latin-1 reason")
        << QList<Step>{send("HTTP/1.1 500 Fehler f\xfcr Pakete\r\n\r\n"), closeConnection()}
        << O::NotDelivered << "odrzucona: HTTP 500 Fehler für Pakete"
        << "Serwer %1 nie przyjął ramki.";
    // The interim 100 is passed over and the next status line counts. The phrase here is
    // "Forbidden", yet the verdict speaks of the passcode: it follows the number 403.
    // "Content-Length: 0" ends the reply without a close.
    QTest::addRow("reason in pieces after an interim answer")
        << QList<Step>{sendSlowly("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 403 Forbidden\r\n"
                                  "Content-Length: 0\r\n\r\n")}
        << O::NotDelivered << "odrzucona: nieprawidłowe hasło"
        << "Serwer %1 nie przyjął ramki.";
}

// One frame against each server behaviour: the verdict, the outcome, the reason, one request only,
// and an end in time.
void AprsIsHttpTest::serverBehaviours()
{
    using namespace steps;
    QFETCH(QList<Step>, script);
    QFETCH(ChannelResult::Outcome, outcome);
    QFETCH(QString, verdict);
    QFETCH(QString, error);

    // The head's closing blank line has to arrive before the script plays, so no answer can
    // overtake the request.
    ScriptedServer server(QList<Step>{expect("\r\n\r\n")} + script);
    Interrupt interrupt;
    QElapsedTimer timer;
    timer.start();
    ChannelSeams seams = quickSeams();
    // Set beyond the 5 s allowed below, so a send that ends in time was ended by something other
    // than the overall limit.
    seams.aprsIs.overall = 10s;
    const ChannelResult result =
        sendFrames(request(submitPort(server.portText()), {kBeacon}), interrupt, seams);
    QVERIFY2(timer.elapsed() < kHangBoundMs, QByteArray::number(timer.elapsed()));
    QCOMPARE(result.verdicts, QStringList{verdict});
    QCOMPARE(result.outcome, outcome);
    // An empty text has no %1 to fill, so arg() is called only for the others.
    QCOMPARE(result.error,
             error.isEmpty() ? QString() : error.arg("127.0.0.1:" + server.portText()));
    QCOMPARE(result.linesHandedOver, outcome == ChannelResult::Outcome::Sent ? 1 : 0);
    server.clientHasLeft();
    QVERIFY(server.finish());
    // Read after finish(), when the script is over. A count of 2 would mean the frame was sent
    // again and might be on the air twice.
    QCOMPARE(server.received.count("POST / "), 1);
}

// A frame whose request got no answer ends the send: the frames after it are not sent, and
// none is sent twice.
void AprsIsHttpTest::unansweredFrameEndsTheSend()
{
    using namespace steps;
    ScriptedServer server({expect("\r\n\r\n"), closeConnection()});
    Interrupt interrupt;
    const ChannelResult result = sendFrames(
        request(submitPort(server.portText()), {kBeacon, kReport}), interrupt, quickSeams());
    // Two frames but one verdict: the list ends with the frame that got no answer, so it can be
    // shorter than the list of frames.
    QCOMPARE(result.verdicts,
             QStringList{"wysłana bez odpowiedzi serwera: nie wiadomo, czy ją przyjął"});
    QCOMPARE(result.outcome, ChannelResult::Outcome::NotDelivered);
    QVERIFY(server.finish());
    QCOMPARE(server.received.count("POST / "), 1);
    QVERIFY(!server.received.contains(kReport.tnc2()));
}

void AprsIsHttpTest::silentServerEndsAtTheOverallLimit()
{
    using namespace steps;
    // Reads the first request and never answers it.
    ScriptedServer silent({expect("\r\n\r\n"), stall(kHangBoundMs)});
    // The counterpart to the silent server: here the connection itself does not come about, which
    // must give ConnectFailed and not an unknown verdict.
    UnansweringListener unanswering;
    Interrupt interrupt;
    QElapsedTimer timer;
    timer.start();
    const ChannelResult late = sendFrames(
        request(submitPort(silent.portText()), {kBeacon, kReport}), interrupt, quickSeams());
    QCOMPARE(late.outcome, ChannelResult::Outcome::NotDelivered);
    QCOMPARE(late.error, "Nie wiadomo, czy serwer 127.0.0.1:" + silent.portText() +
                             " przyjął ramkę: serwer nie odpowiedział w ciągu 0.5 s");
    QCOMPARE(late.verdicts,
             QStringList{"wysłana bez odpowiedzi serwera: nie wiadomo, czy ją przyjął"});
    silent.clientHasLeft();
    QVERIFY(silent.finish());
    // One request only: the second frame waits for the first one's answer.
    QCOMPARE(silent.received.count("POST / "), 1);

    // The same Interrupt serves again, as nothing has requested it. This send ends at the connect
    // limit.
    const ChannelResult unreached =
        sendFrames(request(submitPort(unanswering.portText()), {kBeacon}), interrupt, quickSeams());
    QCOMPARE(unreached.outcome, ChannelResult::Outcome::ConnectFailed);
    QCOMPARE(unreached.error,
             "Nie można połączyć się z serwerem 127.0.0.1:" + unanswering.portText() +
                 ": przekroczono czas oczekiwania na połączenie");
    // Covers both sends: two limits of 0.5 s come to about one second, well within the 5 s
    // allowed.
    QVERIFY(timer.elapsed() < kHangBoundMs);
}

void AprsIsHttpTest::interruptEndsTheWaitAndCloses()
{
    using namespace steps;
    ScriptedServer silent({expect("\r\n\r\n"), stall(kHangBoundMs)});
    ChannelSeams seams = quickSeams();
    // A minute is far past the bound checked below, so only the interrupt can end the wait in
    // time.
    seams.aprsIs.overall = 60s;
    Interrupt interrupt;
    QElapsedTimer timer;
    timer.start();
    // sendFrames blocks this thread, so the request to stop has to come from another. It waits
    // until the head has reached the server, which places the interrupt in the wait for an answer
    // and not in the connecting.
    std::thread stopper([&interrupt, &silent] {
        QDeadlineTimer limit(kHangBoundMs);
        while (!silent.receivedSoFar().contains("\r\n\r\n") && !limit.hasExpired())
            std::this_thread::sleep_for(5ms);
        // Reached after the deadline too, so a request that never arrives cannot leave sendFrames
        // waiting out its minute.
        interrupt.request();
    });
    const ChannelResult result =
        sendFrames(request(submitPort(silent.portText()), {kBeacon}), interrupt, seams);
    // Joined before the first check: a failed QCOMPARE returns from the function, and destroying a
    // thread that is still joinable ends the whole program.
    stopper.join();
    QCOMPARE(result.outcome, ChannelResult::Outcome::Interrupted);
    QCOMPARE(result.error, "Połączenie z serwerem 127.0.0.1:" + silent.portText() + " przerwane.");
    QVERIFY(timer.elapsed() < kHangBoundMs);
    QVERIFY(silent.finish());
    QVERIFY(silent.clientClosed);

    // Asked to stop before it began: no request at all.
    HttpSubmitServer server({});
    // Relies on the interrupt still being set from the first half; a fresh one here would let the
    // request go out.
    const ChannelResult early =
        sendFrames(request(submitPort(server.portText()), {kBeacon}), interrupt, seams);
    QCOMPARE(early.outcome, ChannelResult::Outcome::Interrupted);
    QCOMPARE(server.requests().size(), 0);
}

// Runs without a window system. The moc output is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(AprsIsHttpTest)
#include "test_aprs_is_http.moc"
