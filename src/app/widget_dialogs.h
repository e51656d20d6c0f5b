#pragma once

#include "config/operator_dialogs.h"

#include <QPointer>

class QFileDialog;
class QWidget;

// Message boxes and the two file dialogs of the main window. The dialogs are made on first
// use and kept, so that each starts from the name last chosen in it.
class WidgetDialogs : public OperatorDialogs {
public:
    static constexpr char kOpenFilter[] = "Tekstowe Pliki Konfiguracyjne (*.conf)";
    static constexpr char kSaveFilter[] = "Tekstowy Plik Konfiguracyjny (*.conf)";

    explicit WidgetDialogs(QWidget *window = nullptr);

    // The window the boxes and dialogs belong to (set once it exists).
    void setWindow(QWidget *window) { window_ = window; }

    void showMessage(const QString &text) override;
    void reportError(const QString &text) override;
    std::optional<QString> askOpenFile() override;
    std::optional<QString> askSaveFile(const QString &presetName) override;

    // OpenDialog1 and SaveDialog1, made on first call.
    QFileDialog *openDialog();
    QFileDialog *saveDialog();

private:
    static std::optional<QString> run(QFileDialog *dialog);

    QPointer<QWidget> window_;
    QPointer<QFileDialog> openDialog_;
    QPointer<QFileDialog> saveDialog_;
};
