#pragma once

#include <QString>
#include <QStringList>

class QFontMetrics;
class QLabel;
class QStatusBar;
class QWidget;

// The width of the widest of `texts` as `metrics` lays them out. Each text is first judged
// by the sum of its characters' advances, looked up once per character; only those within a
// margin of the widest so judged are laid out whole, since shaping (kerning, ligatures)
// moves a width by far less than that margin.
int widestTextWidth(const QFontMetrics &metrics, const QStringList &texts);

// The window's status bar: on the left what the program is doing (taking an object off the
// map, a send or programming run under way, START held, else the title once start-up has
// shown it); on
// the right the channel's last outcome and, while START runs, what goes out next.
class StatusFields {
public:
    // Builds the bar with its two fields in `panel`.
    explicit StatusFields(QWidget *panel);

    QStatusBar *bar() const { return bar_; }
    QLabel *outcome() const { return outcome_; }
    QLabel *next() const { return next_; }
    // A row of its own above the bar: the verdict on the frame last heard or not heard.
    QLabel *heard() const { return heard_; }

    void showTitle();
    void setBusy(bool busy);
    // What taking an object off the map has done so far; empty once it has ended.
    void setKillStatus(const QString &text);
    // Why START sends nothing now; empty once it goes on. Shown in place of the title.
    void setHeld(const QString &text);
    // The channel's last outcome, red where it tells a problem.
    void showOutcome(const QString &summary, bool problem);
    void showNext(const QString &text);
    // "Bikon: powtórzony przez N0DIG-1 po 2 s, iGate N0DIG-1", red when it was not heard.
    void showHeard(const QString &verdict, bool problem);

private:
    void showMessage();
    static void showIn(QLabel *field, const QString &text, bool problem);

    QStatusBar *bar_;
    QLabel *outcome_;
    QLabel *next_;
    QLabel *heard_;
    bool titleShown_ = false;
    bool busy_ = false;
    QString killStatus_;
    QString held_;
};
