#pragma once

#include <QString>

// The APRS-IS passcode: a public 15-bit hash of the callsign without its SSID, in capitals.
// A server passes on the frames of a login only when the passcode given matches it; it is
// no secret, only a check against typing mistakes and anonymous senders.

// The callsign the hash is taken over: the text before the first '-', ASCII letters in
// capitals.
QByteArray passcodeBaseCall(const QString &callSign);

// The passcode of `callSign`, 0 to 32767; -1 when there is no callsign before the SSID.
int aprsIsPasscode(const QString &callSign);

// True when `passcode` is the decimal number (leading zeros allowed) that belongs to
// `callSign`. "-1" (receive only), an empty text or anything else never matches.
bool passcodeMatches(const QString &callSign, const QString &passcode);
