#pragma once
// A data source: the point through which links (a detail cursor's master link) follow one data
// set. The source listens to its data set and passes every data event on to its links while
// it is enabled; disabling it, or pointing it at another data set, tells the links that the
// data set is gone. Not owned by either side: the caller keeps the source alive while a data
// set or a link refers to it.

#include <vector>

#include "engine/tables/DataSet.h"

namespace vdb {

class TDataSource;

class TDataLink {
 public:
  virtual ~TDataLink();
  TDataSource* DataSource() const { return source_; }
  // Registers with the source (nullptr: none).
  void SetDataSource(TDataSource* source);
  // The source's data set while the source is enabled, else nullptr.
  TDataSet* DataSet() const;
  // The data set is open and the source enabled.
  bool Active() const;

  // An event of the data set, or deUpdateState when the link's activity changed.
  virtual void DataEvent(TDataEvent event) = 0;

 private:
  friend class TDataSource;
  TDataSource* source_ = nullptr;  // not owned
};

class TDataSource : public TDataSetListener {
 public:
  TDataSource() = default;
  explicit TDataSource(TDataSet* dataSet) { SetDataSet(dataSet); }
  ~TDataSource() override;
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  const std::vector<TDataLink*>& Links() const { return links_; }

  void DataEvent(TDataEvent event) override;
  void DataSetDestroyed(TDataSet& dataSet) override;

 private:
  friend class TDataLink;
  void NotifyLinks(TDataEvent event);

  TDataSet* dataSet_ = nullptr;  // not owned
  bool enabled_ = true;
  std::vector<TDataLink*> links_;  // not owned
};

}  // namespace vdb
