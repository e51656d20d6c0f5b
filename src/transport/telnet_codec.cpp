#include "telnet_codec.h"

namespace {
constexpr uchar kIac = 255;
constexpr uchar kDont = 254;
constexpr uchar kDo = 253;
constexpr uchar kWont = 252;
constexpr uchar kWill = 251;
constexpr uchar kSb = 250;
constexpr uchar kSe = 240;

// The only options taken up: the server's option 3 and our terminal type.
constexpr uchar kServerOptionAccepted = 3;
constexpr uchar kTerminalType = 24;
constexpr uchar kTerminalTypeIs = 0;
constexpr uchar kTerminalTypeSend = 1;
constexpr char kTerminalTypeName[] = "SYNAPSE";

// Only the two-byte terminal-type request is ever answered, so a longer subnegotiation
// needs no more than one byte past that to be told apart.
constexpr qsizetype kSubnegotiationKept = 3;

void appendCommand(QByteArray &out, uchar verb, uchar option)
{
    out.append(char(kIac)).append(char(verb)).append(char(option));
}
} // namespace

QByteArray TelnetCodec::encode(QByteArrayView bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + bytes.count(char(kIac)));
    for (const char byte : bytes) {
        out.append(byte);
        if (uchar(byte) == kIac)
            out.append(byte);
    }
    return out;
}

TelnetCodec::Decoded TelnetCodec::decode(QByteArrayView bytes)
{
    Decoded out;
    out.text.reserve(bytes.size());
    for (const char c : bytes) {
        const uchar byte = uchar(c);
        switch (state_) {
        case State::Data:
            if (byte == kIac)
                state_ = State::Command;
            else
                out.text.append(c);
            break;
        case State::Command:
            command(byte, out);
            break;
        case State::Option:
            option(verb_, byte, out.replies);
            state_ = State::Data;
            break;
        case State::Subnegotiation:
            if (byte == kIac)
                state_ = State::SubnegotiationCommand;
            else if (subnegotiation_.size() < kSubnegotiationKept)
                subnegotiation_.append(c);
            break;
        case State::SubnegotiationCommand:
            if (byte == kSe) {
                endSubnegotiation(out.replies);
                state_ = State::Data;
            } else if (byte == kIac) {
                if (subnegotiation_.size() < kSubnegotiationKept)
                    subnegotiation_.append(c);
                state_ = State::Subnegotiation;
            } else {
                // A subnegotiation cut short by another command: drop it and take the command.
                command(byte, out);
            }
            break;
        }
    }
    return out;
}

void TelnetCodec::command(uchar byte, Decoded &out)
{
    state_ = State::Data;
    switch (byte) {
    case kIac:
        out.text.append(char(kIac));
        break;
    case kWill:
    case kWont:
    case kDo:
    case kDont:
        verb_ = byte;
        state_ = State::Option;
        break;
    case kSb:
        subnegotiation_.clear();
        state_ = State::Subnegotiation;
        break;
    default:
        // Go ahead, no-operation, data mark and the like carry nothing for us.
        break;
    }
}

void TelnetCodec::option(uchar verb, uchar option, QByteArray &replies)
{
    switch (verb) {
    case kWill:
        if (!answeredWill_[option]) {
            answeredWill_[option] = true;
            appendCommand(replies, option == kServerOptionAccepted ? kDo : kDont, option);
        }
        break;
    case kDo:
        if (!answeredDo_[option]) {
            answeredDo_[option] = true;
            appendCommand(replies, option == kTerminalType ? kWill : kWont, option);
        }
        break;
    default:
        // WONT and DONT are taken as they come: not answered, and the option stays answered.
        break;
    }
}

void TelnetCodec::endSubnegotiation(QByteArray &replies)
{
    const char request[] = {char(kTerminalType), char(kTerminalTypeSend)};
    if (subnegotiation_ == QByteArrayView(request, 2) && !terminalTypeSent_) {
        terminalTypeSent_ = true;
        replies.append(char(kIac)).append(char(kSb)).append(char(kTerminalType));
        replies.append(char(kTerminalTypeIs)).append(kTerminalTypeName);
        replies.append(char(kIac)).append(char(kSe));
    }
    subnegotiation_.clear();
}
