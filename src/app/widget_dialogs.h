#pragma once

#include "beacon/operator_dialogs.h"

#include <QPointer>
#include <memory>

class QFileDialog;
class QFileIconProvider;
class QWidget;

// Message boxes and the two file dialogs of the main window. The dialogs are made on first
// use and kept, so that each starts from the name last chosen in it. They are Qt's own
// dialogs with an icon provider that goes by names alone: listing a folder never opens a
// file in it (one on a share that stopped answering would hold the dialog for ever).
class WidgetDialogs : public OperatorDialogs {
public:
    static constexpr char kOpenFilter[] = "Tekstowe Pliki Konfiguracyjne (*.conf)";
    static constexpr char kSaveFilter[] = "Tekstowy Plik Konfiguracyjny (*.conf)";

    explicit WidgetDialogs(QWidget *window = nullptr);
    // Closes the dialogs still there: their folder listing uses this object's icon provider.
    ~WidgetDialogs() override;

    // The window the boxes and dialogs belong to (set once it exists).
    void setWindow(QWidget *window) { window_ = window; }

    void showMessage(const QString &text) override;
    void reportError(const QString &text) override;
    std::optional<QString> askOpenFile() override;
    std::optional<QString> askSaveFile(const QString &presetName) override;
    SaveChoice askSaveChanges() override;
    // Qt's Yes and No buttons; No is the default and Escape.
    bool askYesNo(const QString &question) override;

    static const QString &saveChangesText();

    // OpenDialog1 and SaveDialog1, made on first call.
    QFileDialog *openDialog();
    QFileDialog *saveDialog();

private:
    static std::optional<QString> run(QFileDialog *dialog);
    QFileDialog *makeDialog(const char *name, const char *filter, const QString &initialName);

    std::unique_ptr<QFileIconProvider> icons_;
    QPointer<QWidget> window_;
    QPointer<QFileDialog> openDialog_;
    QPointer<QFileDialog> saveDialog_;
};
