#pragma once

#include <QString>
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

    // Before the program ends with edits not saved: save them, drop them, or stay.
    enum class SaveChoice { Save, Discard, Cancel };
    virtual SaveChoice askSaveChanges() = 0;

    // A question before a step that cannot be taken back: true for yes.
    virtual bool askYesNo(const QString &question) = 0;
};
