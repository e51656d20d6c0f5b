#pragma once

#include "config/configuration.h"
#include "config/file_guard.h"
#include "operator_dialogs.h"
#include "remembered_settings.h"

#include <QObject>
#include <QString>

struct FileResult;

// The configuration of the session with its file: the entries, the copy last loaded or
// saved, the current file and the unsaved flag; Open, Save, Save As, reading the file again,
// the question before quitting, the window caption and the greyed object rows. It asks the
// operator through OperatorDialogs and remembers the last file in the settings.
class Document : public QObject {
    Q_OBJECT

public:
    // The forms of the window caption.
    enum class Caption {
        Start,    // "Taviron" and the version
        Standard, // "Taviron", two blanks, the version and the path in parentheses
        Title,    // the status bar's title text and the path in parentheses
    };
    Q_ENUM(Caption)

    Document(OperatorDialogs &dialogs, RememberedSettings &settings, ReadBound fileReads,
             QObject *parent = nullptr);

    const Configuration &configuration() const { return configuration_; }
    const QString &currentFile() const { return currentFile_; }
    // The file that was current when another programming port emptied it; empty once a
    // file is current again.
    const QString &droppedFile() const { return droppedFile_; }
    bool unsavedChanges() const { return unsavedChanges_; }
    bool hasUnsavedEdits() const { return configuration_ != savedConfiguration_; }
    // How many configurations were placed from a file so far: what was started for one file
    // (a kill) can tell whether another one (or the same one again) came meanwhile.
    quint64 loads() const { return loads_; }

    // Start-up, once the settings file was read: the caption, nothing current, the entries
    // as the window started with them.
    void startEmpty();
    // Start-up: the last file becomes current and is loaded. False when it did not load
    // (reported; it stays current, but "Zapisz" asks where to save).
    bool openLast(const QString &path);
    // "Otwórz" and what it does once a file was chosen.
    void open();
    bool openFile(const QString &path);
    // Reads the current file again when what it holds can be sent (`why` says what is
    // missing otherwise). False when nothing was read.
    bool reload(QString *why);
    // Asking for a name when no file is current, the dialog starts from `preset` when that
    // is not empty.
    void save(const QString &preset = QString());
    void saveAs();
    bool confirmQuit();
    // An edit of line `line`; false when the line held that text already.
    bool setLine(int line, const QString &text);

    // What makes a configuration one that cannot be sent; empty when it can be sent.
    static QString unusableReason(const Configuration &configuration);

signals:
    void captionChanged(Document::Caption form, const QString &path);
    void entriesReplaced(const Configuration &configuration);
    void objectRowGreyed(int row, bool greyed);
    void lineChanged(int line, const QString &value);
    void configurationChanged();
    // After an edit was announced, before the rows are recoloured.
    void edited();
    // The programming port changed: no file is current any more.
    void fileDropped();
    // A file became current by Open or Save As.
    void fileChosen();

private:
    bool load(const QString &path, bool &partial);
    void tellAlteredLines(const QString &path, const FileResult &result);
    bool store(const QString &path);
    void storeAs(const QString &path, Caption caption);
    void showRowColours();

    OperatorDialogs &dialogs_;
    RememberedSettings &settings_;
    ReadBound fileReads_;
    Configuration configuration_;
    // The entries as last loaded or saved.
    Configuration savedConfiguration_;
    QString currentFile_;
    QString droppedFile_;
    quint64 loads_ = 0;
    bool unsavedChanges_ = false;
    // The last load failed after its entries or its name became current: "Zapisz" asks.
    bool saveAsks_ = false;
};
