#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <bitset>

// The telnet layer of an APRS-IS connection, without a socket: what goes out has every
// byte 255 doubled; what comes in loses its telnet commands, and option requests get
// their answers, which the caller writes back at once. A command split across reads is
// completed by the next call to decode(), so one codec serves one connection.
class TelnetCodec {
public:
    struct Decoded {
        QByteArray text;    // the received bytes without telnet commands
        QByteArray replies; // answers to the server's requests, in the order asked
    };

    static QByteArray encode(QByteArrayView bytes);

    Decoded decode(QByteArrayView bytes);

private:
    enum class State { Data, Command, Option, Subnegotiation, SubnegotiationCommand };

    void command(uchar byte, Decoded &out);
    void option(uchar verb, uchar option, QByteArray &replies);
    void endSubnegotiation(QByteArray &replies);

    State state_ = State::Data;
    uchar verb_ = 0;
    QByteArray subnegotiation_;
    // Requests already answered. Each option is answered at most once per connection (and
    // WONT / DONT never), so what a server can make us write is bounded whatever it sends:
    // neither a request repeated after WONT / DONT nor a repeated terminal-type question
    // gets a second answer.
    std::bitset<256> answeredWill_;
    std::bitset<256> answeredDo_;
    bool terminalTypeSent_ = false;
};
