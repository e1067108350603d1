#pragma once
// What a screen reader is told about the windows' widgets: a name and a description for each,
// and combo boxes that are named by their label rather than by their current value.

#include <QString>

class QWidget;

namespace vela {

// A caption as a name: without its "&" marks and without a closing ":".
QString NameFromCaption(const QString& caption);

// Gives a widget the name a screen reader speaks and, when not empty, the description that
// explains it.
void SetAccessibleText(QWidget* widget, const QString& name,
                       const QString& description = QString());

// Makes every combo box report its accessible name as its name and its text as its value (the
// toolkit's own combo box speaks its current value as its name on this platform). Idempotent;
// takes effect for combo boxes that no screen reader has asked about yet.
void InstallAccessibleComboBoxes();

}  // namespace vela
