#pragma once

#include "configuration.h"

#include <QString>
#include <QStringList>
#include <optional>

// What the program asks of the operator: modal boxes and file choices. The window shows
// real message boxes and file dialogs; tests answer from a script.
class OperatorDialogs {
public:
    virtual ~OperatorDialogs() = default;

    // A plain message box with one OK button.
    virtual void showMessage(const QString &text) = 0;
    // One critical message box; `text` names what failed, where and why.
    virtual void reportError(const QString &text) = 0;
    // The open dialog; nothing when cancelled.
    virtual std::optional<QString> askOpenFile() = 0;
    // The save dialog, starting from `presetName` when that is not empty and otherwise from
    // the name last chosen in it; nothing when cancelled.
    virtual std::optional<QString> askSaveFile(const QString &presetName) = 0;
};

// Everything the document logic needs from the main window.
class UserInterface : public OperatorDialogs {
public:
    virtual void setCaption(const QString &caption) = 0;
    virtual void setStatusText(const QString &text) = 0;

    // The 36 entry texts as the controls show them.
    virtual Configuration entries() const = 0;
    // Places the texts into the controls in file order, as an edit would: a control whose
    // text changes runs its change handling.
    virtual void placeEntries(const Configuration &configuration) = 0;

    // Replaces the lists of the programming port and of the working mode.
    virtual void setPortLists(const QStringList &rsoptionItems,
                              const QStringList &connoptionItems) = 0;
    // Greys object row `row` (1 to 5) or gives its controls their own colours back.
    virtual void setObjectRowGreyed(int row, bool greyed) = 0;
    // Switches the START toggle, running its handler when the state changes.
    virtual void setStartToggle(bool on) = 0;
};
