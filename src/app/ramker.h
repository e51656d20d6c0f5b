#pragma once

#include "config/document.h"
#include "config/serial_ports.h"
#include "config/settings_file.h"
#include "config/user_interface.h"

#include <QMainWindow>
#include <array>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;

// What the main window works with outside itself.
struct WindowSetup {
    QString settingsPath = SettingsFile::defaultPath();
    SerialPortList serialPorts = availableSerialPorts;
    // Message boxes and file dialogs; when null the window shows its own.
    OperatorDialogs *dialogs = nullptr;
};

// The main window: the entry controls of the station, the five objects, device
// programming and operation, the log, the menus and the hints. It shows what the document
// logic tells it and hands control events to it.
class TRamker : public QMainWindow, private UserInterface {
    Q_OBJECT

public:
    using Setup = WindowSetup;

    explicit TRamker(const Setup &setup = Setup(), QWidget *parent = nullptr);
    ~TRamker() override;

    Document &document() { return *document_; }
    // Colour of the controls of a switched-off object row.
    static QColor switchedOffColour();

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
    QComboBox *rsoption;
    QPushButton *writebtn;
    QPushButton *readbtn;
    QProgressBar *ProgressBar1;
    // Operation.
    QLineEdit *ipoption;
    QLineEdit *portoption;
    QLineEdit *passcode;
    QComboBox *connoption;
    QComboBox *pspeed;
    QPushButton *ToggleBox1;
    QLabel *Label4;
    QLabel *Label7;
    QLabel *Label8;
    QLabel *Image1;
    QPlainTextEdit *log;
    QWidget *Panel1;
    QStatusBar *StatusBar1;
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
    QAction *MenuItem11; // Programuj urządzenie
    QAction *MenuItem12; // Czytaj urządzenie
    QAction *MenuItem16; // Pokaż podpowiedzi w dymkach
    QAction *MenuItem9;  // O programie

public slots:
    void zablokuj_wysylanie();
    void rsoptionChange();
    void MenuItem2Click();
    void MenuItem13Click();
    void MenuItem3Click();
    void MenuItem4Click();
    void MenuItem7Click();
    void MenuItem8Click();
    void MenuItem9Click();
    void MenuItem15Click();
    void MenuItem16Click();
    void ToggleBox1Change();
    void Timer1Timer();
    void Timer2Timer();
    void writebtnClick();
    void readbtnClick();
    void O5MouseLeave();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void buildControls();
    void buildMenus();
    void connectHandlers();
    void placeCentred();
    QWidget *lineControl(int line) const;

    // UserInterface
    void showMessage(const QString &text) override;
    void reportError(const QString &text) override;
    std::optional<QString> askOpenFile() override;
    std::optional<QString> askSaveFile(const QString &presetName) override;
    void setCaption(const QString &caption) override;
    void setStatusText(const QString &text) override;
    Configuration entries() const override;
    void placeEntries(const Configuration &configuration) override;
    void setPortLists(const QStringList &rsoptionItems,
                      const QStringList &connoptionItems) override;
    void setObjectRowGreyed(int row, bool greyed) override;
    void setStartToggle(bool on) override;

    std::unique_ptr<OperatorDialogs> ownDialogs_;
    OperatorDialogs *dialogs_;
    std::unique_ptr<Document> document_;
    std::array<bool, kObjectCount> rowGreyed_{};
};

// The one main window, set before its start-up handler runs.
extern TRamker *Ramker;
