#include "ui/ToolkitSettings.h"

#include <QSettings>

namespace vela {

TToolkitSettingsFolder::TToolkitSettingsFolder() {
  if (!folder_.isValid()) return;  // no temporary folder: the toolkit keeps its default place
  for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, folder_.path());
  }
}

}  // namespace vela
