#pragma once

#include "aprs/frequency_object.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// "Obiekt przemiennika…": the repeater's frequency, offset, tone, range and a free text,
// and what they make of the object row (its name, symbol and comment), shown as they are
// typed. OK is there once the values make an object.
class RepeaterDialog : public QDialog {
    Q_OBJECT

public:
    // `takenNames`: the other rows' names, which the new one must differ from.
    RepeaterDialog(const QStringList &takenNames, QWidget *parent = nullptr);

    RepeaterInput input() const;
    RepeaterObjectText built() const { return built_; }

    // The controls, for the tests.
    QDoubleSpinBox *frequency = nullptr;
    QCheckBox *usualOffset = nullptr;
    QSpinBox *offset = nullptr;
    QComboBox *toneKind = nullptr;
    QDoubleSpinBox *toneHertz = nullptr;
    QSpinBox *dcsCode = nullptr;
    QCheckBox *narrow = nullptr;
    QSpinBox *range = nullptr;
    QLineEdit *text = nullptr;
    QLineEdit *suffix = nullptr;
    QComboBox *table = nullptr;
    QLabel *result = nullptr;
    QPushButton *ok = nullptr;

private:
    void update();

    QStringList takenNames_;
    RepeaterObjectText built_;
};
