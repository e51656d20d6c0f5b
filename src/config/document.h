#pragma once

#include "serial_ports.h"
#include "settings_file.h"
#include "user_interface.h"

#include <QString>

// The state behind the main window: which configuration file is current, whether the
// entries differ from it, the caption, and the start-up, Open, Save and Save As steps.
// It reaches the window only through UserInterface, so it runs without one.
class Document {
public:
    static constexpr char kDestinationCall[] = "APZTAV";
    static constexpr char kVersionText[] = " v.1.4.2";
    static constexpr char kAuthorLine[] = " - autorzy: zespół Taviron";
    static constexpr char kDownloadAddress[] = "https://taviron.example.org/pobierz/";

    Document(UserInterface &ui, SettingsFile settings, SerialPortList serialPorts);

    // Start-up: reads the settings file, shows the caption and the status text, fills the
    // port lists, loads the last configuration file and restores the START toggle.
    void formCreate();

    // "Otwórz", "Zapisz", "Zapisz jako".
    void open();
    void save();
    void saveAs();

    // Change of one of the station and object fields, of `connoption` or of `ipoption`.
    void zablokuj_wysylanie();
    // Another programming port was chosen: the configuration must be saved again.
    void rsoptionChange();

    const QString &currentFile() const { return currentFile_; }
    bool unsavedChanges() const { return unsavedChanges_; }
    const QString &titleText() const { return titleText_; }
    QString destinationCall() const { return QString::fromLatin1(kDestinationCall); }
    QString versionText() const { return QString::fromLatin1(kVersionText); }

    // The text of the About box.
    QString aboutText() const;

    // "Taviron", two blanks, the version and the path in parentheses.
    static QString standardCaption(const QString &path);

private:
    bool load(const QString &path);
    void store(const QString &path);
    // Save through a dialog: the chosen file becomes current and is remembered, then written.
    void storeAs(const QString &path, const QString &caption);
    bool writeLastFile(const QString &path);
    void showRowColours(const Configuration &entries);

    UserInterface &ui_;
    SettingsFile settings_;
    SerialPortList serialPorts_;
    QString currentFile_;
    bool unsavedChanges_ = false;
    QString titleText_;
};
