#pragma once

#include "beacon/operator_dialogs.h"

#include <QStringList>
#include <optional>
#include <utility>

// Stands in for the operator: records every box shown and answers each file dialog with
// the answer set beforehand (none: the dialog is cancelled).
class RecordingDialogs : public OperatorDialogs {
public:
    QStringList messages;
    QStringList errors;
    int openAsked = 0;
    QStringList savePresets; // the preset name of every save dialog shown
    std::optional<QString> nextOpen;
    std::optional<QString> nextSave;
    int saveChangesAsked = 0;
    SaveChoice nextSaveChanges = SaveChoice::Cancel;

    void showMessage(const QString &text) override { messages.append(text); }
    void reportError(const QString &text) override { errors.append(text); }
    std::optional<QString> askOpenFile() override
    {
        ++openAsked;
        return std::exchange(nextOpen, std::nullopt);
    }
    std::optional<QString> askSaveFile(const QString &presetName) override
    {
        savePresets.append(presetName);
        return std::exchange(nextSave, std::nullopt);
    }
    SaveChoice askSaveChanges() override
    {
        ++saveChangesAsked;
        return nextSaveChanges;
    }
    QStringList questions; // every yes/no question asked
    bool nextYesNo = true;
    bool askYesNo(const QString &question) override
    {
        questions.append(question);
        return nextYesNo;
    }
};
