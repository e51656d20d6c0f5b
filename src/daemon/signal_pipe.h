#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <initializer_list>
#include <optional>

class QSocketNotifier;

// Turns POSIX signals into a Qt signal on the thread that made the pipe. The handler does
// nothing but note that its signal came and write a wake-up byte into one end of a socket
// pair; a QSocketNotifier on the other end reads it in the event loop, where the work is
// done. A signal that comes again before it was handled folds into the one waiting (ten
// SIGHUPs are one reload), and a stop request (SIGTERM, SIGINT) is never lost, however
// many signals came before it, and is handled before anything else waiting. One instance
// at a time; its destructor gives the signals their default handling back.
class SignalPipe : public QObject {
    Q_OBJECT

public:
    explicit SignalPipe(std::initializer_list<int> signalNumbers, QObject *parent = nullptr);
    ~SignalPipe() override;

    // False when the socket pair or a handler could not be set up; error() says why.
    bool isValid() const { return error_.isEmpty(); }
    const QString &error() const { return error_; }

    // True when SIGTERM or SIGINT came and was not handled yet: for code that must stop
    // waiting before the event loop runs again. Takes nothing out.
    bool terminationPending() const;

signals:
    void received(int signalNumber);

private:
    void readPending();
    // The next signal to handle, a stop request first; its note is taken out.
    std::optional<int> takeNext();

    QList<int> handled_;
    int readEnd_ = -1;
    int writeEnd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    QString error_;
    bool stopTold_ = false;
};
