#pragma once
// What a screen reader is told about the windows' widgets: a name and a description for each,
// and combo boxes that are named by their label rather than by their current value; and the
// labels that name boxes, which follow their box for the keyboard and in being greyed.

#include <QString>

class QLabel;
class QWidget;

namespace vela {

// A caption as a name: without its "&" marks and without a closing ":".
QString NameFromCaption(const QString& caption);

// Gives a widget the name a screen reader speaks and, when not empty, the description that
// explains it.
void SetAccessibleText(QWidget* widget, const QString& name,
                       const QString& description = QString());

// Makes `label` name `field` for the keyboard (its mnemonic) and for a screen reader (a combo
// box's edit line and list as well).
void NameByLabel(QLabel* label, QWidget* field);

// A label that names a box is greyed while the box is disabled; run after each refresh.
void GreyLabelsOfDisabledBoxes(QWidget* window);

// Makes every combo box report its accessible name as its name and its text as its value (the
// toolkit's own combo box speaks its current value as its name on this platform). Idempotent;
// takes effect for combo boxes that no screen reader has asked about yet.
void InstallAccessibleComboBoxes();

}  // namespace vela
