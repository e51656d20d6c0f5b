#include "aprs_is.h"

#include "peer_stream.h"
#include "tcp_connect.h"
#include "version.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTcpSocket>

namespace {
// Steps 4 to 7 of an exchange on a connected socket.
class Exchange {
public:
    Exchange(QTcpSocket &socket, const Interrupt &interrupt, const AprsIsTimeouts &timeouts)
        : stream_(socket, interrupt, PeerStream::Telnet::On, QStringLiteral("serwer"),
                  {kPeerReadBuffer, kPeerWriteBuffer, timeouts.slice})
        , interrupt_(interrupt)
        , timeouts_(timeouts)
    {}

    // Reads until a "#" that no earlier wait ended at has arrived, the server stays silent
    // for the silence limit, the overall limit passes or the connection ends. Every "#"
    // counts, also one that came in the same read as the "#" of the previous wait.
    // Returns false when interrupted.
    bool waitForHash()
    {
        const QDeadlineTimer overall(timeouts_.overall);
        QDeadlineTimer silence(timeouts_.silence);
        for (;;) {
            takeArrivals();
            if (hashesSeen_ > hashesUsed_) {
                ++hashesUsed_;
                return true;
            }
            if (interrupt_.requested())
                return false;
            if (stream_.peerClosed() || !stream_.failure().isEmpty() || silence.hasExpired() ||
                overall.hasExpired())
                return true;
            if (stream_.waitForInput(qMin(silence, overall)))
                silence.setRemainingTime(timeouts_.silence);
        }
    }

    enum class Sent { Done, Failed, Interrupted, Unverified };

    // Sends `text` through the telnet layer and waits until the system has taken all of it.
    // Fails when the connection has ended, the write fails or the send limit passes; the
    // reason is failure() then. Sending nothing always succeeds.
    Sent send(const QByteArray &text)
    {
        if (stream_.write(text, timeouts_.send))
            return Sent::Done;
        return stream_.interrupted() ? Sent::Interrupted : Sent::Failed;
    }

    // After the last line: the close that delivers, and whether it did.
    Sent finish()
    {
        if (stream_.finish(timeouts_.send, timeouts_.close))
            return Sent::Done;
        return stream_.interrupted() ? Sent::Interrupted : Sent::Failed;
    }

    const QString &failure() const { return stream_.failure(); }

    const QByteArray &receivedText() const { return received_; }

    void closeNow() { stream_.closeNow(); }

private:
    void takeArrivals()
    {
        const QByteArray text = stream_.take();
        hashesSeen_ += text.count('#');
        const qsizetype room = kMaxReceivedText - received_.size();
        if (room > 0)
            received_.append(text.left(room));
    }

    PeerStream stream_;
    const Interrupt &interrupt_;
    const AprsIsTimeouts &timeouts_;
    QByteArray received_;
    qsizetype hashesSeen_ = 0;
    qsizetype hashesUsed_ = 0;
};
} // namespace

QByteArray loginLine(const QString &callSign, const QString &passcode)
{
    return "user " + callSign.toUtf8() + " pass " + passcode.toUtf8() + " vers " + kLoginSoftware +
           ' ' + kTavironVersion + "\r\n";
}

QString maskedPasscode(const QString &text, const QString &passcode)
{
    static const QRegularExpression afterPass(QStringLiteral("(\\bpass\\s+)\\S+"),
                                              QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(afterPass, QStringLiteral("\\1*****"));
    if (!passcode.isEmpty()) {
        const QRegularExpression word(
            QStringLiteral("(?<![\\w-])%1(?![\\w-])").arg(QRegularExpression::escape(passcode)));
        out.replace(word, QStringLiteral("*****"));
    }
    return out;
}

AprsIsResult sendAprsIs(const AprsIsTarget &target, const QList<QByteArray> &lines,
                        const Interrupt &interrupt, const AprsIsTimeouts &timeouts,
                        bool verifiedOnly, const std::function<void()> &linesGoOut)
{
    AprsIsResult result;
    const std::optional<quint16> port = exchangePort(target, interrupt, result);
    if (!port)
        return result;

    QTcpSocket socket;
    const TcpConnection connection = connectTcp(socket, target.host, *port, interrupt,
                                                QDeadlineTimer(timeouts.connect), timeouts.slice);
    if (!connection.ok()) {
        result.error = connection.error;
        result.interrupted = connection.interrupted;
        return result;
    }
    result.connected = true;

    Exchange exchange(socket, interrupt, timeouts);
    using Sent = Exchange::Sent;
    Sent sent = Sent::Interrupted;
    if (exchange.waitForHash()) {
        sent = exchange.send(loginLine(target.callSign, target.passcode));
        if (sent == Sent::Done && !exchange.waitForHash())
            sent = Sent::Interrupted;
        if (sent == Sent::Done && verifiedOnly &&
            loginVerdict(exchange.receivedText()) != LoginVerdict::Verified)
            sent = Sent::Unverified;
        if (sent == Sent::Done) {
            if (linesGoOut)
                linesGoOut();
            sent = exchange.send(lines.join());
        }
    }
    result.receivedText = exchange.receivedText();
    if (sent == Sent::Done)
        sent = exchange.finish();
    else
        exchange.closeNow();
    result.interrupted = sent == Sent::Interrupted;
    if (sent == Sent::Failed)
        result.error = exchange.failure();
    if (sent == Sent::Unverified)
        result.error = QStringLiteral("logowanie niezweryfikowane, ramek nie wysłano");
    return result;
}

namespace {

QList<QByteArray> words(const QByteArray &line)
{
    QList<QByteArray> all;
    for (const QByteArray &word : line.simplified().split(' ')) {
        if (!word.isEmpty())
            all.append(word);
    }
    return all;
}

// The verdict word stands third: "#", "logresp", the callsign, then "verified," or
// "unverified,", the comma missing at the end of the line.
LoginVerdict lineVerdict(const QByteArray &line)
{
    QByteArray text = line.trimmed();
    if (!text.startsWith('#'))
        return LoginVerdict::None;
    text.remove(0, 1);
    const QList<QByteArray> w = words(text);
    if (w.size() < 3 || w[0].toLower() != "logresp")
        return LoginVerdict::None;
    QByteArray verdict = w[2].toLower();
    if (verdict.endsWith(','))
        verdict.chop(1);
    if (verdict == "verified")
        return LoginVerdict::Verified;
    if (verdict == "unverified")
        return LoginVerdict::Unverified;
    return LoginVerdict::None;
}

} // namespace

LoginVerdict loginVerdict(const QByteArray &receivedText)
{
    QByteArray text = receivedText;
    text.replace('\r', '\n');
    LoginVerdict last = LoginVerdict::None;
    for (const QByteArray &line : text.split('\n')) {
        if (const LoginVerdict verdict = lineVerdict(line); verdict != LoginVerdict::None)
            last = verdict;
    }
    return last;
}
