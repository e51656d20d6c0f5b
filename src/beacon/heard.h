#pragma once

#include "aprs/frames.h"
#include "transport/watch.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <map>
#include <optional>

// Was a frame heard? Copies of the station's own frames that come back from the network
// (off the air through the modem, or from an APRS-IS server), matched against the frames
// just sent, and what the operator is told about them. No I/O here.

// How a copy travelled, read from its path.
struct HeardRoute {
    // How it entered APRS-IS: not at all (heard on the air), from a login straight to a
    // server, or gated from the air by an iGate.
    enum class Entry { None, Direct, Gated };

    // The stations that repeated it on the air, in the order it passed them; used-up
    // aliases (WIDE2, TRACE3, ...) only when no station left its callsign.
    QStringList digipeaters;
    Entry entry = Entry::None;
    // The q construct ("qAR") and what follows it: the server (Direct) or the iGate (Gated).
    QString qConstruct;
    QString via;

    bool operator==(const HeardRoute &) const = default;
};

// The path of a TNC2 text ("SP5DIG-1*,WIDE2*,qAR,SP5IGT-10"): every entry up to the last
// one marked repeated ("*") has repeated the frame; a q construct ends the digipeaters.
HeardRoute heardRoute(const QByteArray &path);

struct HeardMatch {
    qsizetype index = -1; // in the frames sent
    HeardRoute route;

    bool operator==(const HeardMatch &) const = default;
};

// Whether `heard` is a copy of one of the frames `sent`: the same source and the same
// information field. An object report may carry another time stamp (the current time put in
// as it went out), so there only the six digits of its stamp may differ; the object is
// identified by its name. Frames are compared as they went out, a line break in a field
// being a blank. Nothing for any other frame.
std::optional<HeardMatch> matchHeard(const QList<Frame> &sent, const Frame &heard);

// "Bikon", "Obiekt TESTREP": what a frame is, as the log names it.
QString heardTitle(const Frame &frame);

// "3,2 s": a delay to a tenth of a second.
QString delayText(std::chrono::milliseconds delay);

// One log line for a copy: "Bikon usłyszany po 3,2 s: powtórzony przez SP5DIG-1, do APRS-IS
// przez iGate SP5IGT-10"; a copy heard on the air says "w eterze".
QString heardLine(const QString &title, Watcher watcher, std::chrono::milliseconds delay,
                  const HeardRoute &route);
// The same in short for the status bar: "usłyszany przez SP5DIG-1 po 3 s".
QString heardSummary(const HeardRoute &route, std::chrono::milliseconds delay);
// "Obiekt TESTREP: nie usłyszany w ciągu 60 s".
QString unheardLine(const QString &title, int seconds);
// The status bar's short form of the same.
QString unheardSummary();

// The frames of the sends under watch and what was heard of each. It decides which copies
// are news worth a line (the first copy of a frame per watcher, then each copy that brings
// a digipeater or iGate not yet told of) and which frames went unheard when their window
// ends. A copy heard on the air that no station repeated is the modem hearing the station
// itself, not news.
class HeardLedger {
public:
    // A frame about to be sent; `entry` is 0 for the beacon, 1 to 5 for the objects.
    struct Sent {
        int entry = 0;
        Frame frame;
    };

    struct News {
        int entry = 0;
        Watcher watcher = Watcher::Radio;
        QString line;    // for the log
        QString summary; // for the status bar
        QDateTime at;
    };

    // Copies kept per send while its frames are not handed over yet.
    static constexpr qsizetype kEarlyCopies = 32;

    // A send `id` is about to go out with `frames`: copies heard from now on count.
    void add(int id, QList<Sent> frames);
    // The send handed its frames over at `at`; `wentOut` tells per frame whether it did (a
    // frame a KISS channel refused did not). Copies heard before are reported now.
    QList<News> handedOver(int id, const QDateTime &at, const QList<bool> &wentOut);
    // The send failed: nothing of it is watched any more.
    void drop(int id);
    // A frame a watcher heard at `at`.
    QList<News> heard(Watcher watcher, const Frame &frame, const QDateTime &at);
    struct Unheard {
        int entry = 0;
        QString line;
    };
    // The window of send `id` ended: one line for each frame of it that went out and was not
    // heard at all, by either watcher. `seconds` is the window's length.
    QList<Unheard> close(int id, int seconds);

    bool isOpen() const { return !sends_.empty(); }
    bool contains(int id) const { return sends_.count(id) > 0; }
    // Frames handed over and frames heard (by at least one watcher) since the start, counted
    // when their window ends.
    int framesWatched() const { return watched_; }
    int framesHeard() const { return heardCount_; }

private:
    struct Copy {
        Watcher watcher;
        Frame frame;
        QDateTime at;
    };
    struct Tracked {
        Sent sent;
        bool wentOut = true;
        bool heard = false;
        // Per watcher: copies told of so far, and every station named in them.
        std::map<Watcher, QSet<QString>> names;
    };
    struct Send {
        QList<Tracked> frames;
        std::optional<QDateTime> handedOver;
        QList<Copy> early;
    };

    std::optional<News> take(Send &send, Watcher watcher, const Frame &frame, const QDateTime &at);

    std::map<int, Send> sends_;
    int watched_ = 0;
    int heardCount_ = 0;
};
