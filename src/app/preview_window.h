#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class Station;

// "Podgląd ramek": beside the main window, the lines F9 and F10 would send now with their
// warnings, the choice of object time stamp, and a helper that turns a position from a map
// or a GPS into the position text of a row. It shows what the session computes.
class PreviewWindow : public QWidget {
    Q_OBJECT

public:
    explicit PreviewWindow(Station &station, QWidget *parent = nullptr);

    // Places the window beside `main`, on the screen it is on, keeping `keep` (the part of
    // the main window being edited, in screen coordinates) in view where the screen allows.
    void placeBeside(const QWidget *main, const QRect &keep);
    // Where a window that would rather be `preferred` and can be as small as `minimum` goes
    // within `screen`, all in screen coordinates with frames: right of `main`, else left of
    // it, else right of `keep` (over the main window's operation settings), narrowed to the
    // room there; else below or above `main`, lowered to the room there; else at the
    // screen's right-hand edge.
    static QRect placement(const QRect &main, const QRect &keep, const QSize &preferred,
                           const QSize &minimum, const QRect &screen);

    QPlainTextEdit *text;
    QCheckBox *utcTime;
    QLineEdit *coordinates;
    QComboBox *table;
    QLabel *converted;
    QComboBox *targetRow;
    QPushButton *putIn;
    QPushButton *showMap;
    // Watching the network after each send: on or off, the window, the server for the
    // radio channels.
    QCheckBox *watch;
    QSpinBox *watchSeconds;
    QLineEdit *watchServer;
    // The radio channels' fallback to APRS-IS: on or off, its time, and the server it uses.
    QCheckBox *fallback;
    QSpinBox *fallbackSeconds;
    QLabel *fallbackServer;

    // Shows the preview again when it has changed.
    void refresh();
    // The size it would rather have: a whole frame line wide, thirty lines high.
    QSize preferredSize() const;

signals:
    // "Mapa" was pressed.
    void mapAsked();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void convert();
    void putPosition();
    void showWatchSettings();

    Station &station_;
    QString position_;    // the converted text, empty when the input is refused
    QSize preferredText_; // the text's size by preference
    QTimer *clockTimer_;
};
