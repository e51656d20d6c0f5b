#pragma once

#include "beacon/station.h"
#include "port_combo_box.h"

#include <QMainWindow>
#include <array>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLayout;
class MapWindow;
class PreviewWindow;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class StatusFields;
class QTimer;

// The main window: the entry controls of the station, the five objects, device
// programming and operation, the log, the menus and the hints. It shows what the session
// tells it and hands control events to it.
class TRamker : public QMainWindow {
    Q_OBJECT

public:
    explicit TRamker(Station &station, QWidget *parent = nullptr);
    ~TRamker() override;

    Station &station() { return station_; }
    // Colour of the controls of a switched-off object row.
    static QColor switchedOffColour();

    // The window's creation handler: the session's start-up, shown in the controls.
    void FormCreate();

    // The frame preview window; null until "Podgląd ramek" first opened it.
    PreviewWindow *previewWindow() const { return preview_; }
    // The map window; null until "Mapa" first opened it.
    MapWindow *mapWindow() const { return map_; }

    // The station and object fields with the log below them, in screen coordinates: what
    // the preview leaves in view where the screen allows.
    QRect editingArea() const;

    // The control that shows line `line` (1 to 36) of the configuration.
    QWidget *lineControl(int line) const { return lineControls_[line - 1]; }

    // Station row.
    QLineEdit *CallSign;
    QComboBox *CallSignPath;
    QLineEdit *CCallSign;
    QLineEdit *CPos;
    QComboBox *CallSignTiming;
    // Object rows 1 to 5, index 0 being object 1.
    std::array<QLineEdit *, kObjectCount> O;
    std::array<QComboBox *, kObjectCount> Path;
    std::array<QLineEdit *, kObjectCount> C;
    std::array<QLineEdit *, kObjectCount> Pos;
    std::array<QComboBox *, kObjectCount> Timing;
    // Device programming.
    PortComboBox *rsoption;
    QPushButton *writebtn;
    QPushButton *readbtn;
    QProgressBar *ProgressBar1;
    // Operation.
    QLineEdit *ipoption;
    QLineEdit *portoption;
    QLineEdit *passcode;
    PortComboBox *connoption;
    QComboBox *pspeed;
    QPushButton *ToggleBox1;
    QLabel *Label4;
    QLabel *Label7;
    QLabel *Label8;
    QLabel *Image1;
    QPlainTextEdit *log;
    QWidget *Panel1;
    QStatusBar *StatusBar1;
    // On the right of the status bar: the channel's last outcome and, while START runs,
    // what goes out next.
    QLabel *StatusOutcome;
    QLabel *StatusNext;
    QTimer *Timer1;
    QTimer *Timer2;
    // Menu items.
    QAction *MenuItem15; // Nowy
    QAction *MenuItem2;  // Otwórz
    QAction *MenuItem13; // Zapisz
    QAction *MenuItem3;  // Zapisz jako
    QAction *MenuItem4;  // Zamknij program
    QAction *MenuItem7;  // Wyslij bikon
    QAction *MenuItem8;  // Wyslij aktywne obiekty
    QAction *MenuItem17; // Podgląd ramek
    QAction *MenuItem20; // Mapa
    QAction *MenuItem18; // Usuń obiekt z mapy
    QAction *MenuItem19; // Przerwij usuwanie obiektu
    QAction *MenuItem11; // Programuj urządzenie
    QAction *MenuItem12; // Czytaj urządzenie
    QAction *MenuItem16; // Pokaż podpowiedzi w dymkach
    QAction *MenuItem9;  // O programie

public slots:
    void MenuItem2Click();
    void MenuItem13Click();
    void MenuItem3Click();
    void MenuItem4Click();
    void MenuItem7Click();
    void MenuItem8Click();
    void MenuItem9Click();
    void MenuItem15Click();
    void MenuItem16Click();
    void MenuItem17Click();
    void MenuItem20Click();
    void MenuItem18Click();
    void MenuItem19Click();
    void ToggleBox1Change(bool checked);
    void Timer1Timer();
    void Timer2Timer();
    void writebtnClick();
    void readbtnClick();

protected:
    // Closing the window with edits not saved asks first; the answer may keep it open.
    void closeEvent(QCloseEvent *event) override;

private:
    // The form (ramker_form.cpp): the controls, the menus and the table of the 36 lines.
    void buildControls();
    void buildMenus();
    void buildLineTable();
    void connectHandlers();
    void connectStation();
    void placeCentred();
    void placeEntries(const Configuration &configuration);
    void setPortLists(const QStringList &rsoptionItems, const QStringList &connoptionItems);
    void setObjectRowGreyed(int row, bool greyed);
    void showLine(int line, const QString &value);
    // The name field's own menu, with "Obiekt przemiennika…" and "Usuń obiekt z mapy" for its
    // row (1 to 5).
    void showObjectMenu(int row, const QPoint &position);
    // "Obiekt przemiennika…": the dialog, then its name, symbol and comment into row 1 to 5.
    void editRepeaterObject(int row);

    Station &station_;
    PreviewWindow *preview_ = nullptr; // made when first asked for
    MapWindow *map_ = nullptr;         // made when first asked for
    QLayout *editingColumn_ = nullptr;
    std::array<QWidget *, kConfigurationLines> lineControls_{};
    std::array<bool, kObjectCount> rowGreyed_{};
    std::unique_ptr<StatusFields> status_;
};
