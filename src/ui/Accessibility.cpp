/*
 * Replaces the toolkit's accessibility object for combo boxes and ties labels to the fields they
 * name. The two halves meet in the widget's accessibleName: NameByLabel writes it from the label's
 * caption, and TAccessibleComboBox reads it back when a screen reader asks. Qt reaches that class
 * through ComboBoxFactory, once InstallAccessibleComboBoxes has registered it.
 */
#include "ui/Accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace vela {
namespace {

class TAccessibleComboBox : public QAccessibleWidget {
 public:
  explicit TAccessibleComboBox(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {
    addControllingSignal(QStringLiteral("currentIndexChanged(int)"));
  }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return Combo()->currentText();  // the edit text if editable
    // An unnamed combo box falls through to the base class, so its name is never reported as empty
    // from here.
    if (kind == QAccessible::Name && !Combo()->accessibleName().isEmpty()) {
      return Combo()->accessibleName();
    }
    return QAccessibleWidget::text(kind);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    state.expanded = Combo()->view()->isVisible();
    state.collapsed = !state.expanded;
    state.editable = Combo()->isEditable();
    return state;
  }

  QStringList actionNames() const override {
    return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action == showMenuAction() || action == pressAction()) {
      Combo()->showPopup();
    } else {
      QAccessibleWidget::doAction(action);
    }
  }

 private:
  // The cast needs no check because ComboBoxFactory builds this object only for a QComboBox.
  QComboBox* Combo() const { return static_cast<QComboBox*>(object()); }
};

// Qt tries the class names from the most derived upwards, so subclasses of QComboBox arrive here
// too; null lets it go on looking.
QAccessibleInterface* ComboBoxFactory(const QString& className, QObject* object) {
  if (className != QLatin1String("QComboBox")) return nullptr;
  auto* combo = qobject_cast<QComboBox*>(object);
  return combo != nullptr ? new TAccessibleComboBox(combo) : nullptr;
}

}  // namespace

QString NameFromCaption(const QString& caption) {
  QString name = caption;
  name.remove(QLatin1Char('&'));
  // Trimming comes before the colon test, so "&Port: " becomes "Port"; only one colon is cut.
  name = name.trimmed();
  if (name.endsWith(QLatin1Char(':'))) name.chop(1);
  return name;
}

void SetAccessibleText(QWidget* widget, const QString& name, const QString& description) {
  widget->setAccessibleName(name);
  if (!description.isEmpty()) widget->setAccessibleDescription(description);
}

void NameByLabel(QLabel* label, QWidget* field) {
  label->setBuddy(field);
  const QString name = NameFromCaption(label->text());
  SetAccessibleText(field, name);
  if (auto* combo = qobject_cast<QComboBox*>(field)) {
    // Only an editable combo box has an edit line, so call this after setEditable.
    if (combo->lineEdit() != nullptr) SetAccessibleText(combo->lineEdit(), name);
    SetAccessibleText(combo->view(), name);
  }
}

void GreyLabelsOfDisabledBoxes(QWidget* window) {
  for (QLabel* label : window->findChildren<QLabel*>()) {
    // isEnabled also reflects disabled parents, so a box greyed through its group greys its label
    // as well.
    if (QWidget* box = label->buddy(); box != nullptr && label->isEnabled() != box->isEnabled()) {
      label->setEnabled(box->isEnabled());
    }
  }
}

void InstallAccessibleComboBoxes() {
  // The static's initialiser runs once, so repeated calls don't register the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(ComboBoxFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace vela
