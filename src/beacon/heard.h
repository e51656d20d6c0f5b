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
// just sent, as facts; heard_texts.h puts them in words. No I/O here.

// How a copy travelled, read from its path.
struct HeardRoute {
    // How it entered APRS-IS: not at all (heard on the air), from a login straight to a
    // server (qAC, qAU), gated from the air by an iGate (qAR, qAr, qAo, qAO, and qAS: a
    // server's mark for an iGate that added no q construct of its own), unverified (qAX:
    // servers drop it) or with another q construct.
    enum class Entry { None, Direct, Gated, Unverified, Other };

    // The stations that repeated it on the air, in the order it passed them.
    QStringList digipeaters;
    // Aliases used up with no station's callsign left in their place ("WIDE1"): a
    // digipeater repeated it without saying who it was.
    QStringList unnamed;
    Entry entry = Entry::None;
    // The q construct ("qAR") and what follows it: the server (Direct) or the iGate
    // (Gated); empty when the path ends at the q construct.
    QString qConstruct;
    QString via;
    // The path before the q construct, as it came.
    QByteArray airPath;

    // Anybody repeated it on the air.
    bool repeated() const { return !digipeaters.isEmpty() || !unnamed.isEmpty(); }

    bool operator==(const HeardRoute &) const = default;
};

// The path of a TNC2 text ("SP5DIG-1*,WIDE2*,qAR,SP5IGT-10"): every entry up to the last
// one marked repeated ("*") has repeated the frame; a q construct ends the digipeaters.
HeardRoute heardRoute(const QByteArray &path);

// Whether digipeaters could have turned the path `sent` into `heard` (both without a q
// construct): an explicit callsign marked used or not, an alias WIDEn-N used up or counted
// down, with the callsigns of the stations that did it put in before it or in its place.
// Entries up to the last one marked "*" are used, those behind it are not.
bool pathCouldComeFrom(const QByteArray &sent, const QByteArray &heard);

// The entries of a path that keep a frame off APRS-IS or off the air: NOGATE and RFONLY
// (no iGate passes it on, servers drop it) and TCPIP/TCPXX (a frame of the internet, which
// no iGate gates back). In the order they stand.
QStringList blockingEntries(const QByteArray &path);

// Digipeaters and APRS-IS servers drop a frame (source, destination and information field)
// that they had less than this long ago.
inline constexpr std::chrono::milliseconds kDuplicateWindow{30'000};

// One copy that came back, or a copy that looks like one and does not count.
struct HeardCopy {
    enum class Kind {
        Heard,          // a copy this send caused
        Elsewhere,      // qAC/qAS during a radio send: from another login or iGate
        ImpossiblePath, // its path cannot have come from the path sent
        Unverified,     // qAX: the server will not pass it on
    };
    Kind kind = Kind::Heard;
    int send = 0;  // the send it is credited to
    int entry = 0; // 0 the beacon, 1 to 5 the objects
    Frame sent;    // the frame as it went out
    QDateTime sentAt;
    Watcher watcher = Watcher::Radio;
    QDateTime at;
    std::chrono::milliseconds delay{0};
    HeardRoute route;
    QByteArray line; // the copy's TNC2 text

    bool counts() const { return kind == Kind::Heard; }
};

// A frame's window ended: what became of it.
struct HeardVerdict {
    int entry = 0;
    Frame sent;
    QDateTime sentAt;
    int seconds = 0;         // the window's length
    bool radio = false;      // sent on the air (not straight to APRS-IS)
    QList<Watcher> watchers; // who listened
    // The copies told of (those that count), in the order they came.
    QList<HeardCopy> copies;
    // The same frame went out or was heard this long before it (within kDuplicateWindow):
    // it is not taken as heard, whatever comes back.
    std::optional<std::chrono::milliseconds> duplicateAfter;
    // NOGATE, RFONLY, TCPIP* in the path sent.
    QStringList blocking;
    // Copies of the send left out of the log (more than kToldPerWindow per watcher).
    int leftOut = 0;

    bool heard() const { return !copies.isEmpty() && !duplicateAfter; }
};

// The frames of the sends under watch and what was heard of each. It decides which copies
// are news worth a line (the first copy of a frame per watcher, then each copy that brings
// a digipeater or iGate not yet told of) and what became of each frame when its window
// ends. A copy heard on the air that no station repeated is the modem hearing the station
// itself, not news. Only copies heard once the frame's first byte went out count; a frame
// that went out, or was heard, less than kDuplicateWindow before is a duplicate that the
// network drops, and nothing counts for it. A copy is credited to the oldest open send
// whose frame it matches.
class HeardLedger {
public:
    // A frame about to be sent; `entry` is 0 for the beacon, 1 to 5 for the objects.
    struct Sent {
        int entry = 0;
        Frame frame;
    };
    // What became of a frame of the send: whether it went out, exactly as what (the time
    // stamp put in, every field on one line) and when its first byte did.
    struct Out {
        bool wentOut = false;
        Frame frame;
        QDateTime firstByte;
    };

    // Copies kept while a send has not handed its frames over yet.
    static constexpr qsizetype kEarlyCopies = 64;
    // Copies told per watcher in one send's window; the rest is counted.
    static constexpr int kToldPerWindow = 10;
    // Frames remembered for the duplicate rule, and times per frame.
    static constexpr qsizetype kRemembered = 256;
    static constexpr qsizetype kTimesPerFrame = 16;

    // A send `id` is about to go out with `frames`, on the air (`radio`) or straight to
    // APRS-IS, and `watchers` listen for it.
    void add(int id, QList<Sent> frames, bool radio, QList<Watcher> watchers);
    // The send handed its frames over: `out` per frame in the order given to add(). Copies
    // heard before are reported now.
    QList<HeardCopy> handedOver(int id, const QList<Out> &out);
    // The send failed: nothing of it is watched any more.
    void drop(int id);
    // Entry `entry` of radio send `id` went to APRS-IS directly as well (the fallback): a
    // copy straight from a login counts for it from now on.
    void submitted(int id, int entry);
    // A frame a watcher heard at `at`: what of it is news.
    QList<HeardCopy> heard(Watcher watcher, const Frame &frame, const QDateTime &at);
    // The window of send `id` ended: one verdict for each frame of it that went out.
    // `seconds` is the window's length.
    QList<HeardVerdict> close(int id, int seconds);

    bool isOpen() const { return !sends_.empty(); }
    bool contains(int id) const { return sends_.count(id) > 0; }
    QList<int> openSends() const;
    // Every frame of every open send that went out was heard already (false while a send
    // has not handed over).
    bool allHeard() const;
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
        Out out;
        std::optional<std::chrono::milliseconds> duplicateAfter;
        bool submitted = false;
        QList<HeardCopy> copies;
        // Per watcher: every station named in copies told so far, and every route of a
        // copy told that does not count.
        std::map<Watcher, QSet<QString>> names;
        QSet<QByteArray> odd;
    };
    struct Send {
        QList<Tracked> frames;
        bool handedOver = false;
        bool radio = false;
        QList<Watcher> watchers;
        std::map<Watcher, int> told;
        int leftOut = 0;
    };

    // The copy `frame` for the oldest send it fits; nothing when no handed over send takes
    // it (`credited` false then).
    std::optional<HeardCopy> credit(const Copy &copy, bool &credited);
    std::optional<HeardCopy> tell(Send &send, Tracked &tracked, HeardCopy copy);
    void remember(const QByteArray &key, const QDateTime &at);
    // How long before `at` the frame `key` went out or was heard last, within
    // kDuplicateWindow.
    std::optional<std::chrono::milliseconds> seenBefore(const QByteArray &key,
                                                        const QDateTime &at) const;

    std::map<int, Send> sends_;
    QList<Copy> early_;
    // When each frame (source, destination, information) went out or was heard lately.
    std::map<QByteArray, QList<QDateTime>> recent_;
    int watched_ = 0;
    int heardCount_ = 0;
};
