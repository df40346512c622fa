#pragma once
// What the store-table builder, the field-option storage and the cache tasks read of a table
// resource. The resource classes implement it; tests use small fakes.
#include <string>

class TVekTable;

class IVornaTableResource {
public:
  virtual ~IVornaTableResource() = default;
  virtual std::string ClassName() const = 0;  // the resource kind
  virtual std::string Image() const = 0;      // the resource's name in logs
  virtual std::string LogCaption() const = 0;
  virtual std::string Code() const = 0;       // "Secs", "Trades", "History" ...
  virtual int EngId() const = 0;
  virtual int MarketId() const = 0;
  virtual int BoardGroupId() const = 0;
  virtual std::string BoardId() const = 0;
  virtual std::string SecCode() const = 0;
  virtual TVekTable* Table() const = 0;
  virtual std::string DefaultFields() const = 0;
  virtual void SetDefaultFields(const std::string& Value) = 0;
  // the table of the correspondent securities resource, or nil
  virtual TVekTable* CorrTable() const = 0;
  // a market of the other exchange
  virtual bool DravResource() const = 0;
};
