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

    // Places the window beside `main`, on the screen it is on.
    void placeBeside(const QWidget *main);
    // Where a window of `size` goes beside `main` within `screen`: right of it, else left
    // of it, else at the screen's right edge over the main window's right-hand side (the
    // operation settings), so that the station and object fields stay in view.
    static QPoint besidePosition(const QRect &main, const QSize &size, const QRect &screen);

    QPlainTextEdit *text;
    QCheckBox *utcTime;
    QLineEdit *coordinates;
    QComboBox *table;
    QLabel *converted;
    QComboBox *targetRow;
    QPushButton *putIn;
    // Watching the network after each send: on or off, the window, the server for the
    // radio channels.
    QCheckBox *watch;
    QSpinBox *watchSeconds;
    QLineEdit *watchServer;

    // Shows the preview again when it has changed.
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void convert();
    void putPosition();
    void showWatchSettings();

    Station &station_;
    QString position_; // the converted text, empty when the input is refused
    QTimer *clockTimer_;
};
