/*
 * Keeps a two-way connection between links and a source, and relays data set events across it. An
 * event reaches the source as a listener, then NotifyLinks hands it to the registered links while
 * the source is enabled. Changes of source, data set or enabled flag are stored first and then
 * announced as deUpdateState, so a link that calls DataSet() or Active() from its handler sees the
 * new situation.
 */
#include "engine/tables/DataSource.h"

#include <algorithm>

namespace vdb {

TDataLink::~TDataLink() {
  if (source_ != nullptr) {
    auto& links = source_->links_;
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
  }
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == source_) return;
  if (source_ != nullptr) {
    auto& links = source_->links_;
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
  }
  source_ = source;
  if (source_ != nullptr) source_->links_.push_back(this);
  DataEvent(deUpdateState);
}

TDataSet* TDataLink::DataSet() const {
  return source_ != nullptr && source_->Enabled() ? source_->DataSet() : nullptr;
}

bool TDataLink::Active() const {
  const TDataSet* dataSet = DataSet();
  return dataSet != nullptr && dataSet->Active();
}

TDataSource::~TDataSource() {
  if (dataSet_ != nullptr) dataSet_->RemoveListener(*this);
  dataSet_ = nullptr;
  // The list is copied and emptied before the links are told, so a handler can't disturb the loop.
  const std::vector<TDataLink*> links = links_;
  links_.clear();
  for (TDataLink* link : links) {
    link->source_ = nullptr;
    link->DataEvent(deUpdateState);
  }
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet_ != nullptr) dataSet_->RemoveListener(*this);
  dataSet_ = dataSet;
  if (dataSet_ != nullptr) dataSet_->AddListener(*this);
  NotifyLinks(deUpdateState);
}

void TDataSource::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  // Calls NotifyLinks directly, because DataEvent would swallow the notice when the source has
  // just been disabled.
  NotifyLinks(deUpdateState);
}

void TDataSource::DataEvent(TDataEvent event) {
  if (enabled_) NotifyLinks(event);
}

void TDataSource::DataSetDestroyed(TDataSet& dataSet) {
  if (&dataSet != dataSet_) return;
  dataSet_ = nullptr;
  NotifyLinks(deUpdateState);
}

void TDataSource::NotifyLinks(TDataEvent event) {
  // A link may leave the source while it is told.
  const std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links)
    if (std::find(links_.begin(), links_.end(), link) != links_.end()) link->DataEvent(event);
}

}  // namespace vdb
